// The box's window under Wine: its owner, class, text control, geometry and painting.
#include <windows.h>
#include <richedit.h>

#include <gtest/gtest.h>

#include <atomic>

#include "stub/ui/KMsgBox.h"
#include "stub/ui/MsgBoxLayout.h"
#include "stub/ui/MsgBoxSeams.h"
#include "stub/ui/RichEditLibrary.h"
#include "tests/support/WinTestSupport.h"
#include "tests/win/ui/BoxDriver.h"

namespace {

using boxtest::BoxDriver;
using boxtest::PostKey;

// Looks the class up under this program's module handle, the one that the box's class is expected
// to be registered with.
bool BoxClassExists() {
  WNDCLASSA info = {};
  return ::GetClassInfoA(::GetModuleHandleA(nullptr), "KMsgBox", &info) != FALSE;
}

// A visible, active window of the test thread that a box can take as its owner. It must be created
// on the thread that calls MsgBox, since the active window is kept per thread. The destructor
// destroys the window first, because a class cannot be unregistered while a window of it exists.
class OwnerWindow {
 public:
  OwnerWindow() {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = ::DefWindowProcA;
    windowClass.hInstance = ::GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "UiTestOwner";
    ::RegisterClassA(&windowClass);
    window_ = ::CreateWindowExA(0, "UiTestOwner", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 200, nullptr,
                                nullptr, windowClass.hInstance, nullptr);
    ::SetForegroundWindow(window_);
    ::SetActiveWindow(window_);
    // Lets the messages caused by showing and activating the window run before a test looks at the
    // active window.
    testsupport::PumpMessagesFor(100);
  }
  ~OwnerWindow() {
    ::DestroyWindow(window_);
    ::UnregisterClassA("UiTestOwner", ::GetModuleHandleA(nullptr));
  }
  HWND get() const { return window_; }

