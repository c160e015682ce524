// The i686 web-download stub against the loopback nginx: it fetches the real package and its
// signature, checks the signature through Windows CNG in a 32-bit process, and runs the package
// (itself an i686 stub) only when the product's key signed it. The web stubs come from
// tests/win/net/webstubs.sh, built with this build's stub.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "stub/util/WinHandle.h"
#include "tests/support/WinTestSupport.h"
#include "tests/win/net/NetTestSupport.h"

namespace {

// The web stub, the downloaded package and its engine: three emulated starts, each up to
// ten times slower on a busy machine.
constexpr DWORD kRunMs = 900000;  // a stub that spins under the emulator is ended after this

std::string StubFolder() { return nettest::ServerStateFolder() + "webstubs\\"; }

std::string TempPath() {
  char path[MAX_PATH + 1] = {};
  ::GetTempPathA(MAX_PATH, path);
  return path;
}

bool DownloadLeftBehind(const std::string& name) {
  WIN32_FIND_DATAA found;
  win::FindHandle folders(::FindFirstFileA((TempPath() + "SETUP_DOWNLOAD*").c_str(), &found));
  return static_cast<bool>(folders) || nettest::FileExists(TempPath() + name);
}

struct Outcome {
  bool finished = false;
  DWORD exitCode = 0;
  std::string boxText;
};

BOOL CALLBACK CollectText(HWND window, LPARAM parameter) {
  char text[4096] = {};
  ::SendMessageA(window, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text));
  *reinterpret_cast<std::string*>(parameter) += std::string(text) + "\n";
  return TRUE;
}

struct WindowSearch {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK FindVisibleWindowOf(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<WindowSearch*>(parameter);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId || !::IsWindowVisible(window)) return TRUE;
  search->found = window;
  return FALSE;
}

// Runs a stub with /hide; the first window it shows (then a message box) is photographed, read
// and closed. The stub is ended when it outlives the time-out.
Outcome RunHiddenStub(const std::string& stub, const std::string& report, const std::string& screenshot) {
  Outcome outcome;
  std::string commandLine = "\"" + stub + "\" /hide /EngineReport=" + report;
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (!::CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return outcome;
  win::KernelHandle process(info.hProcess), thread(info.hThread);
  const DWORD started = ::GetTickCount();
  bool boxSeen = false;
  while (::GetTickCount() - started < kRunMs) {
    if (::WaitForSingleObject(process.get(), 200) == WAIT_OBJECT_0) break;
    WindowSearch search = {info.dwProcessId, nullptr};
    ::EnumWindows(FindVisibleWindowOf, reinterpret_cast<LPARAM>(&search));
    if (!boxSeen && search.found) {
      boxSeen = true;
      testsupport::PumpMessagesFor(1500);  // let it paint
      testsupport::SaveScreenshot(search.found, screenshot);
      ::EnumChildWindows(search.found, CollectText, reinterpret_cast<LPARAM>(&outcome.boxText));
      ::PostMessageA(search.found, WM_CLOSE, 0, 0);
    }
  }
  outcome.finished = ::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
  if (!outcome.finished) {
    ::TerminateProcess(process.get(), 1);
    ::WaitForSingleObject(process.get(), 10000);
  }
  ::GetExitCodeProcess(process.get(), &outcome.exitCode);
  return outcome;
}

// A package signed by the stub's key runs; the same package changed after signing is refused
// with the CNG status, deleted with its signature, and nothing runs.
TEST(Win32WebStub, RunsTheSignedDownloadAndRefusesATamperedOne) {
  ASSERT_NE(0, nettest::ReadServerPorts().http) << "the loopback servers are not running (fixture netservers32)";
  ASSERT_TRUE(nettest::FileExists(StubFolder() + "web_signed_full.exe")) << "the web stubs were not built";
  nettest::ScratchFolder scratch;
  const std::string report = scratch.path() + "EngineReport.txt";
  struct Case {
    const char* stub;
    const char* package;
    bool runs;
  };
  const Case cases[] = {{"web_signed_full", "Full", true}, {"web_signed_tampered", "Tampered", false}};
  for (const Case& c : cases) {
    ::DeleteFileA(report.c_str());
    Outcome outcome = RunHiddenStub(StubFolder() + c.stub + ".exe", report, std::string("win32_") + c.stub);
    // The emulator has been seen to end a web stub abruptly while its threads end (it reports an
    // uncaught target signal on the harness's output); such a process ends with exit code 0 and
    // leaves nothing. A run that ended without any window and without the engine's report says
    // nothing about the stub, so it is made once more; a second silent run fails below.
    if (outcome.finished && outcome.boxText.empty() && !nettest::FileExists(report)) {
      std::printf("%s ended without a window and without a report; running it once more\n", c.stub);
      outcome = RunHiddenStub(StubFolder() + c.stub + ".exe", report, std::string("win32_") + c.stub);
    }
    ASSERT_TRUE(outcome.finished) << c.stub;
    EXPECT_EQ(0u, outcome.exitCode) << c.stub;
    EXPECT_EQ(c.runs, nettest::FileExists(report)) << c.stub << ": " << outcome.boxText;
    if (c.runs) {
      EXPECT_EQ("", outcome.boxText) << c.stub;
    } else {
      EXPECT_NE(std::string::npos, outcome.boxText.find("The setup package is not signed by its publisher."))
          << outcome.boxText;
      EXPECT_NE(std::string::npos, outcome.boxText.find(std::string("File: ") + c.package + ".exe")) << outcome.boxText;
      EXPECT_NE(std::string::npos, outcome.boxText.find("STATUS_INVALID_SIGNATURE")) << outcome.boxText;
    }
    const std::string download = std::string(c.package) + ".exe";
    EXPECT_FALSE(DownloadLeftBehind(download)) << c.stub;
    EXPECT_FALSE(DownloadLeftBehind(download + ".sig")) << c.stub;
  }
}

}  // namespace
