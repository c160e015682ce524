#include "stub/ui/RichEditLibrary.h"

namespace kmsgbox {

const char kRichEditClass[] = "RICHEDIT";

std::string RichEditLibraryPath() {
  const UINT needed = ::GetSystemDirectoryA(nullptr, 0);
  if (needed == 0) return std::string();
  std::string folder(needed, '\0');
  const UINT written = ::GetSystemDirectoryA(&folder[0], needed);
  if (written == 0 || written >= needed) return std::string();
  folder.resize(written);
  return folder + "\\RICHED32.DLL";
}

namespace {

win::Module LoadFromSystemFolder() {
  const std::string path = RichEditLibraryPath();
  if (path.empty()) return win::Module();
  // The library's own imports are then looked for in the system folder too, not beside the program.
  return win::Module(::LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

}  // namespace

win::Module AcquireRichEditLibrary() {
  static win::Module kept;
  if (!kept) kept = LoadFromSystemFolder();
  if (!kept) return win::Module();
  return LoadFromSystemFolder();
}

}  // namespace kmsgbox
