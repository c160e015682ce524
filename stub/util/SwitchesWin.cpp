// The switches of the running process's own command line.
#include <windows.h>

#include "stub/util/Switches.h"
#include "stub/util/UtilsWin.h"

// Each call fetches the command line again and cuts the program's own path off first; the lookups
// below work on that remainder instead of the raw line.
std::string ArgumentsText() { return switches::ArgumentsTextOf(::GetCommandLineA(), ExePath(false)); }

std::string SwitchValue(const std::string& name, const std::string& fallback) {
  return switches::SwitchValueIn(ArgumentsText(), name, fallback);
}

long long SwitchInt(const std::string& name, long long fallback) {
  return switches::SwitchIntIn(ArgumentsText(), name, fallback);
}

bool HasSwitch(const std::string& name) { return switches::HasSwitchIn(ArgumentsText(), name); }
