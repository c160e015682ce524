#include "stub/util/SafeDll.h"

#include <map>

namespace {

constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

std::string SystemFolder() {
  char buffer[MAX_PATH + 1] = {};
  const UINT length = ::GetSystemDirectoryA(buffer, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::string(buffer, length) : std::string();
}

}  // namespace

bool RestrictDllSearchToSystem() {
  // kernel32 is mapped in every process; this lookup cannot load anything from elsewhere.
  HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
  using SetDefaultDirs = BOOL(WINAPI*)(DWORD);
  const auto setDefault = reinterpret_cast<SetDefaultDirs>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDefault && setDefault(kSearchSystem32)) return true;
  ::SetDllDirectoryA("");
  return false;
}

HMODULE LoadSystemLibrary(const std::string& fileName) {
  const std::string folder = SystemFolder();
  if (folder.empty()) return nullptr;
  return ::LoadLibraryA((folder + "\\" + fileName).c_str());
}

FARPROC SystemProc(const std::string& fileName, const char* procName) {
  // Each library is loaded once and kept: its functions are bound for the life of the process.
  static std::map<std::string, win::Module> loaded;
  auto found = loaded.find(fileName);
  if (found == loaded.end()) found = loaded.emplace(fileName, win::Module(LoadSystemLibrary(fileName))).first;
  return found->second ? ::GetProcAddress(found->second.get(), procName) : nullptr;
}
