// A scriptable child process for tests: "/ec N" sets the exit code, "/s MS" sleeps first.
#include <windows.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  int exitCode = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "/ec") == 0) exitCode = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "/s") == 0) ::Sleep(static_cast<DWORD>(std::atoi(argv[i + 1])));
  }
  return exitCode;
}
