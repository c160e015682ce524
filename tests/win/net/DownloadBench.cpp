// Benchmark helper (not a test): downloads one URL into a file with the stub's HTTP client,
// several times, and prints the seconds each transfer took.
//   net_download_bench.exe URL DEST_FILE RUNS [quiet]   (quiet: no progress reporter)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "stub/net/InetHTTP.h"
#include "stub/util/MessagePump.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: net_download_bench URL DEST_FILE RUNS\n");
    return 2;
  }
  const std::string url = argv[1], dest = argv[2];
  const int runs = std::atoi(argv[3]);
  const bool quiet = argc == 5 && std::string(argv[4]) == "quiet";
  LARGE_INTEGER frequency, start, end;
  ::QueryPerformanceFrequency(&frequency);
  TProgBar progress([](int, int, int, int, int, const std::string&) {}, WaitDispatching);
  for (int run = 0; run < runs; ++run) {
    std::string content, error;
    SetDownloadAbort(false);
    ::QueryPerformanceCounter(&start);
    HTTP_DownloadFile_Incremental(nullptr, url, dest, content, quiet ? nullptr : &progress, error);
    ::QueryPerformanceCounter(&end);
    if (!error.empty()) {
      std::fprintf(stderr, "download failed: %s\n", error.c_str());
      return 1;
    }
    std::printf("%.3f\n", double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart));
    std::fflush(stdout);
  }
  return 0;
}
