#include "stub/autoupdate/AgentSchedule.h"

#include <limits>

namespace autoupdate {

int ShotTimeStatus(AgentState& state, const ScheduleInputs& inputs) {
  int status = kShotNotDue;
  if (state.firstProbePending || state.updateCycleRequested) {
    const std::int64_t interval = inputs.testMode ? kTestModeProbeSeconds : inputs.probeSecondsInterval;
    // A due time beyond the 64-bit range is never reached.
    const bool overflow = interval > 0 && inputs.probeSecondsLast > std::numeric_limits<std::int64_t>::max() - interval;
    if (!overflow && inputs.now >= inputs.probeSecondsLast + interval) status = kShotDue;
    if (inputs.probeSecondsInterval == 0 && status == kShotDue) status = kShotDueOnce;
    if (inputs.probeSecondsInterval == -1) status = kShotNotDue;
    if (state.updateCycleRequested) status = kShotDue;
  }
  state.updateCycleRequested = false;
  return status;
}

bool TestModeSwitch::Check(bool force, std::uint32_t nowTicks, const std::string& today, const ValueReader& read) {
  // The tick count wraps after 49 days; the distance is what counts.
  if (force || nowTicks - lastCheck_ > kTestModeRefreshMs) {
    on_ = read(kTestModeValue, "0") == "1" && read(kTestModeDateValue, "") == today;
    folder_ = read(kTestModeUrlValue, "");
  }
  lastCheck_ = nowTicks;
  return on_;
}

}  // namespace autoupdate
