// A console test program for capturing output:
//   /out=TEXT /err=TEXT   writes TEXT to standard output / standard error
//   /flood=N              then writes N numbered lines to standard output and N / 4 to standard
//                         error, alternating, each line "o000123 ..." or "e000123 ..." of 64 bytes
//   /exit=N               ends with exit code N
//   /wait=MS              sleeps before it ends
#include <windows.h>

#include <string>

#include "stub/util/Switches.h"
#include "tests/win/process/FloodLines.h"

namespace {

void Write(DWORD which, const std::string& text) {
  HANDLE handle = ::GetStdHandle(which);
  DWORD written = 0;
  std::size_t done = 0;
  while (done < text.size()) {
    if (!::WriteFile(handle, text.data() + done, static_cast<DWORD>(text.size() - done), &written, nullptr)) return;
    done += written;
  }
}

}  // namespace

int main() {
  Write(STD_OUTPUT_HANDLE, SwitchValue("/out=", ""));
  Write(STD_ERROR_HANDLE, SwitchValue("/err=", ""));
  const long flood = static_cast<long>(SwitchInt("/flood=", 0));
  for (long n = 0; n < flood; ++n) {
    Write(STD_OUTPUT_HANDLE, floodlines::Line('o', n));
    if (n % 4 == 0) Write(STD_ERROR_HANDLE, floodlines::Line('e', n / 4));
  }
  const long wait = static_cast<long>(SwitchInt("/wait=", 0));
  if (wait > 0) ::Sleep(static_cast<DWORD>(wait));
  return static_cast<int>(SwitchInt("/exit=", 0));
}