 private:
  HWND window_ = nullptr;
};

RECT ScreenRectOf(HWND window) {
  RECT rect = {};
  ::GetWindowRect(window, &rect);
  return rect;
}

// Left and top of a client rectangle are 0, so right and bottom serve as its width and height.
RECT ClientRectOf(HWND window) {
  RECT rect = {};
  ::GetClientRect(window, &rect);
  return rect;
}

TEST(BoxWindow, OwnerIsDisabledWhileTheBoxIsUpAndActiveAfterwards) {
  OwnerWindow owner;
  ASSERT_NE(nullptr, owner.get());
  ASSERT_EQ(owner.get(), ::GetActiveWindow());
  // Starts as true, so the later check for false also fails if the script never ran.
  std::atomic<bool> ownerEnabledDuringBox{true};
  std::atomic<HWND> boxOwner{nullptr};
  BoxDriver driver([&](HWND box) {
    ownerEnabledDuringBox = ::IsWindowEnabled(owner.get()) != FALSE;
    boxOwner = ::GetWindow(box, GW_OWNER);
    PostKey(box, WM_KEYDOWN, VK_ESCAPE);
  });
  EXPECT_EQ(0, MsgBox(1, "The owner waits.", "Owner", "", 0, MB_OK, 0));
  // The script writes to locals of this test by reference; joining first makes its results
  // complete before they are read.
  driver.Join();
  EXPECT_FALSE(ownerEnabledDuringBox);
  EXPECT_EQ(owner.get(), boxOwner.load());
  EXPECT_TRUE(::IsWindowEnabled(owner.get()));
  EXPECT_EQ(owner.get(), ::GetActiveWindow());
}

// Passes a window handle in the parameter that elsewhere takes the small mode numbers 0, 1 and 2.
TEST(BoxWindow, ExplicitOwnerHandleOwnsTheBox) {
  OwnerWindow owner;
  std::atomic<HWND> boxOwner{nullptr};
  BoxDriver driver([&](HWND box) {
    boxOwner = ::GetWindow(box, GW_OWNER);
    PostKey(box, WM_KEYDOWN, VK_ESCAPE);
  });
  MsgBox(reinterpret_cast<MsgBoxOwner>(owner.get()), "Owned.", "Owner", "", 0, MB_OK, 0);
  driver.Join();
  EXPECT_EQ(owner.get(), boxOwner.load());
}

// The second round shows that the class can be registered again after the first box removed it.
// The flag is declared inside the loop, so a result of round 0 cannot satisfy round 1.
TEST(BoxWindow, ClassExistsOnlyWhileABoxIsOpenAndASecondBoxWorks) {
  EXPECT_FALSE(BoxClassExists());
  for (int round = 0; round < 2; ++round) {
    std::atomic<bool> classDuringBox{false};
    BoxDriver driver([&](HWND box) {
      classDuringBox = BoxClassExists();
      PostKey(box, WM_KEYDOWN, 'N');
    });
    EXPECT_EQ(IDNO, MsgBox(1, "Round " + std::to_string(round), "Again", "", 0, MB_YESNO, 0)) << round;
    driver.Join();
    EXPECT_TRUE(classDuringBox) << round;
    EXPECT_FALSE(BoxClassExists()) << round;
  }
}

TEST(BoxWindow, ModeZeroShowsTheBoldHeadingInARichEditControl) {
  // A failed ASSERT in the script leaves only the script, not the test. This flag is set after the
  // last check and so shows that the script got through.
  std::atomic<bool> checked{false};
  BoxDriver driver([&](HWND box) {
    EXPECT_EQ("Error", boxtest::WindowText(box));
    HWND text = boxtest::TextControlOf(box);
    ASSERT_NE(nullptr, text);
    EXPECT_EQ("RICHEDIT", boxtest::ClassNameOf(text));
    EXPECT_EQ("ERROR\r\n\r\nThe disk is full.\r\n", boxtest::WindowText(text));
    // Selects a range and reads its character format. The mask bit says that boldness is the same
    // over the whole selection and the effect bit that it is on, so a partly bold range gives
    // false. The structures are passed by pointer, which works because the driver thread is in the
    // same process as the control.
    auto boldAt = [text](LONG start, LONG end) {
      CHARRANGE range = {start, end};
      ::SendMessageA(text, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
      CHARFORMATA format = {};
      format.cbSize = sizeof(format);
      ::SendMessageA(text, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
      return (format.dwMask & CFM_BOLD) && (format.dwEffects & CFE_BOLD);
    };
    EXPECT_TRUE(boldAt(0, 5));
    // ERROR takes 5 characters and each of the two line breaks 2, so the message starts at 9 and
    // this range covers its first word and the space.
    EXPECT_FALSE(boldAt(9, 13));
    const LONG_PTR style = ::GetWindowLongPtrA(text, GWL_STYLE);
    EXPECT_TRUE(style & ES_READONLY);
    EXPECT_TRUE(style & ES_MULTILINE);
    checked = true;
    PostKey(box, WM_KEYDOWN, VK_RETURN);
  });
  ErrorBox(0, "The disk is full.");
  driver.Join();
  EXPECT_TRUE(checked);
}

// The command is sent rather than posted, so it has been handled when the call returns; the pause
// then leaves time for a close that was only queued. The box must still be there to take the Y
// key.
TEST(BoxWindow, ModeTwoGreysTheCloseCommandAndIgnoresIt) {
  BoxDriver driver([](HWND box) {
    HMENU menu = ::GetSystemMenu(box, FALSE);
    EXPECT_TRUE(::GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED);
    ::SendMessageA(box, WM_SYSCOMMAND, SC_CLOSE, 0);
    ::Sleep(200);
    EXPECT_TRUE(::IsWindow(box)) << "the greyed Close command closed the box";
    PostKey(box, WM_KEYDOWN, 'Y');
  });
  EXPECT_EQ(IDYES, MsgBox(2, "Only a button answers.", "Mode 2", "", 0, MB_YESNO, 0));
}

TEST(BoxWindow, EnabledCloseCommandClosesWithoutAButton) {
  BoxDriver driver([](HWND box) {
    EXPECT_FALSE(::GetMenuState(::GetSystemMenu(box, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED);
    ::PostMessageA(box, WM_SYSCOMMAND, SC_CLOSE, 0);
  });
  EXPECT_EQ(0, MsgBox(1, "Closed by its Close command.", "Mode 1", "", 0, MB_YESNO, 0));
}

// Code page 1200 asks for UTF-16, which keeps the system's ANSI code page out of the comparison.
// The size is given in bytes: 512 here, room for 255 characters and the terminator.
std::wstring UnicodeTextOf(HWND control) {
  wchar_t buffer[256] = {};
  GETTEXTEX how = {};
  how.cb = sizeof(buffer);
  how.flags = GT_DEFAULT;
  how.codepage = 1200;
  ::SendMessageW(control, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&how), reinterpret_cast<LPARAM>(buffer));
  return buffer;
}

// Charset 177 is Hebrew. In Windows-1255 its letters from 0xE0 on map to U+05D0 on, so byte 0xF9
// becomes U+05E9 and the title's 0xE0 becomes U+05D0.
TEST(BoxWindow, HebrewCharsetReadsRightToLeftInItsOwnCodePage) {
  std::atomic<bool> checked{false};
  BoxDriver driver([&](HWND box) {
    HWND text = boxtest::TextControlOf(box);
    ASSERT_NE(nullptr, text);
    EXPECT_TRUE(::GetWindowLongPtrA(text, GWL_STYLE) & ES_RIGHT);
    EXPECT_TRUE(::GetWindowLongPtrA(text, GWL_EXSTYLE) & WS_EX_RTLREADING);
    // The bytes are Windows-1255 whatever the system's code page is.
    EXPECT_EQ(std::wstring(L"\x05E9\x05DC\x05D5\x05DD"), UnicodeTextOf(text));
    wchar_t title[16] = {};
    ::GetWindowTextW(box, title, 16);
    EXPECT_EQ(std::wstring(L"\x05D0"), title);
    checked = true;
    PostKey(box, WM_KEYDOWN, VK_ESCAPE);
  });
  MsgBox(1, "\xF9\xEC\xE5\xED", "\xE0", "", 177, MB_OK, 0);
  driver.Join();
  EXPECT_TRUE(checked);
}

TEST(BoxWindow, AnswersQueryCancelAutoPlayWithOne) {
  // Registering the same name gives every caller the same message number, so the test and the box
  // agree on it without sharing a constant.
  const UINT queryCancelAutoPlay = ::RegisterWindowMessageA("QueryCancelAutoPlay");
  std::atomic<LRESULT> answer{0};
  BoxDriver driver([&](HWND box) {
    answer = ::SendMessageA(box, queryCancelAutoPlay, 0, 0);
    PostKey(box, WM_KEYDOWN, VK_ESCAPE);
  });
  MsgBox(1, "Insert the next disk.", "Disk", "", 0, MB_OKCANCEL, 0);
  driver.Join();
  EXPECT_EQ(1, answer.load());
}

// Expected positions are derived from the measured text control and client area instead of fixed
// coordinates, so they hold for different fonts and frame widths.
TEST(BoxWindow, GeometryFollowsTheTextControl) {
  BoxDriver driver([](HWND box) {
    HWND text = boxtest::TextControlOf(box);
    ASSERT_NE(nullptr, text);
    const RECT textRect = ScreenRectOf(text);
    const kmsgbox::Size control{textRect.right - textRect.left, 0};
    const RECT boxRect = ScreenRectOf(box);
    const RECT client = ClientRectOf(box);
    const int boxWidth = boxRect.right - boxRect.left;
    // This text is wider than 200 pixels: the box is the text control, the 54-pixel icon
    // column, 32 pixels on either side and a sizing frame's width on either side (the box's
    // own frame is thinner, so its client area comes out a little wider than that sum).
    ASSERT_GE(control.cx, 200);
    // With a control 240 pixels wide and a sizing frame of 4, this is 240 + 54 + 64 + 8 = 366.
    EXPECT_EQ(control.cx + 54 + 2 * 32 + 2 * ::GetSystemMetrics(SM_CXFRAME), boxWidth);

    RECT work = {};
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(work.left + (work.right - work.left - boxWidth) / 2, boxRect.left);

    POINT textOrigin = {textRect.left, textRect.top};
    ::ScreenToClient(box, &textOrigin);
    // The text is centred in what remains to the right of the icon column: with a client width of
    // 360 and a control of 240, (360 - 54 - 240) / 2 + 54 = 87.
    EXPECT_EQ((client.right - 54 - control.cx) / 2 + 54, textOrigin.x);
    EXPECT_EQ(client.bottom - 39, textOrigin.y + (textRect.bottom - textRect.top));

    const std::vector<HWND> buttons = boxtest::ButtonsOf(box);
    ASSERT_EQ(3u, buttons.size());
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      const RECT r = ScreenRectOf(buttons[i]);
      POINT origin = {r.left, r.top};
      ::ScreenToClient(box, &origin);
      // The row is built from the right: the left edges lie 220, 150 and 80 pixels before the
      // client's right edge. At 70 pixels each the buttons touch, and 10 pixels stay free after
      // the last.
      EXPECT_EQ(client.right - 80 - 70 * static_cast<int>(2 - i), origin.x) << i;
      EXPECT_EQ(client.bottom - 29, origin.y) << i;
      EXPECT_EQ(70, r.right - r.left);
      EXPECT_EQ(23, r.bottom - r.top);
    }
    EXPECT_EQ("&Abort", boxtest::WindowText(buttons[0]));
    EXPECT_EQ("&Ignore", boxtest::WindowText(buttons[2]));
    PostKey(box, WM_KEYDOWN, VK_ESCAPE);
  });
  MsgBox(1, "A line of medium length that is measured.<P>And a second one.", "Geometry", "", 0,
         MB_ABORTRETRYIGNORE | MB_ICONEXCLAMATION, 0);
}

TEST(BoxWindow, DeveloperQuestionIsMovedAsideInDeveloperMode) {
  kmsgbox::SetDeveloperModeQuery([] { return true; });
  std::atomic<LONG> left{0};
  std::atomic<LONG> width{0};
  BoxDriver driver([&](HWND box) {
    const RECT rect = ScreenRectOf(box);
    left = rect.left;
    width = rect.right - rect.left;
    PostKey(box, WM_KEYDOWN, 'N');
  });
  MsgBox(1, "Do you want to store the new Entry in the list?", "Developer", "", 0, MB_YESNO, 0);
  driver.Join();
  // The query outlives the box, so it is taken back here; otherwise later tests would run in
  // developer mode as well.
  kmsgbox::SetDeveloperModeQuery(nullptr);
  RECT work = {};
  ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  // The expected place is the usual centred one, moved 150 pixels to the right.
  EXPECT_EQ(work.left + (work.right - work.left - width) / 2 + 150, left.load());
}

TEST(BoxWindow, PaintsTheStripTheLinesAndTheIcon) {
  std::atomic<bool> captured{false};
  BoxDriver driver([&](HWND box) {
    const testsupport::Capture capture = testsupport::CaptureScreen(box);
    ASSERT_GT(capture.width, 0);
    POINT origin = {0, 0};
    ::ClientToScreen(box, &origin);
    const RECT frame = ScreenRectOf(box);
    // The capture starts at the window's outer corner, while the checks use client coordinates.
    // These offsets, the frame's width and the title's height, convert one into the other.
    const int dx = origin.x - frame.left;
    const int dy = origin.y - frame.top;
    auto pixel = [&](int x, int y) {
      // The capture is stored row by row with three bytes per pixel, in the order red, green,
      // blue.
      const std::size_t at = (static_cast<std::size_t>(y + dy) * capture.width + (x + dx)) * 3;
      return RGB(capture.rgb[at], capture.rgb[at + 1], capture.rgb[at + 2]);
    };
    const RECT client = ClientRectOf(box);
    // The samples at x 50 and x 60 lie on either side of the strip's right edge. Towards the
    // bottom, row -38 is still strip, -37 the dark line, -36 the white line, and below that is the
    // button area.
    EXPECT_EQ(RGB(0, 78, 152), pixel(2, 2));
    EXPECT_EQ(RGB(0, 78, 152), pixel(50, client.bottom - 38));
    EXPECT_EQ(::GetSysColor(COLOR_WINDOW), pixel(60, 2));
    EXPECT_EQ(::GetSysColor(COLOR_3DDKSHADOW), pixel(5, client.bottom - 37));
    EXPECT_EQ(RGB(255, 255, 255), pixel(5, client.bottom - 36));
    EXPECT_EQ(::GetSysColor(COLOR_BTNFACE), pixel(5, client.bottom - 2));
    int iconPixels = 0;  // the stop sign is red, nothing like the strip
    // The icon is 32 pixels square and centred in the 54-pixel column, so it starts at (54 - 32) /
    // 2 = 11.
    for (int y = 20; y < 52; ++y)
      for (int x = 11; x < 43; ++x) iconPixels += pixel(x, y) != RGB(0, 78, 152);
    EXPECT_GT(iconPixels, 100);
    captured = true;
    PostKey(box, WM_KEYDOWN, VK_ESCAPE);
  });
  MsgBox(1, "Painted.", "Paint", "", 0, MB_OK | MB_ICONHAND, 0);
  driver.Join();
  EXPECT_TRUE(captured);
}

// Global because a timer callback gets no pointer to the test's data, and atomic because the
// driver thread reads it while the test thread counts.
std::atomic<int> g_threadTimerTicks{0};

void CALLBACK CountThreadTimerTick(HWND, UINT, UINT_PTR, DWORD) { ++g_threadTimerTicks; }

TEST(BoxLoop, OtherWindowsOfTheThreadKeepRunningWhileTheBoxIsUp) {
  g_threadTimerTicks = 0;
  // A timer without a window has its callback run when the thread's message loop dispatches
  // WM_TIMER. It ticks during the box only if the box's loop dispatches messages that are not its
  // own.
  const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, CountThreadTimerTick);
  ASSERT_NE(0u, timer);
  BoxDriver driver([](HWND box) {
    // Five ticks need about 250 ms. After the deadline the box is closed all the same, and the
    // count below reports the failure.
    const ULONGLONG deadline = ::GetTickCount64() + 10000;
    while (g_threadTimerTicks.load() < 5 && ::GetTickCount64() < deadline) ::Sleep(20);
    PostKey(box, WM_KEYDOWN, VK_ESCAPE);
  });
  MsgBox(1, "Timers of the thread go on.", "Loop", "", 0, MB_OK, 0);
  driver.Join();
  ::KillTimer(nullptr, timer);
  EXPECT_GE(g_threadTimerTicks.load(), 5);
}

TEST(BoxLoop, QuitRequestClosesTheBoxAndIsPostedAgain) {
  // PostQuitMessage would reach only the calling thread's queue, so WM_QUIT is posted to the
  // thread that owns the box.
  BoxDriver driver([](HWND box) { ::PostThreadMessageA(::GetWindowThreadProcessId(box, nullptr), WM_QUIT, 17, 0); });
  EXPECT_EQ(0, MsgBox(1, "The program is asked to end.", "Quit", "", 0, MB_YESNO, 0));
  driver.Join();
  MSG message = {};
  // The quit message must be back in the queue with its exit code for an outer loop to see.
  // Removing it here also keeps it from closing the box of the next test.
  ASSERT_TRUE(::PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(17u, message.wParam);
  EXPECT_FALSE(BoxClassExists());
}

TEST(RichEdit, LibraryComesFromTheSystemFolder) {
  char folder[MAX_PATH] = {};
  ASSERT_NE(0u, ::GetSystemDirectoryA(folder, MAX_PATH));
  const std::string expected = std::string(folder) + "\\RICHED32.DLL";
  EXPECT_EQ(expected, kmsgbox::RichEditLibraryPath());
  BoxDriver driver([](HWND box) { PostKey(box, WM_KEYDOWN, VK_ESCAPE); });
  MsgBox(1, "Loads Rich Edit.", "Rich Edit", "", 0, MB_OK, 0);
  driver.Join();
  // Loaded once and kept after the box is gone.
  HMODULE loaded = ::GetModuleHandleA("RICHED32.DLL");
  ASSERT_NE(nullptr, loaded);
  char path[MAX_PATH] = {};
  ::GetModuleFileNameA(loaded, path, MAX_PATH);
  // Compared without regard to case, since the path the loader reports may be spelled differently
  // from the expected one.
  EXPECT_EQ(0, ::lstrcmpiA(expected.c_str(), path)) << path;
}

}  // namespace
