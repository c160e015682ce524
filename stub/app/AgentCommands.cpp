#include "stub/app/AgentCommands.h"

#include <algorithm>

namespace agent {

std::intptr_t RunAgentCommand(ControlState& state, AgentSettings& settings, int command, std::intptr_t value) {
  // Window message parameters are pointer-sized; values are sign-extended to 64 bits.
  const std::int64_t wide = static_cast<std::int64_t>(value);
  switch (command) {
    case 4: return static_cast<std::intptr_t>(settings.VersionOriginal());
    case 5: return static_cast<std::intptr_t>(settings.VersionNew());
    case 7: return static_cast<std::intptr_t>(state.busy);
    case 8: case 9: case 10: case 11: return static_cast<std::intptr_t>(settings.Get(command));
    case 12: case 13: case 14: case 15: settings.Set(command, wide); return 0;
    case 20: case 21: case 22: case 23: case 24: case 25:
      state.transient[command - 20] = static_cast<std::uint8_t>(value);
      return 0;
    case 30: state.shutdownCount = wide; return 0;
    case kPerformUpdateCycle:
      state.updateCycleRequested = true;
      state.countdown = std::max<std::int64_t>(1, state.countdown);
      if (value == 2) state.manualCheckCounter = 2;
      return 0;
    case 32: state.justDownloadInfoFile = true; return 0;
    default: return 0;
  }
}

}  // namespace agent
