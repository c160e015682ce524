// Benchmark reference (not a test): the plainest download WinINet allows, one URL into one file
// with a fixed read size, so the stub's HTTP client can be measured against the platform itself.
// WinINet is linked directly; no probe, no redirects, no progress, no window, nothing written to
// the Internet cache (which would double the writes): open, read, write, close.
//   net_bare_read_loop.exe URL DEST_FILE RUNS READ_SIZE...
// prints one line per transfer: "read READ_SIZE SECONDS".
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <wininet.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Seconds of one transfer, or a negative value when it failed.
double TimedTransfer(const char* url, const char* destFile, DWORD readSize, std::vector<char>& buffer) {
  LARGE_INTEGER frequency, start, end;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&start);
  HINTERNET root = ::InternetOpenA("BareReadLoop", INTERNET_OPEN_TYPE_PRECONFIG, "", nullptr, 0);
  constexpr DWORD kFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_AUTO_REDIRECT;
  HINTERNET request = root ? ::InternetOpenUrlA(root, url, nullptr, 0, kFlags, 0) : nullptr;
  HANDLE file = ::CreateFileA(destFile, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  bool ok = request && file != INVALID_HANDLE_VALUE;
  while (ok) {
    DWORD read = 0, written = 0;
    if (!::InternetReadFile(request, buffer.data(), readSize, &read)) ok = false;
    if (!ok || read == 0) break;
    if (!::WriteFile(file, buffer.data(), read, &written, nullptr) || written != read) ok = false;
  }
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  if (request) ::InternetCloseHandle(request);
  if (root) ::InternetCloseHandle(root);
  ::QueryPerformanceCounter(&end);
  return ok ? double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart) : -1.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: net_bare_read_loop URL DEST_FILE RUNS READ_SIZE...\n");
    return 2;
  }
  const int runs = std::atoi(argv[3]);
  for (int arg = 4; arg < argc; ++arg) {
    const DWORD readSize = static_cast<DWORD>(std::strtoul(argv[arg], nullptr, 10));
    if (readSize == 0) return 2;
    std::vector<char> buffer(readSize);
    for (int run = 0; run < runs; ++run) {
      const double seconds = TimedTransfer(argv[1], argv[2], readSize, buffer);
      if (seconds < 0) {
        std::fprintf(stderr, "transfer failed with read size %lu: error %lu\n", static_cast<unsigned long>(readSize),
                     static_cast<unsigned long>(::GetLastError()));
        return 1;
      }
      std::printf("read %lu %.3f\n", static_cast<unsigned long>(readSize), seconds);
      std::fflush(stdout);
    }
  }
  return 0;
}
