// A host of the plug-in for the WMI listings: loads Selvid.dll from beside itself and calls the
// named listings in order, writing "result N" behind each; the exit code is the last result.
//   selvid_wmi_host [--com-security] CheckBitLocker|OldTestFunction ...
// --com-security: the host initialises COM and sets the process's COM security itself first.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  char path[MAX_PATH] = {};
  ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path);
  folder.resize(folder.rfind('\\') + 1);
  HMODULE selvid = ::LoadLibraryA((folder + "Selvid.dll").c_str());
  if (selvid == nullptr) return 253;
  int result = 254;
  bool ownCom = false;
  for (int index = 1; index < argc; ++index) {
    const std::string argument = argv[index];
    if (argument == "--com-security") {
      ownCom = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED));
      const HRESULT security = ::CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_CONNECT,
                                                      RPC_C_IMP_LEVEL_IDENTIFY, nullptr, EOAC_NONE, nullptr);
      if (FAILED(security)) return 252;
      continue;
    }
    using Listing = int (*)();
    const std::string name = "?" + argument + "@@YAHXZ";
    auto listing = reinterpret_cast<Listing>(reinterpret_cast<void*>(::GetProcAddress(selvid, name.c_str())));
    if (listing == nullptr) return 255;
    result = listing();
    std::printf("result %d\n", result);
    std::fflush(stdout);
  }
  ::FreeLibrary(selvid);
  if (ownCom) ::CoUninitialize();
  return result;
}
