// Web-download stubs end to end under Wine: built by webstubs.sh against the loopback nginx,
// run as real processes; message boxes are photographed, read and closed.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <vector>

#include "stub/util/WinHandle.h"
#include "tests/support/DebugViewer.h"
#include "tests/support/WinTestSupport.h"
#include "tests/win/net/NetTestSupport.h"

namespace {

constexpr DWORD kRunTimeoutMs = 60000;

std::string StubFolder() { return nettest::ServerStateFolder() + "webstubs\\"; }

std::string TempPath() {
  char path[MAX_PATH + 1] = {};
  ::GetTempPathA(MAX_PATH, path);
  return path;
}

// A web stub downloads into a folder of its run in the temporary folder.
std::string DownloadFolder() { return TempPath() + "SETUP_DOWNLOAD\\"; }

// Whether anything of a download stayed: the file in the temporary folder itself, or a download
// folder of a run (under its name or a fresh one).
bool DownloadLeftBehind(const std::string& name) {
  WIN32_FIND_DATAA found;
  win::FindHandle folders(::FindFirstFileA((TempPath() + "SETUP_DOWNLOAD*").c_str(), &found));
  return static_cast<bool>(folders) || nettest::FileExists(TempPath() + name);
}

void RemoveFileEvenReadOnly(const std::string& path) {
  ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::DeleteFileA(path.c_str());
}

struct WindowSearch {
  DWORD processId;
  HWND except;
  HWND found;
};

BOOL CALLBACK FindVisibleWindowOf(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<WindowSearch*>(parameter);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId || window == search->except || !::IsWindowVisible(window)) return TRUE;
  search->found = window;
  return FALSE;
}

// A visible top-level window of the process other than except, waited for up to timeoutMs.
HWND WaitForWindowOf(DWORD processId, HWND except, DWORD timeoutMs) {
  const DWORD started = ::GetTickCount();
  do {
    WindowSearch search = {processId, except, nullptr};
    ::EnumWindows(FindVisibleWindowOf, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    testsupport::PumpMessagesFor(50);
  } while (::GetTickCount() - started < timeoutMs);
  return nullptr;
}

BOOL CALLBACK FindProgressBar(HWND window, LPARAM parameter) {
  char name[64] = {};
  ::GetClassNameA(window, name, sizeof(name));
  if (std::string(name) != "msctls_progress32" || !::IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(parameter) = window;
  return FALSE;
}

BOOL CALLBACK CollectText(HWND window, LPARAM parameter) {
  char text[4096] = {};
  ::SendMessageA(window, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text));
  *reinterpret_cast<std::string*>(parameter) += std::string(text) + "\n";
  return TRUE;
}

struct StubOutcome {
  bool finished = false;
  DWORD exitCode = 0;
  std::string boxText;  // text of the first window the stub showed, when it showed one
};

// Runs a stub; a window it shows (with "/hide" that is a message box) is photographed under
// screenshotName, read and closed. The stub is ended when it outlives the time-out.
// A variable set in this process is inherited by the stub; it is removed again afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (name_) ::SetEnvironmentVariableA(name_, value);
  }
  ~ScopedVariable() {
    if (name_) ::SetEnvironmentVariableA(name_, nullptr);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
};

// Ends a process the test started when the test ends early, so that no stub outlives it.
class EndsWithTheTest {
 public:
  explicit EndsWithTheTest(HANDLE process) : process_(process) {}
  ~EndsWithTheTest() {
    if (::WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) {
      ::TerminateProcess(process_, 1);
      ::WaitForSingleObject(process_, 5000);
    }
  }
  EndsWithTheTest(const EndsWithTheTest&) = delete;
  EndsWithTheTest& operator=(const EndsWithTheTest&) = delete;

 private:
  HANDLE process_;
};

