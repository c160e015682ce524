// The limits of a transfer against servers that hold it: one that answers nothing, one that
// sends a byte now and then, one that stops sending, one that sends more than it may. The
// transfer's clock runs faster than the tick count (it is a parameter of the download), so that a
// minute of it passes in a few seconds; times are never judged, only whether the transfer ended.
// Meanwhile another thread asks the downloading thread's window, which must answer.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "stub/net/InetHTTP.h"
#include "stub/net/TransferGuard.h"
#include "tests/win/net/NetTestSupport.h"

namespace {

using nettest::Pattern;

constexpr std::uint64_t kClockSpeed = 20;  // a minute of the transfer's clock in three seconds
constexpr UINT kQuestion = WM_APP + 7;
constexpr LRESULT kAnswer = 4242;

// The transfer's clock: kClockSpeed times the tick count since the clock was made.
std::function<std::uint64_t()> FastClock() {
  const std::uint64_t start = ::GetTickCount64();
  return [start] { return start + (::GetTickCount64() - start) * kClockSpeed; };
}

LRESULT CALLBACK AnsweringWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kQuestion) return kAnswer;
  return ::DefWindowProcA(window, message, wParam, lParam);
}

// A window of the downloading thread, and a thread that asks it every 100 ms, as another program
// asks the agent's window, for as long as the object lives.
class WindowQuestioner {
 public:
  WindowQuestioner() {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = AnsweringWindowProc;
    windowClass.hInstance = ::GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "NetTestAnsweringWindow";
    ::RegisterClassA(&windowClass);
    window_.reset(::CreateWindowExA(0, windowClass.lpszClassName, "Transfer", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                    nullptr, nullptr, windowClass.hInstance, nullptr));
    HWND window = window_.get();
    asker_ = std::thread([this, window] {
      while (!stop_) {
        DWORD_PTR result = 0;
        const bool answeredInTime =
            ::SendMessageTimeoutA(window, kQuestion, 0, 0, SMTO_ABORTIFHUNG, 2000, &result) != 0;
        ++(answeredInTime && result == static_cast<DWORD_PTR>(kAnswer) ? answered_ : unanswered_);
        ::Sleep(100);
      }
      finished_ = true;
    });
  }
  ~WindowQuestioner() { Stop(); }
  void Stop() {
    stop_ = true;
    if (!asker_.joinable()) return;
    // The asker may be waiting for an answer: this thread answers until the asker has ended.
    while (!finished_) {
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
      MSG message;
      while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&message);
    }
    asker_.join();
  }
  bool ok() const { return static_cast<bool>(window_); }
  int answered() const { return answered_; }
  int unanswered() const { return unanswered_; }

 private:
  win::Window window_;
  std::thread asker_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::atomic<int> answered_{0};
  std::atomic<int> unanswered_{0};
};

class TransferLimits_ : public testing::Test {
 protected:
  void SetUp() override {
    ports_ = nettest::ReadServerPorts();
    ASSERT_NE(0, ports_.fault) << "the loopback servers are not running (fixture netservers)";
    SetDownloadAbort(false);
  }
  std::string Fault(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(ports_.fault) + path;
  }

  nettest::ServerPorts ports_;
  nettest::ScratchFolder scratch_;
};

