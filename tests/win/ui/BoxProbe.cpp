// A small program that shows one box (closed by its timeout) and reports by its exit code
// from where the Rich Edit library was loaded: 0 the system folder, 2 elsewhere, 3 not at all.
// With "/bare" it loads the library by its bare name instead, to prove a planted copy
// beside the program would be found that way.
#include <windows.h>

#include <cstring>
#include <string>

#include "stub/ui/KMsgBox.h"

namespace {

std::string ModulePath(HMODULE module) {
  char path[MAX_PATH] = {};
  ::GetModuleFileNameA(module, path, MAX_PATH);
  return path;
}

std::string SystemFolder() {
  char folder[MAX_PATH] = {};
  ::GetSystemDirectoryA(folder, MAX_PATH);
  return folder;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "/bare") == 0)
    ::LoadLibraryA("RICHED32.DLL");
  else
    MsgBox(1, "Probe", "Probe", "", 0, MB_OK, 300);
  HMODULE loaded = ::GetModuleHandleA("RICHED32.DLL");
  if (!loaded) return 3;
  const std::string expected = SystemFolder() + "\\RICHED32.DLL";
  return ::lstrcmpiA(ModulePath(loaded).c_str(), expected.c_str()) == 0 ? 0 : 2;
}