StubOutcome RunStub(const std::string& stubPath, const std::string& arguments, const std::string& screenshotName) {
  StubOutcome outcome;
  std::string commandLine = "\"" + stubPath + "\" " + arguments;
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (!::CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return outcome;
  win::KernelHandle process(info.hProcess), thread(info.hThread);
  const DWORD started = ::GetTickCount();
  bool boxSeen = false;
  while (::GetTickCount() - started < kRunTimeoutMs) {
    if (::WaitForSingleObject(process.get(), 100) == WAIT_OBJECT_0) break;
    WindowSearch search = {info.dwProcessId, nullptr, nullptr};
    ::EnumWindows(FindVisibleWindowOf, reinterpret_cast<LPARAM>(&search));
    if (!boxSeen && search.found) {
      boxSeen = true;
      testsupport::PumpMessagesFor(700);  // let it paint
      testsupport::SaveScreenshot(search.found, screenshotName);
      ::EnumChildWindows(search.found, CollectText, reinterpret_cast<LPARAM>(&outcome.boxText));
      ::PostMessageA(search.found, WM_CLOSE, 0, 0);
    }
  }
  outcome.finished = ::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
  if (!outcome.finished) ::TerminateProcess(process.get(), 1);
  ::GetExitCodeProcess(process.get(), &outcome.exitCode);
  return outcome;
}

class WebStub : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(0, nettest::ReadServerPorts().http) << "the loopback servers are not running (fixture netservers)";
    ASSERT_TRUE(nettest::FileExists(StubFolder() + "web_full.exe")) << "the web stubs were not built (webstubs.sh)";
    ::DeleteFileA(report_.c_str());
    for (const char* name : {"Full.exe", "Other.exe", "Local.exe", "Missing.exe", "Corrupt.exe", "Large.exe"})
      RemoveFileEvenReadOnly(TempPath() + name);
  }
  void TearDown() override { ::DeleteFileA(report_.c_str()); }

  // The demo engine writes its report where this switch says; the stub hands it on.
  std::string EngineArguments() const { return "/EngineReport=" + report_; }  // a path without blanks
  bool EngineRan() const { return nettest::FileExists(report_); }

  nettest::ScratchFolder scratch_;  // before report_, which is made from it
  std::string report_ = scratch_.path() + "EngineReport.txt";
};

TEST_F(WebStub, DownloadsTheRealPackageRunsItAndDeletesTheDownload) {
  const StubOutcome outcome = RunStub(StubFolder() + "web_full.exe", "/hide " + EngineArguments(), "web_full");
  ASSERT_TRUE(outcome.finished);
  EXPECT_EQ(0u, outcome.exitCode);
  EXPECT_EQ("", outcome.boxText);
  EXPECT_TRUE(EngineRan());
  EXPECT_FALSE(DownloadLeftBehind("Full.exe")) << "the downloaded package must be deleted";
}

// Another program of the user cannot hand the elevated stub its own package: a file it put
// under the package's name in the temporary folder (read-only, so that it could not be
// replaced) is neither taken nor touched; the real package is downloaded and runs.
TEST_F(WebStub, AFilePutUnderThePackagesNameInTheTemporaryFolderIsNeverTaken) {
  const std::string planted = TempPath() + "Full.exe";
  nettest::WriteWholeFile(planted, "MZ planted by another program");
  ASSERT_TRUE(::SetFileAttributesA(planted.c_str(), FILE_ATTRIBUTE_READONLY));
  const StubOutcome outcome = RunStub(StubFolder() + "web_full.exe", "/hide " + EngineArguments(), "web_planted");
  EXPECT_EQ("MZ planted by another program", nettest::ReadWholeFile(planted));
  RemoveFileEvenReadOnly(planted);
  ASSERT_TRUE(outcome.finished);
  EXPECT_EQ("", outcome.boxText);
  EXPECT_TRUE(EngineRan());
  EXPECT_FALSE(DownloadLeftBehind("Full.exe"));
}

