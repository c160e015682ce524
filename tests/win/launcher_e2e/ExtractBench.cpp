// Benchmark helper (not a test): runs a package with the real stub.exe, hidden, and reports
// what its extraction took, from the stub's own debug lines ("UnCompressTime: n MS"), and how far
// the stub's peak working set rose above what it was when the extraction began.
//   extract_bench.exe run PACKAGE            prints: stub ms=<n> baseline=<bytes> peak=<bytes>
//   extract_bench.exe make-big PACKAGE MIB   writes a package with one block of MIB MiB of zeros
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/DebugViewer.h"
#include "tests/support/WinTestSupport.h"
#include "tests/win/launcher_e2e/HandPackage.h"
#include "tests/win/launcher_e2e/StubRunner.h"

namespace {

SIZE_T PeakWorkingSet(HANDLE process) {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof(counters);
  return ::GetProcessMemoryInfo(process, &counters, sizeof(counters)) ? counters.PeakWorkingSetSize : 0;
}

int MakeBig(const std::string& path, unsigned long long mib) {
  handpack::Package package;
  package.image = e2e::StubImage();
  package.blocks = {handpack::RepeatedBlock("big.bin", '\0', mib << 20)};
  return handpack::WriteFile(path, handpack::Build(package)) ? 0 : 1;
}

int RunStub(const std::string& package) {
  testsupport::DebugViewer viewer;
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started = {};
  std::string commandLine = "\"" + package + "\" /hide";
  if (!::CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
    return 1;
  win::KernelHandle process(started.hProcess);
  win::KernelHandle thread(started.hThread);
  SIZE_T baseline = 0, peak = 0;
  for (;;) {
    const DWORD wait = ::MsgWaitForMultipleObjects(1, &started.hProcess, FALSE, 20, QS_ALLINPUT);
    testsupport::PumpMessagesFor(0);
    if (wait == WAIT_OBJECT_0) break;
    const SIZE_T now = PeakWorkingSet(process.get());
    // The extraction writes its first line when it begins.
    if (baseline == 0 && viewer.Text().find("FileInfo.FilesCount=") != std::string::npos) baseline = now;
    if (now > peak) peak = now;
  }
  testsupport::PumpMessagesFor(200);
  const std::string text = viewer.Text();
  const std::size_t at = text.find("UnCompressTime: ");
  if (at == std::string::npos) {
    std::fprintf(stderr, "no extraction time in the stub's lines:\n%s\n", text.c_str());
    return 1;
  }
  std::printf("stub ms=%ld baseline=%llu peak=%llu\n", std::atol(text.c_str() + at + 16),
              static_cast<unsigned long long>(baseline), static_cast<unsigned long long>(peak));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "run" && argc == 3) return RunStub(argv[2]);
  if (mode == "make-big" && argc == 4) return MakeBig(argv[2], std::strtoull(argv[3], nullptr, 10));
  std::fprintf(stderr, "usage: extract_bench run PACKAGE | make-big PACKAGE MIB\n");
  return 2;
}
