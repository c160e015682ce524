// The debug channel delivers standard output to a ".KDebug." viewer window as 128-byte chunks,
// each one a global atom sent with the registered ".K_DebugMsg." message; the trace log writes
// timestamped lines beside the executable only when it is enabled.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "stub/util/Files.h"
#include "stub/util/KDebug.h"
#include "stub/util/MessagePump.h"
#include "stub/util/StubLog.h"
#include "stub/util/WinHandle.h"
#include "tests/support/DebugViewer.h"
#include "tests/support/WinTestSupport.h"

namespace {

using testsupport::DebugViewer;

// The chunks' texts.
std::vector<std::string> Received(const DebugViewer& viewer) {
  std::vector<std::string> texts;
  for (const testsupport::DebugChunk& chunk : viewer.Chunks()) texts.push_back(chunk.text);
  return texts;
}

TEST(DebugChannel, ALongLineArrivesAsThreeAtomChunks) {
  DebugViewer viewer;
  ASSERT_NE(nullptr, viewer.window());
  // With the line end that Writeln adds, 300 characters make 302 bytes: two full chunks of 128 and
  // a last one of 44 characters plus CR LF, 46 bytes.
  const std::string line(300, 'x');
  Writeln(line);
  const std::vector<std::string> received = Received(viewer);
  ASSERT_EQ(3u, received.size());
  EXPECT_EQ(std::string(128, 'x'), received[0]);
  EXPECT_EQ(std::string(128, 'x'), received[1]);
  EXPECT_EQ(std::string(44, 'x') + "\r\n", received[2]);
  for (const testsupport::DebugChunk& chunk : viewer.Chunks()) EXPECT_EQ(1u, chunk.wParam);
  // Every atom was deleted after its message.
  EXPECT_EQ(0, ::GlobalFindAtomA(std::string(128, 'x').c_str()));
}

TEST(DebugChannel, EveryLineArrivesWholeAsItsOwnChunk) {
  DebugViewer viewer;
  // Both lines are far shorter than a chunk, so this shows that the channel does not join short
  // lines to fill one: each Writeln call starts a chunk of its own.
  Writeln("1234 ==== STUB START ====> cmd<");
  Writeln("second line");
  const std::vector<std::string> received = Received(viewer);
  ASSERT_EQ(2u, received.size());
  EXPECT_EQ("1234 ==== STUB START ====> cmd<\r\n", received[0]);
  EXPECT_EQ("second line\r\n", received[1]);
}

TEST(DebugChannel, LogExceptionAndTracePairFormats) {
  DebugViewer viewer;
  // The error text is the first argument but is printed last, after the method name. The empty
  // third argument leaves no trace in the line.
  LogException(std::string("Access violation"), "YieldX", std::string());
  WriteTracePair("a", "b");
  const std::vector<std::string> received = Received(viewer);
  ASSERT_EQ(2u, received.size());
  EXPECT_EQ(" ---  [ Method = YieldX ]  [ ErrMsg = Access violation ] \r\n", received[0]);
  EXPECT_EQ("[a]  [b]\r\n", received[1]);
}

TEST(DebugChannel, WithoutAViewerNothingHappens) {
  // A viewer already open on the desktop would take the line and make the test meaningless, so the
  // test stops here if one is found.
  ASSERT_EQ(nullptr, ::FindWindowA(".KDebug.", nullptr));
  Writeln("nobody listens");  // must neither block nor fail
  SUCCEED();
}

std::string ReadAll(const std::string& path) {
  // Binary mode keeps each CR LF as two characters; text mode would turn it into a single line
  // feed and the expected pattern would no longer match.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(StubLog, WritesDatedLinesBesideTheExecutableOnlyWhenEnabled) {
  const std::string path = StubLogFileName();
  // If the path had no backslash, find_last_of would give npos, and npos + 1 wraps to 0, which
  // keeps the whole text.
  const std::string name = path.substr(path.find_last_of('\\') + 1);
  EXPECT_EQ("X_win.launcher_debug_channel.log", name);
  ::DeleteFileA(path.c_str());
  // The file was deleted just before, so its absence after the disabled call proves that nothing
  // was written, whatever an earlier run left behind.
  SetStubLogEnabled(false);
  StubLog("never");
  EXPECT_FALSE(FileExists(path));

  SetStubLogEnabled(true);
  StubLog("Hello");
  // The indent stands between the thread id and the text. The empty text that follows shows that a
  // line is written even when there is nothing but the indent to put in it.
  SetStubLogIndent(" X ");
  StubLog(std::string());
  SetStubLogEnabled(false);
  // Logging and indent are settings of the whole process, so both are put back for the tests that
  // run later. The three spaces are also what the first line is expected to show before "Hello".
  SetStubLogIndent("   ");
  const std::string log = ReadAll(path);
  ::DeleteFileA(path.c_str());
  const std::string id = std::to_string(::GetCurrentThreadId());
  // The thread id is right-aligned to five places: 52 becomes three spaces and "52", while 123456
  // stays as it is. The size check comes first because 5 - id.size() is unsigned and would wrap to
  // a huge count for longer ids.
  const std::string padded = std::string(id.size() < 5 ? 5 - id.size() : 0, ' ') + id;
  // regex_match has to cover the whole log, so a third line or a stray "never" would fail the
  // test. Date and time are checked only for their shape.
  const std::regex expected("\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d " + padded + "   Hello\r\n" +
                            "\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d " + padded + " X \r\n");
  EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Only this message reads the user data. Messages that arrive during creation, before the
  // counter's address is stored, go straight to the default procedure.
  if (message == WM_USER + 7) {
    ++*reinterpret_cast<int*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    return 0;
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

TEST(WaitYielding, KeepsTheThreadsWindowsServedForItsWholeTime) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = CountingProc;
  windowClass.hInstance = ::GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "LauncherYieldTest";
  ::RegisterClassA(&windowClass);
  HWND window = ::CreateWindowExA(0, "LauncherYieldTest", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                  windowClass.hInstance, nullptr);
  ASSERT_NE(nullptr, window);
  // The window keeps the address of this local, so it has to be destroyed before the test returns.
  int handled = 0;
  ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&handled));
  ::PostMessageA(window, WM_USER + 7, 0, 0);
  ::PostMessageA(window, WM_USER + 7, 0, 0);
  const std::int64_t start = CounterMilliseconds();
  // Both messages are already queued at this point, and nothing else in the test dispatches, so a
  // count of 2 can come only from inside this wait. Handling them must not end the wait early
  // either, which the check of the elapsed time covers.
  WaitYielding(0, 300);
  const std::int64_t took = CounterMilliseconds() - start;
  EXPECT_EQ(2, handled);
  EXPECT_GE(took, 300);
  ::DestroyWindow(window);
}