// The primary folder of a stub: the temporary path + "SETUP_" + the time-of-day half of the
// executable's local DOS date-time stamp.
std::string PrimaryFolderOf(const std::string& exePath) {
  win::FileHandle file(::CreateFileA(exePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
  FILETIME utc, local;
  WORD date = 0, time = 0;
  if (!file || !::GetFileTime(file.get(), nullptr, nullptr, &utc) || !::FileTimeToLocalFileTime(&utc, &local) ||
      !::FileTimeToDosDateTime(&local, &date, &time))
    return std::string();
  return TempPath() + "SETUP_" + std::to_string(time);
}

bool FolderExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A failure while the downloaded package runs (a corrupt block, an allocation that fails in
// the test build of the stub) ends in the top-level report: exit code 1, nothing started, the
// download deleted and the temporary folder removed.
TEST_F(WebStub, AFailureWhileTheDownloadRunsEndsInTheReportAndCleansUp) {
  struct Case {
    const char* stub;
    const char* download;
    const char* allocationLimit;  // for the test build of the stub
    const char* failure;
  };
  const Case cases[] = {{"web_corrupt", "Corrupt.exe", nullptr, "EZLibError"},
                        // The inflater's 256 KiB output buffer is the run's first allocation above it.
                        {"web_large_fault_stub", "Large.exe", "131072", "std::bad_alloc"}};
  for (const Case& c : cases) {
    const std::string stub = StubFolder() + c.stub + ".exe";
    const std::string primaryFolder = PrimaryFolderOf(stub);
    ASSERT_FALSE(primaryFolder.empty()) << stub;
    StubOutcome outcome;
    {
      const ScopedVariable limit(c.allocationLimit ? "STUB_FAULT_ALLOCATION_LIMIT" : nullptr, c.allocationLimit);
      outcome = RunStub(stub, "/hide " + EngineArguments(), std::string(c.stub) + "_failure_report");
    }
    ASSERT_TRUE(outcome.finished) << c.stub;
    EXPECT_EQ(1u, outcome.exitCode) << c.stub;
    EXPECT_NE(std::string::npos, outcome.boxText.find(c.failure)) << c.stub << ": " << outcome.boxText;
    EXPECT_FALSE(EngineRan()) << c.stub;
    EXPECT_FALSE(DownloadLeftBehind(c.download)) << c.stub << ": the download is deleted";
    EXPECT_FALSE(FolderExists(primaryFolder)) << c.stub << ": the temporary folder is removed";
  }
}

TEST_F(WebStub, RunsThePackageBesideTheStubWithoutDownloadingUnlessAlwaysIsSet) {
  const StubOutcome local =
      RunStub(StubFolder() + "beside\\web_local.exe", "/hide " + EngineArguments(), "web_local");
  ASSERT_TRUE(local.finished);
  EXPECT_EQ("", local.boxText);
  EXPECT_TRUE(EngineRan());
  EXPECT_TRUE(nettest::FileExists(StubFolder() + "beside\\Local.exe")) << "a local package is never deleted";

  // The server has no Local.exe: a stub that must download gets its error page.
  ::DeleteFileA(report_.c_str());
  const StubOutcome always =
      RunStub(StubFolder() + "beside\\web_local_always.exe", "/hide " + EngineArguments(), "web_local_always");
  ASSERT_TRUE(always.finished);
  EXPECT_NE(std::string::npos, always.boxText.find("404 File Not Found")) << always.boxText;
  EXPECT_FALSE(EngineRan());
}

TEST_F(WebStub, ShowsTheRightErrorForAForeignPackageAndForAnErrorPage) {
  const int port = nettest::ReadServerPorts().http;
  struct Case {
    const char* stub;
    std::string expected;
  };
  const Case cases[] = {
      {"web_other", "Bad Secret Token!"},
      {"web_missing", "URL:  http://127.0.0.1:" + std::to_string(port) + "/web/Missing.exe."},
  };
  for (const Case& c : cases) {
    const StubOutcome outcome =
        RunStub(StubFolder() + c.stub + ".exe", "/hide " + EngineArguments(), std::string(c.stub) + "_error");
    ASSERT_TRUE(outcome.finished) << c.stub;
    EXPECT_NE(std::string::npos, outcome.boxText.find(c.expected)) << c.stub << ": " << outcome.boxText;
    EXPECT_FALSE(EngineRan()) << c.stub;
    EXPECT_FALSE(DownloadLeftBehind("Other.exe")) << "a downloaded package is deleted";
  }
}

// The download list's sixth item names the SHA-256 of the real package: the right digest lets
// it run, a wrong one stops it (the token alone would have let it through).
TEST_F(WebStub, RunsTheDownloadOnlyWhenItsDigestMatchesTheList) {
  const StubOutcome matching =
      RunStub(StubFolder() + "web_digest_ok.exe", "/hide " + EngineArguments(), "web_digest_ok");
  ASSERT_TRUE(matching.finished);
  EXPECT_EQ("", matching.boxText);
  EXPECT_TRUE(EngineRan());

  ::DeleteFileA(report_.c_str());
  const StubOutcome other =
      RunStub(StubFolder() + "web_digest_bad.exe", "/hide " + EngineArguments(), "web_digest_mismatch");
  ASSERT_TRUE(other.finished);
  EXPECT_NE(std::string::npos, other.boxText.find("SHA-256")) << other.boxText;
  EXPECT_FALSE(EngineRan());
  EXPECT_FALSE(DownloadLeftBehind("Full.exe")) << "the refused download is deleted";
}

// The demo engine lists the files of its folder, where the agent copy was written beside the
// extracted package: "File=name|size|stamp".
TEST_F(WebStub, LeavesAnAgentCopyWithoutTheCertificateTableOfASignedStub) {
  const std::string unsignedSize = nettest::ReadWholeFile(StubFolder() + "web_agent.size");
  ASSERT_FALSE(unsignedSize.empty());
  const StubOutcome outcome =
      RunStub(StubFolder() + "web_agent_signed.exe", "/hide " + EngineArguments(), "web_agent");
  ASSERT_TRUE(outcome.finished);
  EXPECT_EQ("", outcome.boxText);
  const std::string report = nettest::ReadWholeFile(report_);
  const std::string expected = "File=Agent.exe|" + std::to_string(std::stoul(unsignedSize)) + "|";
  EXPECT_NE(std::string::npos, report.find(expected)) << report;
}

TEST_F(WebStub, ShowsItsWindowDuringTheDownloadAndAFirstCloseRequestAbortsIt) {
  std::string commandLine = "\"" + StubFolder() + "web_slow.exe\" " + EngineArguments();
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  ASSERT_TRUE(::CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  win::KernelHandle process(info.hProcess), thread(info.hThread);
  const EndsWithTheTest slowStub(process.get());

  // The download shows the main window; its bar advances with the chunks.
  const HWND mainWindow = WaitForWindowOf(info.dwProcessId, nullptr, 20000);
  ASSERT_NE(nullptr, mainWindow);
  HWND bar = nullptr;
  ::EnumChildWindows(mainWindow, FindProgressBar, reinterpret_cast<LPARAM>(&bar));
  ASSERT_NE(nullptr, bar);
  LRESULT position = 0;
  for (const DWORD start = ::GetTickCount(); position <= 1 && ::GetTickCount() - start < 20000;) {
    testsupport::PumpMessagesFor(50);
    position = ::SendMessageA(bar, PBM_GETPOS, 0, 0);
  }
  EXPECT_GT(position, 1) << "the bar does not move";
  testsupport::SaveScreenshot(mainWindow, "web_download_progress");

  ::PostMessageA(mainWindow, WM_CLOSE, 0, 0);
  const HWND box = WaitForWindowOf(info.dwProcessId, mainWindow, 20000);
  ASSERT_NE(nullptr, box) << "no message box after the close request";
  testsupport::PumpMessagesFor(700);
  testsupport::SaveScreenshot(box, "web_download_aborted");
  std::string text;
  ::EnumChildWindows(box, CollectText, reinterpret_cast<LPARAM>(&text));
  EXPECT_NE(std::string::npos, text.find("Download Aborted")) << text;
  ::PostMessageA(box, WM_CLOSE, 0, 0);

  const bool ended = ::WaitForSingleObject(process.get(), 30000) == WAIT_OBJECT_0;
  if (!ended) ::TerminateProcess(process.get(), 1);
  EXPECT_TRUE(ended);
  EXPECT_FALSE(EngineRan());
  EXPECT_FALSE(DownloadLeftBehind("40")) << "an aborted download is never renamed";
}

TEST_F(WebStub, AsksBeforeDownloadingWithTheSizeAndStopsWhenTheAnswerIsNotYes) {
  const StubOutcome outcome = RunStub(StubFolder() + "web_ask.exe", EngineArguments(), "web_ask_question");
  ASSERT_TRUE(outcome.finished);
  EXPECT_NE(std::string::npos, outcome.boxText.find("INTERNET DOWNLOAD")) << outcome.boxText;
  EXPECT_NE(std::string::npos, outcome.boxText.find(" MB")) << outcome.boxText;
  EXPECT_FALSE(EngineRan());
  EXPECT_FALSE(DownloadLeftBehind("Full.exe"));
}

// ---- Web stubs whose package carries a public key ------------------------------------------

class SignedWebStub : public WebStub {
 protected:
  void SetUp() override {
    WebStub::SetUp();
    ASSERT_TRUE(nettest::FileExists(StubFolder() + "web_signed_full.exe")) << "the signed web stubs were not built";
    for (const char* name : {"Full", "Unsigned", "Forged", "Swapped", "Tampered"}) RemoveDownload(name);
  }
  void TearDown() override {
    for (const char* name : {"Full", "Unsigned", "Forged", "Swapped", "Tampered"}) RemoveDownload(name);
    WebStub::TearDown();
  }
  static void RemoveDownload(const std::string& name) {
    ::DeleteFileA((TempPath() + name + ".exe").c_str());
    ::DeleteFileA((TempPath() + name + ".exe.sig").c_str());
  }
};

struct WindowList {
  DWORD processId;
  std::vector<HWND> windows;
};

BOOL CALLBACK CollectVisibleWindow(HWND window, LPARAM parameter) {
  auto* list = reinterpret_cast<WindowList*>(parameter);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner == list->processId && ::IsWindowVisible(window)) list->windows.push_back(window);
  return TRUE;
}

std::vector<HWND> VisibleWindowsOf(DWORD processId) {
  WindowList list{processId, {}};
  ::EnumWindows(CollectVisibleWindow, reinterpret_cast<LPARAM>(&list));
  return list.windows;
}

constexpr char kNotSigned[] = "The setup package is not signed by its publisher.";

// The real package runs only with a valid signature by the key of the stub's own package, fetched
// from the same URL base; whatever is refused is deleted with its signature and nothing runs. A
// stub without a key runs an unsigned package as before.
TEST_F(SignedWebStub, RunsOnlyAPackageSignedByTheStubsKey) {
  const std::string base = "http://127.0.0.1:" + std::to_string(nettest::ReadServerPorts().http) + "/web/";
  struct Case {
    const char* stub;
    const char* package;
    std::string reason;  // empty: it runs
  };
  const Case cases[] = {
      {"web_signed_full", "Full", ""},
      {"web_signed_unsigned", "Unsigned", "no signature at " + base + "Unsigned.exe.sig (the server sent an error page)"},
      {"web_signed_forged", "Forged", "STATUS_INVALID_SIGNATURE"},
      {"web_signed_swapped", "Swapped", "STATUS_INVALID_SIGNATURE"},
      {"web_signed_tampered", "Tampered", "STATUS_INVALID_SIGNATURE"},
      {"web_nokey_unsigned", "Unsigned", ""},
  };
  for (const Case& c : cases) {
    ::DeleteFileA(report_.c_str());
    const StubOutcome outcome =
        RunStub(StubFolder() + c.stub + ".exe", "/hide " + EngineArguments(), std::string(c.stub) + "_outcome");
    ASSERT_TRUE(outcome.finished) << c.stub;
    EXPECT_EQ(0u, outcome.exitCode) << c.stub;
    EXPECT_EQ(c.reason.empty(), EngineRan()) << c.stub << ": " << outcome.boxText;
    if (c.reason.empty()) {
      EXPECT_EQ("", outcome.boxText) << c.stub;
    } else {
      EXPECT_NE(std::string::npos, outcome.boxText.find(kNotSigned)) << c.stub << ": " << outcome.boxText;
      EXPECT_NE(std::string::npos, outcome.boxText.find(std::string("File: ") + c.package + ".exe"))
          << c.stub << ": " << outcome.boxText;
      EXPECT_NE(std::string::npos, outcome.boxText.find(c.reason)) << c.stub << ": " << outcome.boxText;
    }
    const std::string download = std::string(c.package) + ".exe";
    EXPECT_FALSE(DownloadLeftBehind(download)) << c.stub << ": the download is deleted";
    EXPECT_FALSE(DownloadLeftBehind(download + ".sig")) << c.stub << ": the downloaded signature is deleted";
  }
}

// A package beside the stub has its signature beside it; a local package is never deleted.
TEST_F(SignedWebStub, ChecksTheSignatureBesideALocalPackage) {
  struct Case {
    const char* folder;
    bool runs;
  };
  for (const Case& c : {Case{"beside", true}, Case{"beside_unsigned", false}}) {
    ::DeleteFileA(report_.c_str());
    const std::string folder = StubFolder() + c.folder + "\\";
    const StubOutcome outcome = RunStub(folder + "web_signed_local.exe", "/hide " + EngineArguments(),
                                        std::string(c.folder) + "_signed_local");
    ASSERT_TRUE(outcome.finished) << c.folder;
    EXPECT_EQ(c.runs, EngineRan()) << c.folder << ": " << outcome.boxText;
    if (!c.runs) {
      EXPECT_NE(std::string::npos, outcome.boxText.find(kNotSigned)) << outcome.boxText;
      EXPECT_NE(std::string::npos, outcome.boxText.find("no signature " + folder + "Local.exe.sig beside it"))
          << outcome.boxText;
    }
    EXPECT_TRUE(nettest::FileExists(folder + "Local.exe")) << c.folder << ": a local package is never deleted";
  }
}

// A visible stub shows the refusal in its error box, and the debug channel names the file and
// the reason.
TEST_F(SignedWebStub, AVisibleStubShowsTheRefusalAndTheDebugChannelSaysWhy) {
  testsupport::DebugViewer viewer;
  std::string commandLine = "\"" + StubFolder() + "web_signed_forged.exe\" " + EngineArguments();
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  ASSERT_TRUE(::CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  win::KernelHandle process(info.hProcess), thread(info.hThread);

  // The main window shows the download; the refusal comes in a box of its own.
  std::string text;
  HWND box = nullptr;
  const DWORD started = ::GetTickCount();
  while (!box && ::GetTickCount() - started < kRunTimeoutMs &&
         ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) {
    testsupport::PumpMessagesFor(100);  // the viewer receives the stub's lines meanwhile
    for (HWND candidate : VisibleWindowsOf(info.dwProcessId)) {
      std::string shown;
      ::EnumChildWindows(candidate, CollectText, reinterpret_cast<LPARAM>(&shown));
      if (shown.find(kNotSigned) != std::string::npos) {
        box = candidate;
        text = shown;
      }
    }
  }
  ASSERT_NE(nullptr, box) << "no refusal box";
  testsupport::PumpMessagesFor(700);
  testsupport::SaveScreenshot(box, "web_signed_refused");
  EXPECT_NE(std::string::npos, text.find("STATUS_INVALID_SIGNATURE")) << text;
  ::PostMessageA(box, WM_CLOSE, 0, 0);
  bool ended = false;
  for (DWORD waited = 0; !ended && waited < 30000; waited += 100) {
    testsupport::PumpMessagesFor(100);
    ended = ::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
  }
  if (!ended) ::TerminateProcess(process.get(), 1);
  EXPECT_TRUE(ended);
  EXPECT_FALSE(EngineRan());
  const std::string line =
      "Signature refused: " + DownloadFolder() + "Forged.exe: " + DownloadFolder() + "Forged.exe.sig: ";
  EXPECT_NE(std::string::npos, viewer.Text().find(line)) << viewer.Text();
}

}  // namespace
