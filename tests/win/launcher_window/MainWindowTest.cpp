// The main window driven in-process: geometry and the right-to-left layout, the progress bars,
// the agent control messages, client notifications and the two close requests.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "stub/app/StubDispatch.h"
#include "stub/app/StubWin.h"
#include "stub/package/PackX.h"
#include "stub/util/UtilsWin.h"
#include "tests/support/WinTestSupport.h"
#include "tests/win/launcher_e2e/HandPackage.h"
#include "tests/win/launcher_e2e/StubRunner.h"

namespace {

// The client chooses this number itself and hands it over with message 1124; the main window then
// uses it for its notifications.
constexpr UINT kClientMessage = WM_APP + 12;

// A window procedure has no object of its own here, so the notifications are collected in a
// global, in order of arrival. The test clears it before it starts.
std::vector<std::pair<WPARAM, LPARAM>> g_notifications;

LRESULT CALLBACK ClientProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kClientMessage) {
    g_notifications.emplace_back(wParam, lParam);
    return 0;
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

HWND CreateClientWindow() {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = ClientProc;
  windowClass.hInstance = ::GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "LauncherTestClient";
  ::RegisterClassA(&windowClass);
  return ::CreateWindowExA(0, "LauncherTestClient", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                           windowClass.hInstance, nullptr);
}

RECT ClientRectOf(HWND child) {
  // GetWindowRect gives screen coordinates. The rectangle is then mapped as two points, so that
  // both corners become relative to the parent's client area, which is what the layout is checked
  // against.
  RECT rect;
  ::GetWindowRect(child, &rect);
  ::MapWindowPoints(nullptr, ::GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Empties the queue without waiting. A WM_QUIT still in it is taken out as well and so cannot end
// the loop of a later test.
void PumpPending() {
  MSG message;
  while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&message);
}

// The values are recorded while the window is alive and checked after the loop has ended. Start
// values such as -1 and 99 differ from what is expected, so a field that was never filled fails
// its check.
struct Observed {
  bool stepRan = false;
  bool hiddenAtFirstStep = false;
  std::string title;
  RECT frame{};
  LONG style = 0;
  RECT status{}, mainBar{}, activityBar{};
  LONG statusExStyle = 0, statusStyle = 0;
  std::vector<int> activityPositions;
  int mainBarPosition = -1;
  LRESULT probeInterval = -1, unknownCommand = -1;
  std::int64_t shutdownAfterCommand = 0, shutdownAfterMessage = 0;
  std::size_t notificationsWithoutClient = 99;
  bool aliveAfterFirstClose = false;
  bool abortedAfterFirstClose = false;
  std::string screenshot;
};

// Settings with an answer of their own: the window's answer to command 8 shows that the command
// reached them.
class MarkedSettings : public agent::AgentSettings {
 public:
  std::int64_t ProbeSecondsInterval() override { return 4242; }
};

TEST(MainWindow, LaysOutRightToLeftRunsTheBarsAnswersAgentMessagesAndClosesOnTheSecondRequest) {
  const std::string packagePath = TempDir(true) + "launcher_rtl_" + std::to_string(::GetCurrentProcessId()) + ".bin";
  handpack::Package package;
  package.image = std::string(1024, '\0');
  package.languages = {{"Hebrew", {{"Charset", "177"}}}};
  ASSERT_TRUE(handpack::WriteFile(packagePath, handpack::Build(package)));
  const TGFileInfo own(packagePath);
  // 177 is the Hebrew character set of Windows. If it were not read from the package, the window
  // would have no reason to lay out from right to left.
  ASSERT_EQ(177, own.Charset());

  HWND client = CreateClientWindow();
  ASSERT_NE(nullptr, client);
  g_notifications.clear();
  bool aborted = false;
  Observed seen;

  // The configuration holds pointers to locals, and its hooks capture others by reference. They
  // all have to live until RunStubWinMain returns.
  MainWindowConfig config;
  config.className = "LauncherMainWindowTest";
  config.autoUpdateProgram = true;  // the timer runs the agent's step: here, the test's script
  config.ownPackage = &own;
  MarkedSettings settings;
  config.hooks.agentSettings = &settings;
  config.hooks.setDownloadAbort = [&](bool value) { aborted = value; };
  config.hooks.isDownloadAborted = [&] { return aborted; };
  // This runs on the window's own thread, from its timer. Each SendMessageA below therefore calls
  // the window procedure directly and has its result at once.
  config.hooks.agentTimerStep = [&](HWND window) {
    // The timer may fire again before the window is closed, or while messages are pumped below, so
    // the script must run only once.
    if (seen.stepRan) return;
    seen.stepRan = true;
    seen.hiddenAtFirstStep = !::IsWindowVisible(window);
    // The title is written into a string of 256 characters, which is then cut to the length the
    // call returns.
    seen.title = std::string(256, '\0');
    seen.title.resize(static_cast<std::size_t>(::GetWindowTextA(window, &seen.title[0], 256)));
    ::GetWindowRect(window, &seen.frame);
    seen.style = static_cast<LONG>(::GetWindowLongPtrA(window, GWL_STYLE));
    HWND status = ::FindWindowExA(window, nullptr, "Static", nullptr);
    // The search starts with the first child and then goes on after the bar just found. The bars
    // are told apart only by this order: the main bar comes before the activity bar.
    HWND first = ::FindWindowExA(window, nullptr, PROGRESS_CLASSA, nullptr);
    HWND second = ::FindWindowExA(window, first, PROGRESS_CLASSA, nullptr);
    seen.status = ClientRectOf(status);
    seen.mainBar = ClientRectOf(first);
    seen.activityBar = ClientRectOf(second);

    // The styles are read only after this call, because they are expected to follow from the
    // character set passed here.
    SetStatusText("right to left", "Tahoma", 177, 8);
    seen.statusExStyle = static_cast<LONG>(::GetWindowLongPtrA(status, GWL_EXSTYLE));
    seen.statusStyle = static_cast<LONG>(::GetWindowLongPtrA(status, GWL_STYLE));
    ShowActivityBar();
    UpdateProgressBars(0, 0, 20, 0, 1, std::string());
    for (int i = 0; i < 20; ++i) {
      UpdateProgressBars(1, 0, 0, 0, 0, std::string());
      seen.activityPositions.push_back(static_cast<int>(::SendMessageA(second, PBM_GETPOS, 0, 0)));
      // The window is shown after ten of the twenty steps, so the screenshot catches the activity
      // bar at 4, and the remaining steps run with the window visible.
      if (i == 9) {
        ShowMainWindow(true);
        PumpPending();
        testsupport::PumpMessagesFor(200);
        seen.screenshot = testsupport::SaveScreenshot(window, "launcher_main_window_rtl");
      }
    }
    seen.mainBarPosition = static_cast<int>(::SendMessageA(first, PBM_GETPOS, 0, 0));

    // Command 8 goes through to the agent settings, and their answer comes back as the result of
    // the message.
    seen.probeInterval = ::SendMessageA(window, 1125, 8, 0);
    seen.unknownCommand = ::SendMessageA(window, 1125, 6, 99);
    ::SendMessageA(window, 1125, 30, 7);
    // The count is read after each of the two messages because both set the same field: command 30
    // sets it to 7, and message 1123 then to 5.
    seen.shutdownAfterCommand = AgentControl().shutdownCount;
    ::SendMessageA(window, 1123, 5, 0);
    seen.shutdownAfterMessage = AgentControl().shutdownCount;
    ::SendMessageA(window, 1124, 0, kClientMessage);
    PumpPending();
    // The message before registered a null window, so nothing may have arrived yet. The queue is
    // emptied first, so that a notification that was posted would be counted.
    seen.notificationsWithoutClient = g_notifications.size();
    ::SendMessageA(window, 1124, reinterpret_cast<WPARAM>(client), kClientMessage);
    PumpPending();

    ::SendMessageA(window, WM_CLOSE, 0, 0);
    // The first close request was sent, so it has been handled by now: it asks the download to
    // stop and leaves the window open. The second one is posted, so it is handled only after this
    // step has returned and does not destroy the window in the middle of it.
    seen.aliveAfterFirstClose = ::IsWindow(window) != FALSE;
    seen.abortedAfterFirstClose = aborted;
    ::PostMessageA(window, WM_CLOSE, 0, 0);
  };

  const DWORD start = ::GetTickCount();
  RunStubWinMain(config);
  // The last notifications may still be queued for the client when the loop ends, so they are
  // delivered before the checks.
  PumpPending();
  ::DeleteFileA(packagePath.c_str());

  // If the step never ran, all the other values are still the start values, and checking them
  // would only hide the cause.
  ASSERT_TRUE(seen.stepRan);
  // The unsigned difference stays right even when the tick count wraps to 0 between the two
  // readings.
  EXPECT_LT(::GetTickCount() - start, 20000u);
  EXPECT_TRUE(seen.hiddenAtFirstStep);
  EXPECT_EQ("Kavro Installation Suite", seen.title);
  EXPECT_EQ(492, seen.frame.right - seen.frame.left);
  EXPECT_EQ(110, seen.frame.bottom - seen.frame.top);
  RECT work;
  ASSERT_TRUE(::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work.left + (work.right - work.left - 492) / 2, seen.frame.left);
  EXPECT_EQ(work.top + (work.bottom - work.top - 110) / 2, seen.frame.top);
  EXPECT_EQ(static_cast<LONG>(WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN),
            seen.style & static_cast<LONG>(WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN));
  EXPECT_EQ(122, seen.status.left);
  EXPECT_EQ(20, seen.status.top);
  // Status text and main bar end at the same right edge: 122 + 340 and 70 + 392 are both 462. The
  // activity bar reaches from 70 to 116 and so ends left of the text.
  EXPECT_EQ(340, seen.status.right - seen.status.left);
  EXPECT_EQ(70, seen.mainBar.left);
  EXPECT_EQ(38, seen.mainBar.top);
  EXPECT_EQ(392, seen.mainBar.right - seen.mainBar.left);
  EXPECT_EQ(70, seen.activityBar.left);
  EXPECT_EQ(46, seen.activityBar.right - seen.activityBar.left);
  EXPECT_TRUE(seen.statusExStyle & WS_EX_RTLREADING);
  EXPECT_EQ(SS_RIGHT, seen.statusStyle & SS_TYPEMASK);

  EXPECT_EQ(20, seen.mainBarPosition);
  // The bar runs through six positions, 1 to 5 and then 0. Twenty steps are three full rounds and
  // two more, so the last position is 2.
  const std::vector<int> cycle = {1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2};
  EXPECT_EQ(cycle, seen.activityPositions);
  EXPECT_FALSE(seen.screenshot.empty());

  EXPECT_EQ(4242, seen.probeInterval);
  EXPECT_EQ(0, seen.unknownCommand);
  EXPECT_EQ(7, seen.shutdownAfterCommand);
  EXPECT_EQ(5, seen.shutdownAfterMessage);
  EXPECT_EQ(0u, seen.notificationsWithoutClient);
  // Two notifications at the start and one at the end are fixed. Others may come in between, so
  // the last one is looked up from the back.
  ASSERT_GE(g_notifications.size(), 3u);
  EXPECT_EQ(50u, g_notifications[0].first);
  EXPECT_EQ(51u, g_notifications[1].first);
  // The second notification carries the number of the message by which the window takes its
  // commands, the same 1125 that was sent above.
  EXPECT_EQ(1125, g_notifications[1].second);
  EXPECT_EQ(43u, g_notifications.back().first);  // the work loop has ended

  EXPECT_TRUE(seen.aliveAfterFirstClose);
  EXPECT_TRUE(seen.abortedAfterFirstClose);
  EXPECT_EQ(nullptr, MainWindow());
  ::DestroyWindow(client);
}

// A failure in the agent's step stays inside the window procedure: it is recorded for the
// entry point's report and ends the loop; nothing unwinds through the system's dispatch.
TEST(MainWindow, AFailureInTheAgentsStepIsRecordedAndEndsTheLoop) {
  // Drops a failure that an earlier test may have left, so that the one found at the end belongs
  // to this test.
  TakeTopLevelFailure();
  int steps = 0;
  MainWindowConfig config;
  config.className = "LauncherMainWindowFailureTest";
  config.autoUpdateProgram = true;
  config.hooks.agentTimerStep = [&steps](HWND) {
    ++steps;
    throw std::runtime_error("the agent's step failed");
  };
  const DWORD start = ::GetTickCount();
  // The exception must not come out here: it is caught inside the window procedure, and only its
  // class name and message are kept.
  EXPECT_NO_THROW(RunStubWinMain(config));
  PumpPending();
  EXPECT_EQ(1, steps) << "the loop ends at the first failure";
  EXPECT_LT(::GetTickCount() - start, 20000u);
  EXPECT_EQ(nullptr, MainWindow());
  const TopLevelFailure failure = TakeTopLevelFailure();
  EXPECT_TRUE(failure.raised);
  EXPECT_EQ("std::runtime_error", failure.className);
  EXPECT_EQ("the agent's step failed", failure.message);
}

// Closes every message box of this process while it runs, keeping their texts.
class BoxCloser {
 public:
  BoxCloser() : thread_([this] { Run(); }) {}
  // Texts ends and joins the thread. A std::thread destroyed while still joinable would terminate
  // the program.
  ~BoxCloser() { Texts(); }
  BoxCloser(const BoxCloser&) = delete;
  BoxCloser& operator=(const BoxCloser&) = delete;
  // Stopping and joining come first because texts_ has no lock and may be read only when the
  // thread no longer writes it. A later call returns the same text, but boxes opened after the
  // first call are no longer closed.
  std::string Texts() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return texts_;
  }

 private:
  void Run() {
    while (!stop_) {
      HWND box = ::FindWindowA("KMsgBox", nullptr);
      DWORD owner = 0;
      if (box) ::GetWindowThreadProcessId(box, &owner);
      // Boxes of other processes are left alone. A box that was told to close can still be found
      // for a moment, and comparing it with last_ keeps its text from being added twice.
      if (box && owner == ::GetCurrentProcessId() && box != last_) {
        // The box exists a moment before its text and buttons are in place.
        e2e::WaitForBoxFilled(box, 10000);
        texts_ += e2e::MessageBoxText(box) + "\n";
        last_ = box;
        ::PostMessageA(box, WM_CLOSE, 0, 0);
      }
      ::Sleep(50);
    }
  }
  std::atomic<bool> stop_{false};
  HWND last_ = nullptr;
  std::string texts_;
  // Declared last so that it is constructed last: the thread starts running at once and uses the
  // members above.
  std::thread thread_;
};

// The whole entry point, run by this test program (which carries no package, so the setup
// work finds nothing to extract). A failure after the work loop, outside any window procedure,
// still ends in the report box and exit code 1, and the entry point's package is not left
// pointed at once its reader is gone.
TEST(MainWindow, TheEntryPointReportsAFailureAndLeavesNoPackageBehind) {
  TakeTopLevelFailure();
  MainWindowHooks hooks;
  hooks.unloadWinInet = [] { throw std::runtime_error("unloading failed"); };
  int exitCode = -1;
  std::string boxes;
  {
    // It must run before the entry point is called, because the report box blocks this thread
    // until someone closes it.
    BoxCloser closer;
    exitCode = StubMain(hooks);
    // By now the entry point has returned, so its report box has been closed and the text is
    // complete.
    boxes = closer.Texts();
  }
  EXPECT_EQ(1, exitCode);
  EXPECT_NE(std::string::npos, boxes.find("std::runtime_error")) << boxes;
  EXPECT_NE(std::string::npos, boxes.find("unloading failed")) << boxes;
  EXPECT_FALSE(OwnPackageOpen());
  EXPECT_FALSE(OwnPackage().HasPackage());
  EXPECT_FALSE(PendingTopLevelFailure().raised) << "the entry point took the failure it reported";
}

}  // namespace
