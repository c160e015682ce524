// Boxes a person looks at: each test saves a PNG under the build tree's screenshots
// folder and checks that the whole text is visible inside its control.
#include <windows.h>
#include <richedit.h>

#include <gtest/gtest.h>

#include <atomic>

#include "stub/ui/KMsgBox.h"
#include "tests/support/WinTestSupport.h"
#include "tests/win/ui/BoxDriver.h"

namespace {

using boxtest::BoxDriver;
using boxtest::PostKey;

struct Shot {
  std::atomic<bool> saved{false};
  std::atomic<bool> textFits{false};
  std::atomic<int> lines{0};
};

// The last character's line lies inside the text control: nothing is cut off below.
bool LastCharacterVisible(HWND text) {
  const int length = ::GetWindowTextLengthA(text);
  if (length <= 0) return true;
  POINTL position = {};
  ::SendMessageA(text, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&position), length - 1);
  RECT client = {};
  ::GetClientRect(text, &client);
  return position.y >= 0 && position.y < client.bottom && position.x < client.right;
}

BoxDriver Photograph(const std::string& name, Shot& shot, WPARAM closingKey = VK_ESCAPE) {
  return BoxDriver([name, &shot, closingKey](HWND box) {
    ASSERT_NE(nullptr, box);
    HWND text = boxtest::TextControlOf(box);
    shot.textFits = text && LastCharacterVisible(text);
    shot.lines = text ? static_cast<int>(::SendMessageA(text, EM_GETLINECOUNT, 0, 0)) : 0;
    shot.saved = !testsupport::SaveScreenshot(box, name).empty();
    PostKey(box, WM_KEYDOWN, closingKey);
  });
}

class Screenshot : public testing::Test {
 protected:
  void TearDown() override { SetMsgBoxFont("Tahoma", 8, DEFAULT_CHARSET); }
};

TEST_F(Screenshot, ErrorBoxInModeZero) {
  Shot shot;
  {
    BoxDriver driver = Photograph("msgbox_error_mode0", shot, VK_RETURN);
    ErrorBox(0, "The file <B>Engine.exe</B> could not be extracted.<P>Check the free space on drive C:.");
  }
  EXPECT_TRUE(shot.saved);
  EXPECT_TRUE(shot.textFits);
  EXPECT_EQ(5, shot.lines.load());  // heading, empty line, two lines of text, final break
}

TEST_F(Screenshot, YesNoWithABoldWordAndATab) {
  Shot shot;
  {
    BoxDriver driver = Photograph("msgbox_yesno_bold_tab", shot, 'N');
    EXPECT_FALSE(ConfirmBox(1, "Do you want to <b>replace</b> the installed version?<P>Installed:<T>2.4.1<P>New:<T><T>2.5.0"));
  }
  EXPECT_TRUE(shot.saved);
  EXPECT_TRUE(shot.textFits);
  EXPECT_EQ(3, shot.lines.load());
}

TEST_F(Screenshot, GermanCaptionList) {
  Shot shot;
  {
    BoxDriver driver = Photograph("msgbox_german_captions", shot, 'W');
    EXPECT_EQ(IDRETRY, MsgBox(0,
                              "Die Datei konnte nicht gelesen werden.<P>Bitte legen Sie die n\xE4"
                              "chste Diskette ein.",
                              "Fehler", "|&OK|&Abbrechen|&Ja|&Nein|&Abbrechen|&Wiederholen|&Ignorieren|", 0,
                              MB_ABORTRETRYIGNORE | MB_ICONEXCLAMATION, 0));
  }
  EXPECT_TRUE(shot.saved);
  EXPECT_TRUE(shot.textFits);
}

TEST_F(Screenshot, HebrewRightToLeft) {
  SetMsgBoxFont("Tahoma", 8, 177);
  Shot shot;
  {
    BoxDriver driver = Photograph("msgbox_hebrew_rtl", shot);
    // "Installation failed." and "Try again?" in Windows-1255.
    AttentionBox(0, "\xE4\xFA\xF7\xF0\xE4 \xF0\xEB\xF9\xEC\xE4.<P>\xF0\xF1\xE4 \xF9\xE5\xE1?", "\xF9\xE2\xE9\xE0\xE4",
                 "", 177);
  }
  EXPECT_TRUE(shot.saved);
  EXPECT_TRUE(shot.textFits);
}

TEST_F(Screenshot, LongTextWraps) {
  Shot shot;
  {
    BoxDriver driver = Photograph("msgbox_long_wrapping", shot);
    std::string text = "The setup program could not connect to the update server.";
    for (int i = 0; i < 3; ++i)
      text +=
          " Please make sure that this computer is connected to the network and that no firewall blocks the "
          "connection, then start the setup program again.";
    text += "<P><P>Press <B>Retry</B> to try again or <B>Cancel</B> to end the setup.";
    MsgBox(0, text, "Attention", "", 0, MB_RETRYCANCEL | MB_ICONEXCLAMATION, 0);
  }
  EXPECT_TRUE(shot.saved);
  EXPECT_TRUE(shot.textFits);
  EXPECT_GE(shot.lines.load(), 7);
}

TEST_F(Screenshot, BoldLineIsWidenedUntilItFitsOnOneLine) {
  // Measured in the regular face, a bold line is too narrow for itself; without the
  // widening it would wrap into a second line that the control has no room for.
  Shot shot;
  {
    BoxDriver driver = Photograph("msgbox_bold_fitting", shot);
    MsgBox(1, "<B>Setup cannot continue because the package is damaged</B>", "Bold", "", 0, MB_OK | MB_ICONHAND, 0);
  }
  EXPECT_TRUE(shot.saved);
  EXPECT_TRUE(shot.textFits);
  EXPECT_EQ(1, shot.lines.load());
}

TEST_F(Screenshot, ProgramIconWithoutIconFlags) {
  Shot shot;
  {
    BoxDriver driver = Photograph("msgbox_main_icon_mode2", shot, VK_RETURN);
    MsgBox(2, "The update was installed.<P>The program starts again now.", "Update", "", 0, MB_OK, 0);
  }
  EXPECT_TRUE(shot.saved);
  EXPECT_TRUE(shot.textFits);
}

}  // namespace