// A server that holds the transfer: it ends by the rule given, the window answered all along,
// and nothing of the transfer remains.
TEST_F(TransferLimits_, AServerThatHoldsTheTransferIsLeftByItsRuleWhileTheWindowAnswers) {
  struct Case {
    const char* what;
    const char* path;
    TransferLimits limits;
    const char* reason;
    bool toFile;
  };
  const Case cases[] = {
      {"a silent INFO server", "/silent/300/Product.info", SmallFileLimits(1 << 20),
       "not done within 60 s (0 bytes came)", false},
      {"a dripping INFO server", "/trickle/300/Product.info", SmallFileLimits(1 << 20), "not done within 60 s", false},
      {"an update package that stops coming", "/stall/1000000/20000/300/Setup.exe",
       PackageLimits(1000000, 1000100), "no byte for 60 s (20000 bytes came)", true},
  };
  for (const Case& c : cases) {
    nettest::ScratchFolder folder;
    const std::string dest = c.toFile ? folder.path() + "Setup.exe" : std::string();
    WindowQuestioner questioner;
    ASSERT_TRUE(questioner.ok());
    std::string content = "old", error;
    HTTP_DownloadFile_Bounded(nullptr, Fault(c.path), dest, content, nullptr, c.limits, FastClock(), error);
    questioner.Stop();
    const std::string name = c.toFile ? "Setup.exe" : "Product.info";
    const std::string expected = name + " --- Download stopped: " + c.reason;
    EXPECT_EQ(expected, error.substr(0, expected.size())) << c.what;
    EXPECT_EQ("", content) << c.what;
    EXPECT_EQ(std::vector<std::string>{}, folder.Names()) << c.what << ": an ended transfer leaves no file";
    EXPECT_GT(questioner.answered(), 0) << c.what;
    EXPECT_EQ(0, questioner.unanswered()) << c.what << ": the window did not answer during the transfer";
  }
}

// A body may have its bound and no byte more: one byte beyond it ends the transfer as a failure.
TEST_F(TransferLimits_, ABodyLongerThanItsBoundStopsExactlyThere) {
  constexpr std::uint64_t kBound = 5100;  // an announced 5000 bytes and their tolerance
  struct Case {
    const char* path;
    bool toFile;
    bool passes;
  };
  const Case cases[] = {
      {"/nolength/5100", false, true},       {"/nolength/5101", false, false}, {"/nolength/200000", false, false},
      {"/short/5100/5100", true, true},      {"/short/5101/5101", true, false}, {"/short/90000/90000", true, false},
  };
  for (const Case& c : cases) {
    nettest::ScratchFolder folder;
    const std::string dest = c.toFile ? folder.path() + "Setup.exe" : std::string();
    TransferLimits limits = PackageLimits(5000, kBound);
    std::string content, error;
    HTTP_DownloadFile_Bounded(nullptr, Fault(c.path), dest, content, nullptr, limits, FastClock(), error);
    if (c.passes) {
      EXPECT_EQ("", error) << c.path;
      std::string difference;
      const std::string got = c.toFile ? nettest::ReadWholeFile(dest) : content;
      EXPECT_TRUE(nettest::SameBytes(Pattern(kBound), got, &difference)) << c.path << ": " << difference;
    } else {
      EXPECT_NE(std::string::npos, error.find(" --- Download stopped: the body is longer than 5100 bytes")) << c.path
                                                                                                          << ": " << error;
      EXPECT_EQ("", content) << c.path;
      EXPECT_EQ(std::vector<std::string>{}, folder.Names()) << c.path;
    }
  }
}

// Without limits (the web-download stub's transfers) the same servers are read as before.
TEST_F(TransferLimits_, WithoutLimitsASlowTransferCompletes) {
  std::string content, error;
  HTTP_DownloadFile_Bounded(nullptr, Fault("/drip/3000/1000/300"), "", content, nullptr, TransferLimits{}, FastClock(),
                            error);
  EXPECT_EQ("", error);
  std::string difference;
  EXPECT_TRUE(nettest::SameBytes(Pattern(3000), content, &difference)) << difference;
}

// The web size query of the agent's decision is bound too.
TEST_F(TransferLimits_, ASizeQueryOfASilentServerEnds) {
  WindowQuestioner questioner;
  EXPECT_EQ(-1, HTTP_GetFileSize(Fault("/silent/300/Setup.exe"), SmallFileLimits(kNoTransferLimit), FastClock()));
  questioner.Stop();
  EXPECT_EQ(0, questioner.unanswered());
  EXPECT_EQ(1000000, HTTP_GetFileSize(Fault("/stall/1000000/0/1/Setup.exe"), SmallFileLimits(kNoTransferLimit),
                                      FastClock()));
}

}  // namespace
