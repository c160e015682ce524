/*
 * Carries out numbered agent commands on two stores: the ControlState shared with the timer step,
 * and an AgentSettings object, which FileAgentSettings implements by forwarding to the
 * AutoUpdateSettings its source returns. RunAgentCommand is the entry and wraps the command switch
 * so that a standard exception becomes the answer 0. Incoming message values are widened by
 * SignedValue or TimeValue before they are stored, depending on whether the field is an interval
 * or a time.
 */
#include "stub/app/AgentCommands.h"

#include <algorithm>
#include <exception>

#include "stub/autoupdate/AutoUpdateSettings.h"

namespace agent {

// The source is called anew on each access, so constructing the object touches no settings; an
// exception from the source surfaces in the command that needed it.
std::int64_t FileAgentSettings::VersionOriginal() { return source_().ReadVersionOriginal(); }
std::int64_t FileAgentSettings::VersionNew() { return source_().ReadVersionNew(); }
std::int64_t FileAgentSettings::ProbeSecondsInterval() { return source_().ReadProbeSecondsInterval(); }
std::int64_t FileAgentSettings::ReAskSecondsInterval() { return source_().ReadReAskSecondsInterval(); }
std::int64_t FileAgentSettings::ProbeSecondsLast() { return source_().ReadProbeSecondsLast(); }
std::int64_t FileAgentSettings::ReAskSecondsLast() { return source_().ReadReAskSecondsLast(); }
void FileAgentSettings::SetProbeSecondsInterval(std::int64_t seconds) { source_().WriteProbeSecondsInterval(seconds); }
void FileAgentSettings::SetReAskSecondsInterval(std::int64_t seconds) { source_().WriteReAskSecondsInterval(seconds); }
void FileAgentSettings::SetProbeSecondsLast(std::int64_t seconds) { source_().WriteProbeSecondsLast(seconds); }
void FileAgentSettings::SetReAskSecondsLast(std::int64_t seconds) { source_().WriteReAskSecondsLast(seconds); }
void FileAgentSettings::SetTransient(int slot, std::int64_t value) { source_().Transient().Set(slot, value); }

std::int64_t SignedValue(std::intptr_t value) { return static_cast<std::int64_t>(value); }

std::int64_t TimeValue(std::intptr_t value) {
  // With a 32-bit intptr_t, 0x80000000 arrives as a negative number; going through uint32_t gives
  // 2147483648 instead of a sign-extended -2147483648.
  if (sizeof(value) < sizeof(std::int64_t)) return static_cast<std::int64_t>(static_cast<std::uint32_t>(value));
  return static_cast<std::int64_t>(value);
}

namespace {

std::intptr_t RunCommand(ControlState& state, AgentSettings& settings, int command, std::intptr_t value) {
  // Where intptr_t has 32 bits, only the low half of a 64-bit value is returned.
  const auto result = [](std::int64_t v) { return static_cast<std::intptr_t>(v); };
  switch (command) {
    case 4: return result(settings.VersionOriginal());
    case 5: return result(settings.VersionNew());
    case 7: return result(state.busy);
    case 8: return result(settings.ProbeSecondsInterval());
    case 9: return result(settings.ReAskSecondsInterval());
    case 10: return result(settings.ProbeSecondsLast());
    case 11: return result(settings.ReAskSecondsLast());
    case 12: settings.SetProbeSecondsInterval(SignedValue(value)); return 0;
    case 13: settings.SetReAskSecondsInterval(SignedValue(value)); return 0;
    case 14: settings.SetProbeSecondsLast(TimeValue(value)); return 0;
    case 15: settings.SetReAskSecondsLast(TimeValue(value)); return 0;
    case 30: state.shutdownCount = SignedValue(value); return 0;
    case kPerformUpdateCycle:
      state.updateCycleRequested = true;
      // Raises a countdown of 0 or less to 1 and leaves a larger one alone: 0 becomes 1, 5 stays
      // 5.
      state.countdown = std::max<std::int64_t>(1, state.countdown);
      // Only the value 2 touches the manual check counter; other values request the cycle and
      // leave the counter as it was.
      if (value == 2) state.manualCheckCounter = 2;
      return 0;
    case 32: state.justDownloadInfoFile = true; return 0;
    default:
      // Command 23 sets slot 3. A number outside 20..25 changes nothing and also returns 0, so the
      // sender cannot tell it from a completed set-command.
      if (command >= kFirstTransientCommand && command <= kLastTransientCommand)
        settings.SetTransient(command - kFirstTransientCommand, SignedValue(value));
      return 0;
  }
}

}  // namespace

std::intptr_t RunAgentCommand(ControlState& state, AgentSettings& settings, int command, std::intptr_t value) {
  try {
    return RunCommand(state, settings, command, value);
  } catch (const std::exception&) {
    // Commands arrive through a window procedure, which nothing may unwind through.
    return 0;
  }
}

}  // namespace agent
