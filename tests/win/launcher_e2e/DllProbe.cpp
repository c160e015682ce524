// Loads the library named on its command line by its bare name; with "/restrict" first, after
// restricting the DLL search as the stub does at start-up. Exit code 0: it loaded.
#include <windows.h>

#include <cstring>

#include "stub/util/SafeDll.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const bool restrict = argc > 2 && std::strcmp(argv[2], "/restrict") == 0;
  if (restrict) RestrictDllSearchToSystem();
  HMODULE module = ::LoadLibraryA(argv[1]);
  if (module) ::FreeLibrary(module);
  return module ? 0 : 1;
}
