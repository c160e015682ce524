// A DLL that must never be loaded: placed beside the stub under the name of a library the stub
// uses, it leaves a marker file beside itself the moment any process loads it.
#include <windows.h>

#include <string>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  char path[1024] = {};
  const DWORD length = ::GetModuleFileNameA(instance, path, sizeof(path));
  const std::string marker = std::string(path, length) + ".LOADED";
  HANDLE file = ::CreateFileA(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  return TRUE;
}
