#pragma once
// The lines the console test program floods its output with, for the test to rebuild.
#include <cstdio>
#include <string>

namespace floodlines {

// Line n of a stream ('o' standard output, 'e' standard error): 64 bytes with CR LF.
inline std::string Line(char stream, long n) {
  char line[80];
  std::snprintf(line, sizeof(line), "%c%06ld %-54s\r\n", stream, n, "abcdefghijklmnopqrstuvwxyz0123456789");
  return line;
}

}  // namespace floodlines
