// Real boxes under Wine, answered by keys and clicks that a second thread posts to them.
#include <windows.h>

#include <gtest/gtest.h>

#include "stub/ui/KMsgBox.h"
#include "tests/win/ui/BoxDriver.h"

namespace {

using boxtest::BoxDriver;
using boxtest::PostKey;

// For WM_KEYDOWN the key is a virtual-key code, so letters are written in upper case; for
// WM_SYSCHAR it is the typed character, hence 'y' and 'j'.
struct Key {
  UINT message;
  WPARAM key;
};

// The name becomes part of the test's name, so it must be unique and hold only letters and digits.
// An expected value of 0 means that the box closed without a button.
struct KeyCase {
  const char* name;
  std::uint32_t flags;
  const char* captions;
  std::vector<Key> keys;
  int expected;
};

// The captions stand in the order OK, Cancel, Yes, No, Abort, Retry, Ignore. In the list with the
// shared letter, entries three and four (Ja, Jein) therefore belong to IDYES and IDNO.
const char kGermanCaptions[] = "|&OK|&Abbrechen|&Ja|&Nein|Ab&brechen|&Wiederholen|&Ignorieren|";
// Yes and No share their access letter: a letter key picks the rightmost, Alt+letter the leftmost.
const char kSharedLetterCaptions[] = "|&OK|&Cancel|&Ja|&Jein|&Abort|&Retry|&Ignore|";

// Enter makes a moved focus visible as a result: two Tabs in a Yes/No box go Yes, No, Yes, so
// Enter gives IDYES. VK_NUMPAD1 has the value 0x61, which is also the character 'a'; a box that
// mixed the two up would choose Abort instead of staying open for the Escape.
const KeyCase kKeyCases[] = {
    {"EscapeClosesWithoutAButton", MB_YESNO, "", {{WM_KEYDOWN, VK_ESCAPE}}, 0},
    {"LetterYChoosesYes", MB_YESNO, "", {{WM_KEYDOWN, 'Y'}}, IDYES},
    {"AltYChoosesYes", MB_YESNO, "", {{WM_SYSCHAR, 'y'}}, IDYES},
    {"LetterNChoosesNo", MB_YESNO, "", {{WM_KEYDOWN, 'N'}}, IDNO},
    {"EnterChoosesTheDefaultButton", MB_YESNO | MB_DEFBUTTON2, "", {{WM_KEYDOWN, VK_RETURN}}, IDNO},
    {"TabMovesToTheNextButton", MB_YESNO, "", {{WM_KEYDOWN, VK_TAB}, {WM_KEYDOWN, VK_RETURN}}, IDNO},
    {"TabWrapsToTheFirstButton",
     MB_YESNO,
     "",
     {{WM_KEYDOWN, VK_TAB}, {WM_KEYDOWN, VK_TAB}, {WM_KEYDOWN, VK_RETURN}},
     IDYES},
    {"LeftWrapsToTheLastButton", MB_YESNOCANCEL, "", {{WM_KEYDOWN, VK_LEFT}, {WM_KEYDOWN, VK_RETURN}}, IDCANCEL},
    {"DownAndRightMoveOn",
     MB_ABORTRETRYIGNORE,
     "",
     {{WM_KEYDOWN, VK_DOWN}, {WM_KEYDOWN, VK_RIGHT}, {WM_KEYDOWN, VK_RETURN}},
     IDIGNORE},
    {"UpMovesBack", MB_RETRYCANCEL | MB_DEFBUTTON2, "", {{WM_KEYDOWN, VK_UP}, {WM_KEYDOWN, VK_RETURN}}, IDRETRY},
    {"DefaultIndexOneWithOneButton", MB_OK | MB_DEFBUTTON2, "", {{WM_KEYDOWN, VK_RETURN}}, IDOK},
    {"LetterKeyRightmostWins", MB_YESNO, kSharedLetterCaptions, {{WM_KEYDOWN, 'J'}}, IDNO},
    {"AltLetterLeftmostWins", MB_YESNO, kSharedLetterCaptions, {{WM_SYSCHAR, 'j'}}, IDYES},
    {"GermanNeinByLetter", MB_YESNO, kGermanCaptions, {{WM_KEYDOWN, 'N'}}, IDNO},
    {"NumericPadKeyChoosesNothing", MB_ABORTRETRYIGNORE, "", {{WM_KEYDOWN, VK_NUMPAD1}, {WM_KEYDOWN, VK_ESCAPE}}, 0},
};

class KeyInput : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyInput, ChoosesTheExpectedResult) {
  const KeyCase& c = GetParam();
  // The driver must exist before MsgBox is called, because that call blocks this thread until the
  // box ends.
  BoxDriver driver([&c](HWND box) {
    ASSERT_NE(nullptr, box) << "no box appeared";
    for (const Key& key : c.keys) {
      PostKey(box, key.message, key.key);
      ::Sleep(50);
    }
  });
  // The icon flag uses other bits than the button set and the default button, so adding it leaves
  // the case unchanged.
  const int result = MsgBox(1, "Choose with the keyboard.", "Keys", c.captions, 0, c.flags | MB_ICONQUESTION, 0);
  driver.Join();
  EXPECT_EQ(c.expected, result);
}

INSTANTIATE_TEST_SUITE_P(Box, KeyInput, testing::ValuesIn(kKeyCases),
                         [](const testing::TestParamInfo<KeyCase>& param) { return std::string(param.param.name); });

TEST(Box, ConfirmBoxReportsFalseOnEscapeAndTrueOnYes) {
  {
    BoxDriver driver([](HWND box) { PostKey(box, WM_KEYDOWN, VK_ESCAPE); });
    EXPECT_FALSE(ConfirmBox(0, "Escape answers no."));
  }
  {
    BoxDriver driver([](HWND box) { PostKey(box, WM_SYSCHAR, 'y'); });
    EXPECT_TRUE(ConfirmBox(0, "Alt+Y answers yes."));
  }
}

TEST(Box, AClickOnAButtonChoosesIt) {
  BoxDriver driver([](HWND box) {
    const std::vector<HWND> buttons = boxtest::ButtonsOf(box);
    // The buttons come left to right, so index 1 is Cancel. The click is posted, so the driver
    // thread does not wait for the box to handle it.
    ASSERT_EQ(2u, buttons.size());
    ::PostMessageA(buttons[1], BM_CLICK, 0, 0);
  });
  EXPECT_FALSE(OkCancelBox(0, "Cancel is clicked."));
}

// No driver runs here, so nothing but the timeout can end the box. The lower limit allows 100 ms
// of timer inaccuracy, the upper one a slow machine.
TEST(Box, TimeoutChoosesTheLeftmostButton) {
  const ULONGLONG started = ::GetTickCount64();
  const int result = MsgBox(1, "Closes by itself.", "Timeout", "", 0, MB_YESNO, 5000);
  const ULONGLONG elapsed = ::GetTickCount64() - started;
  EXPECT_EQ(IDYES, result);
  EXPECT_GE(elapsed, 4900u);
  EXPECT_LT(elapsed, 15000u);
}

}  // namespace
