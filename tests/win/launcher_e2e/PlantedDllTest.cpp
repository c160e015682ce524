// A DLL planted beside the stub under the name of a library it uses is never loaded.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stub/util/Files.h"
#include "tests/support/WinTestSupport.h"
#include "tests/win/launcher_e2e/HandPackage.h"
#include "tests/win/launcher_e2e/StubRunner.h"

using namespace e2e;

namespace {

handpack::Package TinyPackage() {
  handpack::Package package;
  package.image = StubImage();
  package.blocks = {{"Engine.exe*", EngineImage(), 0}};
  return package;
}

void TakeBox(StubRun& run, const std::string& screenshot) {
  HWND box = run.WaitForWindow("KMsgBox", 30000);
  ASSERT_NE(nullptr, box);
  testsupport::PumpMessagesFor(300);
  testsupport::SaveScreenshot(box, screenshot);
  ClickButton(box, "OK");
}

TEST(Launcher, ThePlantedLibrariesBesideTheStubAreNeverLoaded) {
  StubRun run("planted");
  const std::string exe = run.Place("Setup.exe", handpack::Build(TinyPackage()));
  const std::string planted = handpack::ReadFile(BinFolder() + "planted.dll");
  ASSERT_FALSE(planted.empty());
  // Libraries the stub (or its message box, or its download) loads at run time. "version.dll" is
  // not among them here although the stub loads it from System32 by its full path: Wine's own
  // advapi32 imports it when the process starts, before any code of the program runs; on Windows
  // advapi32 is a KnownDLL whose imports are KnownDLLs.
  const std::vector<std::string> names = {"riched32.dll", "comctl32.dll", "msftedit.dll",
                                          "wininet.dll",  "usp10.dll",    "shfolder.dll"};
  for (const std::string& name : names) run.Place(name, planted);
  // (Wine prefers its own builtin libraries; this test runs with WINEDLLOVERRIDES telling every
  // process to prefer a library file wherever the search finds one, as Windows does.)
  // The control: a program beside the planted files that loads "version.dll" by its bare name,
  // without restricting the search, gets the planted one.
  const std::string probe = run.Place("dll_probe.exe", handpack::ReadFile(BinFolder() + "dll_probe.exe"));
  const testsupport::ProcessOutcome control = testsupport::RunProcess("\"" + probe + "\" riched32.dll", 30000);
  ASSERT_TRUE(control.finished);
  ASSERT_TRUE(FileExists(run.PathOf("riched32.dll.LOADED"))) << "a planted library is not loaded even without protection";
  ::DeleteFileA(run.PathOf("riched32.dll.LOADED").c_str());

  // A run that reads its version resource and shows a box (rich edit) with its progress window.
  ASSERT_TRUE(run.Start(exe, "/SpanDiskFName1=" + run.PathOf("nothere.exe")));
  TakeBox(run, "launcher_planted_dll_box");
  ASSERT_TRUE(run.WaitForExit(30000));
  for (const std::string& name : names) EXPECT_FALSE(FileExists(run.PathOf(name + ".LOADED"))) << name;
}

TEST(Launcher, TheRestrictedSearchNoLongerFindsALibraryBesideTheProgram) {
  StubRun run("search");
  run.Place("app_local.dll", handpack::ReadFile(BinFolder() + "planted.dll"));
  const std::string probe = run.Place("dll_probe.exe", handpack::ReadFile(BinFolder() + "dll_probe.exe"));
  const testsupport::ProcessOutcome open = testsupport::RunProcess("\"" + probe + "\" app_local.dll", 30000);
  ASSERT_TRUE(open.finished);
  EXPECT_EQ(0u, open.exitCode) << "without the restriction the program's folder is searched";
  ASSERT_TRUE(FileExists(run.PathOf("app_local.dll.LOADED")));
  ::DeleteFileA(run.PathOf("app_local.dll.LOADED").c_str());
  const testsupport::ProcessOutcome restricted =
      testsupport::RunProcess("\"" + probe + "\" app_local.dll /restrict", 30000);
  ASSERT_TRUE(restricted.finished);
  EXPECT_EQ(1u, restricted.exitCode);
  EXPECT_FALSE(FileExists(run.PathOf("app_local.dll.LOADED")));
}

}  // namespace
