#include "stub/autoupdate/AgentSchedule.h"

#include <limits>

namespace autoupdate {

namespace {

// now >= last + interval, for any values the ORIGINAL file may hold: a due time beyond the
// 64-bit range is never reached, one below it always.
bool DueTimeReached(std::int64_t now, std::int64_t last, std::int64_t interval) {
  if (interval > 0 && last > std::numeric_limits<std::int64_t>::max() - interval) return false;
  if (interval < 0 && last < std::numeric_limits<std::int64_t>::min() - interval) return true;
  return now >= last + interval;
}

}  // namespace

int ShotTimeStatus(AgentState& state, const ScheduleInputs& inputs) {
  int status = kShotNotDue;
  if (state.firstProbePending || state.updateCycleRequested) {
    const std::int64_t interval = inputs.testMode ? kTestModeProbeSeconds : inputs.probeSecondsInterval;
    if (DueTimeReached(inputs.now, inputs.probeSecondsLast, interval)) status = kShotDue;
    if (inputs.probeSecondsInterval == 0 && status == kShotDue) status = kShotDueOnce;
    if (inputs.probeSecondsInterval == -1) status = kShotNotDue;
    if (state.updateCycleRequested) status = kShotDue;
  }
  state.updateCycleRequested = false;
  return status;
}

const char* TestModeKeyFor(bool elevated) { return elevated ? kMachineTestModeKey : kTestModeKey; }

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
