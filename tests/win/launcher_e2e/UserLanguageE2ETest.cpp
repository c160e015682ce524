// The stub shows the language block of the user's locale. Wine takes a process's locale from
// its LANG and LC_ALL, and a child inherits them, so ctest runs this program once per locale
// (win.launcher_language_<locale>), each with the test of that locale only; the stubs it starts
// run in the same locale.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/WinTestSupport.h"
#include "tests/win/launcher_e2e/HandPackage.h"
#include "tests/win/launcher_e2e/StubRunner.h"

using namespace e2e;

namespace {

constexpr DWORD kRunTimeoutMs = 120000;

int PrimaryLanguageOfThisProcess() { return static_cast<int>(::GetThreadLocale() & 0x3FF); }

std::wstring WideWindowText(HWND window) {
  wchar_t text[1024] = {};
  const LRESULT length = ::SendMessageW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
  return std::wstring(text, static_cast<std::size_t>(length > 0 ? length : 0));
}

RECT ClientRectOf(HWND child) {
  RECT rect;
  ::GetWindowRect(child, &rect);
  ::MapWindowPoints(nullptr, ::GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// What the progress window of a running stub shows.
struct Seen {
  bool windowFound = false;
  std::wstring title;
  std::wstring status;
  int statusLeft = -1;
  int activityBarLeft = -1;
  bool rightToLeftReading = false;
  LONG_PTR statusAlignment = -1;
  DWORD exitCode = 255;
};

// Runs the package with the demo engine keeping its dialog open for a while, and reads the
// stub's window as soon as it shows.
Seen RunAndLook(const std::string& testName, const std::string& package, const std::string& screenshot) {
  Seen seen;
  StubRun run(testName);
  const std::string exe = run.Place("Setup.exe", package);
  if (!run.Start(exe, "/DialogMs=3000 /EngineReport=" + run.PathOf("report.txt"))) return seen;
  HWND main = run.WaitForWindow(exe, 30000);
  HWND status = main ? ::FindWindowExA(main, nullptr, "Static", nullptr) : nullptr;
  HWND mainBar = main ? ::FindWindowExA(main, nullptr, PROGRESS_CLASSA, nullptr) : nullptr;
  HWND activityBar = main ? ::FindWindowExA(main, mainBar, PROGRESS_CLASSA, nullptr) : nullptr;
  if (status && activityBar) {
    seen.windowFound = true;
    seen.title = WideWindowText(main);
    seen.status = WideWindowText(status);
    seen.statusLeft = ClientRectOf(status).left;
    seen.activityBarLeft = ClientRectOf(activityBar).left;
    seen.rightToLeftReading = (::GetWindowLongPtrA(status, GWL_EXSTYLE) & WS_EX_RTLREADING) != 0;
    seen.statusAlignment = ::GetWindowLongPtrA(status, GWL_STYLE) & SS_TYPEMASK;
    testsupport::SaveScreenshot(main, screenshot);
  }
  if (run.WaitForExit(kRunTimeoutMs)) seen.exitCode = run.ExitCode();
  return seen;
}

std::string DemoPackage() { return handpack::ReadFile(DEMO_PACKAGE); }

// An English and a Hebrew block; the Hebrew texts in code page 1255, its character set 177.
std::string EnglishAndHebrewPackage() {
  handpack::Package package;
  package.image = StubImage();
  package.flags = 8;  // ShowActivityBar
  package.languages = {{"English", {{"s0", "Demo Setup"}, {"s1", "Extracting Files..."}}},
                       {"Hebrew",
                        {{"Charset", "177"},
                         {"s0", "\xE4\xFA\xF7\xF0\xE4"},
                         {"s1", "\xEE\xE7\xEC\xF5 \xF7\xE1\xF6\xE9\xED..."}}}};
  package.blocks = {{"Engine.exe*", EngineImage(), 0}};
  return handpack::Build(package);
}

void ExpectLeftToRight(const Seen& seen) {
  EXPECT_EQ(70, seen.statusLeft);
  EXPECT_EQ(416, seen.activityBarLeft);
  EXPECT_FALSE(seen.rightToLeftReading);
  EXPECT_EQ(SS_LEFT, seen.statusAlignment);
}

TEST(UserLanguage, AGermanUserSeesTheGermanTextsOfTheDemoPackage) {
  ASSERT_EQ(LANG_GERMAN, PrimaryLanguageOfThisProcess()) << "ctest runs this test with LANG=de_DE.UTF-8";
  const Seen seen = RunAndLook("language_de", DemoPackage(), "launcher_language_german");
  ASSERT_TRUE(seen.windowFound);
  EXPECT_EQ(L"Kavro Demo-Installation", seen.title);
  EXPECT_EQ(L"Dateien werden entpackt...", seen.status);
  ExpectLeftToRight(seen);
  EXPECT_EQ(0u, seen.exitCode);
}

TEST(UserLanguage, AHebrewUserGetsTheHebrewBlockLaidOutRightToLeft) {
  ASSERT_EQ(LANG_HEBREW, PrimaryLanguageOfThisProcess()) << "ctest runs this test with LANG=he_IL.UTF-8";
  const Seen seen = RunAndLook("language_he", EnglishAndHebrewPackage(), "launcher_language_hebrew");
  ASSERT_TRUE(seen.windowFound);
  EXPECT_EQ(L"\u05D4\u05EA\u05E7\u05E0\u05D4", seen.title);
  EXPECT_EQ(L"\u05DE\u05D7\u05DC\u05E5 \u05E7\u05D1\u05E6\u05D9\u05DD...", seen.status);
  EXPECT_EQ(122, seen.statusLeft);
  EXPECT_EQ(70, seen.activityBarLeft);
  EXPECT_TRUE(seen.rightToLeftReading);
  EXPECT_EQ(SS_RIGHT, seen.statusAlignment);
  EXPECT_EQ(0u, seen.exitCode);
}

// A language that the package does not carry: English, out of two or more blocks.
TEST(UserLanguage, AFrenchUserGetsTheEnglishBlock) {
  ASSERT_EQ(LANG_FRENCH, PrimaryLanguageOfThisProcess()) << "ctest runs this test with LANG=fr_FR.UTF-8";
  const Seen demo = RunAndLook("language_fr", DemoPackage(), "launcher_language_french");
  ASSERT_TRUE(demo.windowFound);
  EXPECT_EQ(L"Kavro Demo Setup", demo.title);
  EXPECT_EQ(L"Extracting the demo files...", demo.status);
  const Seen hebrew = RunAndLook("language_fr_he", EnglishAndHebrewPackage(), "launcher_language_french_rtl");
  ASSERT_TRUE(hebrew.windowFound);
  EXPECT_EQ(L"Demo Setup", hebrew.title);
  ExpectLeftToRight(hebrew);
}

}  // namespace