// A window whose messages, posted to this thread, count and then signal an event.
struct SignallingWindow {
  static constexpr UINT kCount = WM_USER + 7;
  static constexpr UINT kSignal = WM_USER + 8;
  int handled = 0;
  // The event is manual-reset and starts unsignalled. Once set it stays set, so both the wait
  // under test and the watchdog see it; an auto-reset event would release only one of them.
  win::KernelHandle event{::CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  HWND window = nullptr;

  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // This is null until the constructor has stored the pointer, so it may be used only for the
    // two private messages, which are posted after that.
    auto* self = reinterpret_cast<SignallingWindow*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == kCount || message == kSignal) {
      ++self->handled;
      if (message == kSignal) ::SetEvent(self->event.get());
      return 0;
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
  }
  SignallingWindow() {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = Proc;
    windowClass.hInstance = ::GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "LauncherObjectWaitTest";
    ::RegisterClassA(&windowClass);
    window = ::CreateWindowExA(0, "LauncherObjectWaitTest", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                               windowClass.hInstance, nullptr);
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  // The body runs before the members are destroyed, so the window is gone before the event that
  // its procedure sets is closed.
  ~SignallingWindow() { ::DestroyWindow(window); }
};

// Sets the event after a while from a thread of its own, so that a wait that never dispatches
// still ends; fired() tells whether it had to.
class Watchdog {
 public:
  // The thread starts in the body, when every member is already initialised, because Run reads
  // them through the pointer at once.
  Watchdog(HANDLE event, DWORD milliseconds) : event_(event), milliseconds_(milliseconds) {
    thread_.reset(::CreateThread(nullptr, 0, Run, this, 0, nullptr));
  }
  // The thread uses this object, so the destructor waits for it to end. Leaving the scope
  // therefore blocks until the event is set or the time has run out.
  ~Watchdog() { ::WaitForSingleObject(thread_.get(), INFINITE); }
  bool fired() const { return fired_; }

 private:
  static DWORD WINAPI Run(void* self) {
    auto* dog = static_cast<Watchdog*>(self);
    if (::WaitForSingleObject(dog->event_, dog->milliseconds_) == WAIT_TIMEOUT) {
      // The flag is set before the event, so a test whose wait was ended by the watchdog reads
      // true from fired().
      dog->fired_ = true;
      ::SetEvent(dog->event_);
    }
    return 0;
  }
  HANDLE event_;
  DWORD milliseconds_;
  std::atomic<bool> fired_{false};
  win::KernelHandle thread_;
};

TEST(WaitForObjectDispatching, ServesTheThreadsWindowsAndEndsWhenTheObjectIsSignalled) {
  SignallingWindow target;
  ASSERT_NE(nullptr, target.window);
  ::PostMessageA(target.window, SignallingWindow::kCount, 0, 0);
  ::PostMessageA(target.window, SignallingWindow::kCount, 0, 0);
  ::PostMessageA(target.window, SignallingWindow::kSignal, 0, 0);
  {
    // The 20 seconds are only a limit for a wait that hangs. Normally the third message sets the
    // event, and the watchdog ends without firing.
    Watchdog watchdog(target.event.get(), 20000);
    WaitForObjectDispatching(target.event.get());
    EXPECT_FALSE(watchdog.fired()) << "the wait ended only when the watchdog signalled";
  }
  // The signalling message is counted too: two kCount and one kSignal make 3.
  EXPECT_EQ(3, target.handled);
}

// A quit request found while waiting stays for the loop that owns it, and the wait still ends
// when the object is signalled.
TEST(WaitForObjectDispatching, LeavesAPendingQuitRequestToItsLoop) {
  SignallingWindow target;
  ASSERT_NE(nullptr, target.window);
  ::PostQuitMessage(7);
  {
    // No kSignal is posted here, so the watchdog is the expected way out: it sets the event after
    // 300 ms, and the wait must last until then although a quit request is pending.
    Watchdog watchdog(target.event.get(), 300);
    WaitForObjectDispatching(target.event.get());
    EXPECT_TRUE(watchdog.fired());
  }
  MSG quit;
  // Taking the request out of the queue proves that it survived the wait, and also keeps it from
  // ending the message loop of a later test on this thread.
  ASSERT_TRUE(::PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(7u, quit.wParam);
}

}  // namespace
