#pragma once
// The control state of the main window that other copies of the stub reach with the messages
// 1123..1125, and the agent command table of wm_AgentMsg.
#include <cstdint>
#include <functional>

#include "stub/autoupdate/AgentSchedule.h"

namespace autoupdate {
class AutoUpdateSettings;
}  // namespace autoupdate

namespace agent {

constexpr unsigned kShutDownMessage = 1123;  // wm_ShutDown
constexpr unsigned kLocalMessage = 1124;     // wm_LocalMsg
constexpr unsigned kAgentMessage = 1125;     // wm_AgentMsg

constexpr int kPerformUpdateCycle = 31;
// Commands 20..25 set the transient settings 0..5.
constexpr int kFirstTransientCommand = 20;
constexpr int kLastTransientCommand = 25;

// The settings that the commands read and write. The defaults answer 0 and store nothing: a
// window without settings files behind it.
class AgentSettings {
 public:
  virtual ~AgentSettings() = default;
  virtual std::int64_t VersionOriginal() { return 0; }
  virtual std::int64_t VersionNew() { return 0; }
  virtual std::int64_t ProbeSecondsInterval() { return 0; }
  virtual std::int64_t ReAskSecondsInterval() { return 0; }
  virtual std::int64_t ProbeSecondsLast() { return 0; }
  virtual std::int64_t ReAskSecondsLast() { return 0; }
  virtual void SetProbeSecondsInterval(std::int64_t) {}
  virtual void SetReAskSecondsInterval(std::int64_t) {}
  virtual void SetProbeSecondsLast(std::int64_t) {}
  virtual void SetReAskSecondsLast(std::int64_t) {}
  // slot 0..5; the value's low byte is kept.
  virtual void SetTransient(int, std::int64_t) {}
};

// The commands on the agent's ORIGINAL and INFO files and its transient settings. The settings
// are asked for at the first command, so they may be built once the package is open.
class FileAgentSettings : public AgentSettings {
 public:
  using SettingsSource = std::function<autoupdate::AutoUpdateSettings&()>;
  explicit FileAgentSettings(SettingsSource source) : source_(std::move(source)) {}

  std::int64_t VersionOriginal() override;
  std::int64_t VersionNew() override;
  std::int64_t ProbeSecondsInterval() override;
  std::int64_t ReAskSecondsInterval() override;
  std::int64_t ProbeSecondsLast() override;
  std::int64_t ReAskSecondsLast() override;
  void SetProbeSecondsInterval(std::int64_t seconds) override;
  void SetReAskSecondsInterval(std::int64_t seconds) override;
  void SetProbeSecondsLast(std::int64_t seconds) override;
  void SetReAskSecondsLast(std::int64_t seconds) override;
  void SetTransient(int slot, std::int64_t value) override;

 private:
  SettingsSource source_;
};

// The agent's schedule state, which the commands and the timer step share.
using ControlState = autoupdate::AgentState;

// A message value as a signed 64-bit number (an interval such as -1 keeps its sign).
std::int64_t SignedValue(std::intptr_t value);
// A message value as an agent-clock time: a 32-bit message carries the low 32 bits of a time,
// which today lies above 2^31, so it is read without sign there.
std::int64_t TimeValue(std::intptr_t value);

// Runs one command: get-commands return the value, set-commands and unknown ones return 0.
std::intptr_t RunAgentCommand(ControlState& state, AgentSettings& settings, int command, std::intptr_t value);

}  // namespace agent
