#pragma once
// The control state of the main window that other copies of the stub reach with the messages
// 1123..1125, and the agent command table of wm_AgentMsg.
#include <cstdint>

namespace agent {

constexpr unsigned kShutDownMessage = 1123;  // wm_ShutDown
constexpr unsigned kLocalMessage = 1124;     // wm_LocalMsg
constexpr unsigned kAgentMessage = 1125;     // wm_AgentMsg

constexpr int kPerformUpdateCycle = 31;
constexpr std::uint8_t kTransientUnset = 255;  // the settings file decides
constexpr int kTransientCount = 6;

// The agent's scheduling settings that commands 4..15 read and write. Until the settings files
// are wired in, the default answers 0 and stores nothing.
class AgentSettings {
 public:
  virtual ~AgentSettings() = default;
  virtual std::int64_t VersionOriginal() { return 0; }
  virtual std::int64_t VersionNew() { return 0; }
  virtual std::int64_t Get(int /*command*/) { return 0; }
  virtual void Set(int /*command*/, std::int64_t /*value*/) {}
};

struct ControlState {
  std::int64_t shutdownCount = 0;
  std::int64_t countdown = 0;
  std::int64_t busy = 0;
  bool updateCycleRequested = false;
  int manualCheckCounter = 0;
  bool justDownloadInfoFile = false;
  std::uint8_t transient[kTransientCount] = {kTransientUnset, kTransientUnset, kTransientUnset,
                                             kTransientUnset, kTransientUnset, kTransientUnset};
};

// Runs one command: get-commands return the value, set-commands and unknown ones return 0.
std::intptr_t RunAgentCommand(ControlState& state, AgentSettings& settings, int command, std::intptr_t value);

}  // namespace agent
