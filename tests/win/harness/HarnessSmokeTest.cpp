// Proves the Wine harness: real windows with common controls, timers, child processes, screenshots.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <set>

#include "tests/support/WinTestSupport.h"

namespace {

constexpr UINT_PTR kTimerId = 1;
// Global because the window procedure and the test both need it; the procedure is given no pointer
// to the test's data.
int g_timerTicks = 0;

LRESULT CALLBACK SmokeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The count comes last in the condition, so other messages do not raise it. The third tick posts
  // the quit message that makes GetMessageA return 0 and ends the test's loop; ticks one and two
  // go on to DefWindowProcA.
  if (message == WM_TIMER && wParam == kTimerId && ++g_timerTicks == 3) {
    ::KillTimer(window, kTimerId);
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

std::string ClassOf(HWND window) {
  char name[64] = {};
  ::GetClassNameA(window, name, sizeof(name));
  return name;
}

TEST(Harness, WindowWithControlsRunsATimerThreeTimesAndEndsItsLoop) {
  // This registers the progress bar's window class. It has to come before the bar is created,
  // which would otherwise fail for an unknown class.
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
  ASSERT_TRUE(::InitCommonControlsEx(&controls));
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = SmokeWindowProc;
  windowClass.hInstance = ::GetModuleHandleA(nullptr);
  // Windows takes a system colour as a class brush only with 1 added, so that colour 0 is not
  // mistaken for no brush.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = "HarnessSmokeWindow";
  ASSERT_NE(0, ::RegisterClassA(&windowClass));

  HWND window = ::CreateWindowExA(0, windowClass.lpszClassName, "Harness smoke", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE,
                                  100, 100, 400, 160, nullptr, nullptr, windowClass.hInstance, nullptr);
  ASSERT_NE(nullptr, window);
  HWND label = ::CreateWindowExA(0, "Static", "Extracting files ...", WS_CHILD | WS_VISIBLE, 10, 10, 360, 20, window,
                                 nullptr, windowClass.hInstance, nullptr);
  HWND progress = ::CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 10, 40, 360, 20, window, nullptr,
                                    windowClass.hInstance, nullptr);
  ASSERT_NE(nullptr, label);
  ASSERT_NE(nullptr, progress);
  EXPECT_EQ("Static", ClassOf(label));
  EXPECT_EQ("msctls_progress32", ClassOf(progress));
  ::SendMessageA(progress, PBM_SETPOS, 60, 0);

  // The screenshot must show the window, not a blank screen.
  const testsupport::Capture capture = testsupport::CaptureScreen(window);
  ASSERT_GT(capture.width, 0);
  std::set<std::uint32_t> colours;
  // Three bytes make one pixel, and the i + 2 bound keeps the reads inside the buffer. Each pixel
  // becomes one number, so the set counts distinct colours; a blank screen would give just one.
  for (std::size_t i = 0; i + 2 < capture.rgb.size(); i += 3)
    colours.insert(capture.rgb[i] << 16 | capture.rgb[i + 1] << 8 | capture.rgb[i + 2]);
  EXPECT_GE(colours.size(), 3u) << "the capture looks blank";
  EXPECT_FALSE(testsupport::SaveScreenshot(window, "harness_smoke_window").empty());

  ASSERT_NE(0u, ::SetTimer(window, kTimerId, 100, nullptr));
  const ULONGLONG started = ::GetTickCount64();
  MSG message;
  while (::GetMessageA(&message, nullptr, 0, 0) > 0) ::DispatchMessageA(&message);
  EXPECT_EQ(3, g_timerTicks);
  // Three ticks of 100 ms take about 300 ms. The limit of 250 leaves room for the coarse tick
  // count and for the clock being read after the timer was set.
  EXPECT_GE(::GetTickCount64() - started, 250u);
  ::DestroyWindow(window);
}

TEST(Harness, StartsASecondProcessAndReadsItsExitCode) {
  const std::string child = testsupport::ThisProgramFolder() + "test_child.exe";
  // The path is quoted because the folder may contain spaces. The child sleeps 100 ms and then
  // returns 42, far inside the limit of 30000 ms.
  const testsupport::ProcessOutcome outcome = testsupport::RunProcess("\"" + child + "\" /s 100 /ec 42", 30000);
  ASSERT_TRUE(outcome.started) << child;
  ASSERT_TRUE(outcome.finished);
  EXPECT_EQ(42u, outcome.exitCode);
}

TEST(Harness, TerminatesAChildThatOutlivesItsTimeout) {
  const std::string child = testsupport::ThisProgramFolder() + "test_child.exe";
  // The child would sleep for a minute but gets 300 ms. Checking started first tells a child that
  // was cut off from one that never ran.
  const testsupport::ProcessOutcome outcome = testsupport::RunProcess("\"" + child + "\" /s 60000", 300);
  ASSERT_TRUE(outcome.started);
  EXPECT_FALSE(outcome.finished);
}

}  // namespace
