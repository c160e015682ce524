// The stub's entry point: everything it does lives in the libraries it links.
#include <windows.h>

#include <cstdio>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  std::printf("%lu ==== STUB START ====> \n", static_cast<unsigned long>(::GetCurrentProcessId()));
  std::printf("%lu <==== STUB END ==== \n", static_cast<unsigned long>(::GetCurrentProcessId()));
  std::fflush(stdout);
  return 0;
}
