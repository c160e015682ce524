#pragma once
// Command-line switches: a switch is "/" or "-", a name, optionally "=" and a value; switches
// are separated by blanks and their names compare without regard to letter case.
//
// The *In functions take the command line or arguments text as a value (host-testable); the
// plain ones (SwitchValue, ...) read the running process's own command line.
#include <string>

namespace switches {

// The command line without the program's own path (exePath is the running executable).
std::string ArgumentsTextOf(const std::string& commandLine, const std::string& exePath);

// name carries its switch character and, for valued switches, its "=" ("/SpanCdLvl=").
std::string SwitchValueIn(const std::string& arguments, const std::string& name, const std::string& fallback);
long long SwitchIntIn(const std::string& arguments, const std::string& name, long long fallback);
bool HasSwitchIn(const std::string& arguments, const std::string& name);

// commandLine without the first occurrence (case-sensitive) of the switch name: from its "/"
// up to, not including, the next "/", or to the end. The blank in front of it stays.
std::string RemoveSwitch(const std::string& commandLine, const std::string& name);

}  // namespace switches

// The running process's own arguments (Windows builds only).
std::string ArgumentsText();
std::string SwitchValue(const std::string& name, const std::string& fallback);
long long SwitchInt(const std::string& name, long long fallback);
bool HasSwitch(const std::string& name);
