// Stands in for the browser: registered as the http scheme's handler, it appends the address it
// was asked to open to a file.
//   au_urlrecorder.exe RECORD_FILE ADDRESS
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::FILE* file = std::fopen(argv[1], "ab");
  if (!file) return 1;
  std::fprintf(file, "%s\n", argv[2]);
  std::fclose(file);
  return 0;
}
