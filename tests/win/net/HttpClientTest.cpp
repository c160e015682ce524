// The HTTP client against nginx and our fault server on loopback.
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "stub/net/CommUtils.h"
#include "stub/net/InetHTTP.h"
#include "stub/net/TransferRules.h"
#include "stub/net/WinInet.h"
#include "tests/win/net/NetTestSupport.h"

namespace {

using nettest::FileExists;
using nettest::Pattern;
using nettest::ReadWholeFile;

testing::AssertionResult SameBytes(const std::string& expected, const std::string& actual) {
  std::string difference;
  if (nettest::SameBytes(expected, actual, &difference)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << difference;
}

// Last-Modified of the served test files: 2024-03-05 10:20:30 UTC as a DOS stamp.
constexpr std::uint32_t kServedStamp = 0x5865528Fu;
constexpr std::uint32_t kSmallSize = 1000000;

class HttpClient : public testing::Test {
 protected:
  void SetUp() override {
    ports_ = nettest::ReadServerPorts();
    ASSERT_NE(0, ports_.http) << "the loopback servers are not running (fixture netservers)";
    SetDownloadAbort(false);
  }
  std::string Http(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(ports_.http) + path;
  }
  std::string Fault(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(ports_.fault) + path;
  }
  std::string Https(const std::string& path) const {
    return "https://localhost:" + std::to_string(ports_.https) + path;
  }

  nettest::ServerPorts ports_;
  nettest::ScratchFolder scratch_;
};

TEST_F(HttpClient, DownloadsAFileWithProgressAndRenamesItOnlyWhenComplete) {
  const std::string dest = scratch_.path() + "small.bin";
  nettest::ProgressLog log;
  TProgBar bar = log.MakeBar();
  std::string content, error;
  HTTP_DownloadFile_Incremental(nullptr, Http("/small.bin"), dest, content, &bar, error);

  EXPECT_EQ("", error);
  EXPECT_EQ("", content);
  EXPECT_TRUE(SameBytes(Pattern(kSmallSize), ReadWholeFile(dest)));
  EXPECT_EQ(std::vector<std::string>{"small.bin"}, scratch_.Names()) << "the partial file must be renamed";
  EXPECT_EQ(std::vector<std::string>{"range 124 1 1"}, log.ranges);
  ASSERT_GE(log.steps.size(), 123u);
  EXPECT_EQ("8.0/976.6 KB", log.steps.front());
  EXPECT_EQ(0u, log.steps.back().rfind("976.6/976.6 KB", 0)) << log.steps.back();
}

// Reads grow to hundreds of kilobytes on loopback; the bar still steps once per 8 KiB chunk, with
// the amount of each chunk boundary, as when every read was one chunk.
TEST_F(HttpClient, StepsOncePerEightKilobytesWhateverTheReadsBring) {
  nettest::ProgressLog log;
  TProgBar bar = log.MakeBar();
  std::string content, error;
  HTTP_DownloadFile_Incremental(nullptr, Http("/small.bin"), "", content, &bar, error);
  EXPECT_EQ("", error);
  EXPECT_TRUE(SameBytes(Pattern(kSmallSize), content));
  EXPECT_EQ(std::vector<std::string>{"range 124 1 1"}, log.ranges);
  ASSERT_EQ(123u, log.steps.size());
  for (std::size_t k = 0; k < log.steps.size(); ++k) {
    const std::uint32_t boundary = std::min(static_cast<std::uint32_t>((k + 1) * 8192), kSmallSize);
    char amount[32];
    std::snprintf(amount, sizeof(amount), "%.1f/976.6 KB", boundary / 1024.0);
    EXPECT_EQ(0u, log.steps[k].rfind(amount, 0)) << "step " << k + 1 << ": " << log.steps[k];
  }
}

TEST_F(HttpClient, DownloadsIntoMemoryOneByteAChunkForAFiveByteFile) {
  nettest::ProgressLog log;
  TProgBar bar = log.MakeBar();
  std::string content, error;
  HTTP_DownloadFile_Incremental(nullptr, Http("/five.bin"), "", content, &bar, error);
  EXPECT_EQ("", error);
  EXPECT_TRUE(SameBytes(Pattern(5), content));
  EXPECT_EQ(std::vector<std::string>{"range 6 1 1"}, log.ranges);
  EXPECT_EQ((std::vector<std::string>{"1/5 BytesArr", "2/5 BytesArr", "3/5 BytesArr", "4/5 BytesArr",
                                      "5/5 BytesArr"}),
            log.steps);
  EXPECT_EQ(static_cast<std::int32_t>(kSmallSize), HTTP_GetFileSize(Http("/small.bin")));
}

TEST_F(HttpClient, TakesAUrlWithoutSchemeAsHttpForTheDownloadButNotForTheSizeQuery) {
  const std::string url = "127.0.0.1:" + std::to_string(ports_.http) + "/five.bin";
  std::string content, error;
  HTTP_DownloadFile_Incremental(nullptr, url, "", content, nullptr, error);
  EXPECT_EQ("", error);
  EXPECT_TRUE(SameBytes(Pattern(5), content));
  EXPECT_EQ(-1, HTTP_GetFileSize(url));
}

// A transfer that ends short or without a length leaves no file at all, and no error text: the
// caller's check of the file fails on the missing file.
TEST_F(HttpClient, ShortTransfersLeaveNoFile) {
  struct Case {
    const char* path;
    std::uint32_t announced, stamp;
    std::size_t sent;
  };
  const Case cases[] = {
      {"/short/100000/30000", 100000, kServedStamp, 30000},
      {"/nolength/20000", kUnknownSize, 0, 20000},
  };
  for (const Case& c : cases) {
    nettest::ScratchFolder folder;
    const std::string dest = folder.path() + "Full.exe";
    std::string content, error;
    HTTP_DownloadFile_Incremental(nullptr, Fault(c.path), dest, content, nullptr, error);
    EXPECT_EQ("", error) << c.path;
    EXPECT_EQ(std::vector<std::string>{}, folder.Names()) << c.path << ": sent " << c.sent << " of " << c.announced
                                                          << ", stamp " << c.stamp;
  }
}

TEST_F(HttpClient, ReadsABodyWithoutLengthIntoMemory) {
  std::string content, error;
  HTTP_DownloadFile_Incremental(nullptr, Fault("/nolength/20000"), "", content, nullptr, error);
  EXPECT_EQ("", error);
  EXPECT_TRUE(SameBytes(Pattern(20000), content));
  EXPECT_EQ(-1, HTTP_GetFileSize(Fault("/nolength/20000")));
}

// The partial file is made new: a file of its name (another run's, or one put there) is neither
// appended to nor removed, and the download fails; other files of the folder are not touched.
TEST_F(HttpClient, NeverAppendsToAnExistingPartialFileOrRemovesOtherFiles) {
  const std::string dest = scratch_.path() + "Full.exe";
  const std::string partial = "Full.exe." + std::to_string(100 + kServedStamp);
  for (const std::string& name : {std::string("Full.exe.123"), partial, std::string("Other.exe.1")})
    nettest::WriteWholeFile(scratch_.path() + name, "old");
  std::string content, error;
  HTTP_DownloadFile_Incremental(nullptr, Fault("/short/100/100"), dest, content, nullptr, error);
  EXPECT_EQ(0u, error.rfind("100 --- Error downloading file", 0)) << error;  // the name in the address
  EXPECT_EQ((std::vector<std::string>{"Full.exe.123", partial, "Other.exe.1"}), scratch_.Names());
  EXPECT_EQ("old", ReadWholeFile(scratch_.path() + partial));
  // Without it the same download completes.
  ::DeleteFileA((scratch_.path() + partial).c_str());
  HTTP_DownloadFile_Incremental(nullptr, Fault("/short/100/100"), dest, content, nullptr, error);
  EXPECT_EQ("", error);
  EXPECT_TRUE(SameBytes(Pattern(100), ReadWholeFile(dest)));
}

TEST_F(HttpClient, ReportsEachFailureWithItsOwnText) {
  const nettest::ClosedPort closed;
  ASSERT_NE(0, closed.port());
  const std::string closedPort = "http://127.0.0.1:" + std::to_string(closed.port()) + "/x.bin";
  struct Case {
    std::string url, error;
  };
  const Case cases[] = {
      {Fault("/zero"), Fault("/zero") + " --- File Not Found !"},
      {closedPort, "Unable to open Internet Connection: " + closedPort},
  };
  for (const Case& c : cases) {
    nettest::ScratchFolder folder;
    std::string content, error;
    HTTP_DownloadFile_Incremental(nullptr, c.url, folder.path() + "x.bin", content, nullptr, error);
    EXPECT_EQ(c.error, error);
    EXPECT_TRUE(folder.Names().empty()) << c.url;
  }
}

TEST_F(HttpClient, ReportsAFailedReadWithTheSystemsTextAndLeavesNoFile) {
  // 100,000 bytes announced, 20,000 sent, then the connection is reset.
  const std::string dest = scratch_.path() + "Full.exe";
  std::string content, error;
  HTTP_DownloadFile_Incremental(nullptr, Fault("/reset/100000/20000"), dest, content, nullptr, error);
  const std::string prefix = "20000 --- Error downloading file (";
  EXPECT_EQ(0u, error.rfind(prefix, 0)) << error;
  EXPECT_GT(error.size(), prefix.size() + 1) << "the system's text is missing";
  EXPECT_EQ(')', error.empty() ? '\0' : error.back());
  EXPECT_EQ(std::vector<std::string>{}, scratch_.Names());
}

TEST_F(HttpClient, DeliversAnErrorPageAsContentForTheCallerToRecognise) {
  const std::string dest = scratch_.path() + "Full.exe";
  std::string content, error;
  HTTP_DownloadFile_Incremental(nullptr, Fault("/missing/Full.exe"), dest, content, nullptr, error);
  EXPECT_EQ("", error);
  EXPECT_TRUE(IsHtmlErrorPage(dest, ""));
  EXPECT_EQ(0u, MakeFileNotFoundMessage(dest, "", "http://src/Full.exe", "Bad Secret Token!")
                    .rfind("<B>404 File Not Found...</B><P><P>URL:  http://src/Full.exe.", 0));

  HTTP_DownloadFile_Incremental(nullptr, Http("/no-such-file.exe"), "", content, nullptr, error);
  EXPECT_EQ("", error);
  EXPECT_TRUE(IsHtmlErrorPage("", content)) << content;
}

// The window whose close request sets the abort flag, as the main window does.
LRESULT CALLBACK AbortingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    SetDownloadAbort(true);
    return 0;
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

HWND CreateAbortingWindow() {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = AbortingWindowProc;
  windowClass.hInstance = ::GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "NetTestAbortingWindow";
  ::RegisterClassA(&windowClass);
  return ::CreateWindowExA(0, windowClass.lpszClassName, "Download", WS_OVERLAPPEDWINDOW, 100, 100, 492, 110,
                           nullptr, nullptr, windowClass.hInstance, nullptr);
}

TEST_F(HttpClient, ACloseRequestDuringASlowTransferAbortsIt) {
  win::Window window(CreateAbortingWindow());
  ASSERT_TRUE(window);
  ASSERT_FALSE(::IsWindowVisible(window.get()));
  int steps = 0;
  TProgBar bar([&](int mode, int, int, int, int, const std::string&) {
    if (mode == 1 && ++steps == 3) ::PostMessageA(window.get(), WM_CLOSE, 0, 0);
  });
  const std::string dest = scratch_.path() + "Full.exe";
  std::string content, error;
  // 1,000,000 bytes in 8 KiB pieces every 40 ms would take about 5 s.
  HTTP_DownloadFile_Incremental(window.get(), Fault("/drip/1000000/8192/40"), dest, content, &bar, error);

  EXPECT_EQ("Download Aborted", error);
  EXPECT_TRUE(::IsWindowVisible(window.get())) << "a real window is shown for the download";
  // Messages wait for the next round of dispatching (at most 10 ms apart) and the flag is read
  // after every chunk; a read may return a part of a piece, so allow a few more steps.
  EXPECT_LE(steps, 10) << "the loop must end soon after the close request";
  EXPECT_GE(steps, 3);
  EXPECT_EQ(std::vector<std::string>{}, scratch_.Names()) << "an aborted download leaves no file";
}

TEST_F(HttpClient, BindsWinInetFromTheSystemFolderAndAgainAfterUnloading) {
  std::string detail;
  const bool connected = InternetConnected(detail);
  EXPECT_EQ(connected, detail.empty()) << detail;
  ASSERT_TRUE(wininet::IsLoaded());
  char loaded[MAX_PATH] = {}, system[MAX_PATH] = {};
  ::GetModuleFileNameA(::GetModuleHandleA("wininet.dll"), loaded, MAX_PATH);
  ::GetSystemDirectoryA(system, MAX_PATH);
  EXPECT_EQ(0, _strnicmp(loaded, system, strlen(system))) << loaded;

  UnloadWinInet();
  EXPECT_FALSE(wininet::IsLoaded());
  std::string content, error;
  HTTP_DownloadFile_Incremental(nullptr, Http("/five.bin"), "", content, nullptr, error);
  EXPECT_EQ("", error);
  EXPECT_TRUE(SameBytes(Pattern(5), content));
}

// Counts the callbacks that announce the closing of a handle.
int g_closingNotices = 0;
void CALLBACK CountClosingNotices(HINTERNET, DWORD_PTR, DWORD status, LPVOID, DWORD) {
  if (status == INTERNET_STATUS_HANDLE_CLOSING) ++g_closingNotices;
}

TEST_F(HttpClient, AnOwnedHandleLosesItsStatusCallbackBeforeItIsClosed) {
  win::InternetHandle root(wininet::InternetOpenA("NetTest", INTERNET_OPEN_TYPE_PRECONFIG, "", nullptr, 0));
  ASSERT_TRUE(root);
  wininet::InternetSetStatusCallbackA(root.get(), CountClosingNotices);
  const std::string url = Http("/five.bin");

  // Control: a plainly closed request handle announces its closing.
  HINTERNET plain = wininet::InternetOpenUrlA(root.get(), url.c_str(), nullptr, 0, 0, 1);
  ASSERT_NE(nullptr, plain);
  g_closingNotices = 0;
  wininet::InternetCloseHandle(plain);
  const int plainNotices = g_closingNotices;

  win::InternetHandle owned(wininet::InternetOpenUrlA(root.get(), url.c_str(), nullptr, 0, 0, 2));
  ASSERT_TRUE(owned);
  g_closingNotices = 0;
  owned.reset();
  EXPECT_EQ(0, g_closingNotices);
  EXPECT_GT(plainNotices, 0) << "no closing notice at all: this check proves nothing here";
  wininet::InternetSetStatusCallbackA(root.get(), nullptr);
}

// Wine's chain engine keeps the roots it has read for the life of the process, so this must be
// the program's only HTTPS test; the refusal of an unknown root runs in a program of its own
// (HttpsUntrustedTest.cpp), never at the same time as this one.
TEST_F(HttpClient, DownloadsOverHttpsFromAServerWithATrustedCertificate) {
  nettest::TrustedRoot root(ReadWholeFile(nettest::ServerStateFolder() + "ca.der"));
  ASSERT_TRUE(root.ok());
  const std::string url = Https("/small.bin");
  const std::string dest = scratch_.path() + "small.bin";
  std::string content, error;
  HTTP_DownloadFile_Incremental(nullptr, url, dest, content, nullptr, error);
  EXPECT_EQ("", error);
  EXPECT_TRUE(SameBytes(Pattern(kSmallSize), ReadWholeFile(dest)));
  EXPECT_EQ(static_cast<std::int32_t>(kSmallSize), HTTP_GetFileSize(url));
}

}  // namespace
