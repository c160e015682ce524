#pragma once
// The agent's schedule: the state that its timer step, the agent commands and the probes share,
// when a probe is due, and the test-mode switch (valid for one calendar day), which takes updates
// from a folder instead of a web server.
//
// Portable: the clock, the tick count and the registry values come in as values.
#include <cstdint>
#include <functional>
#include <string>

namespace autoupdate {

struct AgentState {
  std::int64_t countdown = -3;        // the schedule is evaluated only while it is above 0
  std::int64_t shutdownCount = -1;    // at 0 the next step ends the agent; negative: never
  int manualCheckCounter = 0;         // 1 during the step that performs a manual check
  bool updateCycleRequested = false;  // forces the next evaluation to probe
  bool firstProbePending = true;      // under interval 0 only the first due probe runs
  bool justDownloadInfoFile = false;  // the next step only fetches the INFO file
  std::int64_t busy = 0;              // answered by agent command 7
  bool stepGuard = false;             // a timer message during a probe returns at once
  // The last probe of this run when its ProbeSecondsLast could not be written (0: none): the
  // schedule counts from it, so that a file nobody can write does not make a probe of every step.
  std::int64_t probeSecondsLastUnwritten = 0;
};

// ShotTimeStatus results.
constexpr int kShotNotDue = 0;
constexpr int kShotDue = 1;
constexpr int kShotDueOnce = 2;  // due under ProbeSecondsInterval 0: the agent's one probe

// In test mode a probe is due every five seconds (0 and -1 keep their meaning).
constexpr std::int64_t kTestModeProbeSeconds = 5;

struct ScheduleInputs {
  std::int64_t probeSecondsInterval = 0;  // from the ORIGINAL file
  std::int64_t probeSecondsLast = 0;      // the later of the file's and this run's unwritten one
  std::int64_t now = 0;                   // agent clock
  bool testMode = false;
};

// 0 not due, 1 due, 2 due under interval 0; clears the cycle request.
int ShotTimeStatus(AgentState& state, const ScheduleInputs& inputs);

// The registry values under Software\Halvec\Kavro\AutoUpdate. An elevated agent reads them
// from HKEY_LOCAL_MACHINE only: what a program of the user can change (HKEY_CURRENT_USER) must
// not choose where an administrator's agent takes the packages it runs. An agent that is not
// elevated reads them per user.
constexpr const char* kTestModeKey = "HKEY_CURRENT_USER\\Software\\Halvec\\Kavro\\AutoUpdate";
constexpr const char* kMachineTestModeKey = "HKEY_LOCAL_MACHINE\\Software\\Halvec\\Kavro\\AutoUpdate";
// The key an agent of that elevation reads.
const char* TestModeKeyFor(bool elevated);
constexpr const char* kTestModeValue = "TestMode";
constexpr const char* kTestModeDateValue = "TestModeDate";
constexpr const char* kTestModeUrlValue = "TestModeURL";
// An unforced check reads the registry at most this often.
constexpr std::uint32_t kTestModeRefreshMs = 30000;

class TestModeSwitch {
 public:
  using ValueReader = std::function<std::string(const std::string& name, const std::string& fallback)>;

  // Refreshes from the registry when forced or when the last check lies more than 30 s back
  // (every call counts as a check, so per-second calls keep postponing the refresh); today is
  // the current local date as DateToText writes it (05-MAR-2018).
  bool Check(bool force, std::uint32_t nowTicks, const std::string& today, const ValueReader& read);

  bool On() const { return on_; }
  const std::string& Folder() const { return folder_; }

 private:
  bool on_ = false;
  std::string folder_;
  std::uint32_t lastCheck_ = 0;
};

}  // namespace autoupdate
