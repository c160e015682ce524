// Reports what the stub's environment functions answer in a process of its own, one
// "key=value" line each: the version record, the system class, the WOW64 test, the transient
// settings taken from its command line, and path macros expanded with its "/OriginExe=".
//   /expand=TEXT   also reports expand=<the expansion of TEXT with suffix "\">
#include <windows.h>

#include <cstdio>
#include <string>

#include "stub/autoupdate/AgentSettingsFiles.h"
#include "stub/util/RunTimeDir.h"
#include "stub/util/Switches.h"
#include "stub/util/UtilsWin.h"
#include "stub/util/Win64.h"

int main() {
  const OSVERSIONINFOA version = GetOSVersionInfo();
  std::printf("version=%lu.%lu.%lu\n", version.dwMajorVersion, version.dwMinorVersion, version.dwBuildNumber);
  std::printf("platform=%lu\n", version.dwPlatformId);
  std::printf("class=0x%lx\n", static_cast<unsigned long>(GetOSClass()));
  std::printf("wow64=%d\n", IsWow64() ? 1 : 0);
  std::printf("server=%d\n", IsServer() ? 1 : 0);
  std::printf("win8orlater=%d\n", IsWin8OrLater() ? 1 : 0);
  std::printf("transient=%s\n", autoupdate::ProcessTransientSettings().ToText().c_str());
  std::printf("originexe=%s\n", GetOriginExe().c_str());
  std::printf("origindir=%s\n", GetOriginDir().c_str());
  OSVERSIONINFOEXA ex = {};
  ex.dwOSVersionInfoSize = sizeof(ex);
  ::GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex));
  std::printf("reported=%lu.%lu.%lu\n", ex.dwMajorVersion, ex.dwMinorVersion, ex.dwBuildNumber);
  std::printf("producttype=%d serverr2=%d\n", ex.wProductType, ::GetSystemMetrics(SM_SERVERR2));
  std::printf("kernel32=%s\n", GetProductVersion(SystemDir(true) + "kernel32.dll", 1, 4).c_str());
  std::printf("ownproduct=%s\n", GetProductVersion(ExePath(false), 1, 4).c_str());
  const std::string text = SwitchValue("/expand=", "");
  if (!text.empty()) std::printf("expand=%s\n", ExpandMacros(text, "\\", true, true).c_str());
  return 0;
}
