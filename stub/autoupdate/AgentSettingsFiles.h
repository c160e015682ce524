#pragma once
// The agent's settings on this machine: the INI files through the Windows profile functions,
// the local clock, and the process's transient settings.
#include <cstdint>

#include "stub/autoupdate/AutoUpdateSettings.h"

class TGFileInfo;

namespace autoupdate {

// GetPrivateProfileString (32,769-byte buffer, reads serialised) and WritePrivateProfileString;
// a file the agent pinned reads from its accepted bytes.
IniStore& ProfileIniStore();
// The local date and time.
AgentClock& LocalAgentClock();
// The process's eight transient settings; at their first use they take the "/TRANSIENTx=" list
// of the process's own command line (the agent copy is started with it).
TransientSettings& ProcessTransientSettings();
// The agent clock now.
std::int64_t NowSeconds();

// The settings of a package's ORIGINAL and INFO files beside the running executable.
AutoUpdateSettings SettingsOfPackage(const TGFileInfo& package);

}  // namespace autoupdate
