// RunPackage in-process: the engine's exit code is stored, the result says whether the engine
// removed its atom, and an engine that cannot start leaves exit code 0 and the atom in place;
// shortcuts named by the settings are removed only after a completed run, and only shortcuts.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "stub/package/PackageFile.h"
#include "stub/package/StubSetup.h"
#include "stub/util/Files.h"
#include "stub/util/PrivateFolder.h"
#include "stub/util/UtilsWin.h"
#include "tests/support/WinTestSupport.h"
#include "tests/win/launcher_e2e/HandPackage.h"
#include "tests/win/launcher_e2e/StubRunner.h"

using namespace e2e;

namespace {

class FixedShortcuts : public ShortcutSettings {
 public:
  FixedShortcuts(std::string startUp, std::string check) : startUp_(std::move(startUp)), check_(std::move(check)) {}
  std::string StartUpLink() override { return startUp_; }
  std::string CheckforNewUpdateLink() override { return check_; }
  bool RemoveStartUpShortcut() override { return true; }
  bool RemoveCheckForNewUpdateShortcut() override { return true; }

 private:
  std::string startUp_;
  std::string check_;
};

// The run of the package at packagePath, opened here once as the stub opens its own.
bool RunPackage(const std::string& tempFolder, const std::string& packagePath, const std::string& agentName,
                const std::string& extraArgs, bool foreground, const RunPackageContext& context) {
  const std::unique_ptr<PackageFile> package = PackageFile::Open(packagePath);
  return ::RunPackage(tempFolder, package.get(), agentName, extraArgs, foreground, context);
}

struct RunCase {
  const char* engineArgs;
  bool expectedResult;
  std::uint32_t expectedExitCode;
  bool shortcutRemoved;
};

// A package with the QuickStart flag (bit 6), as the agent runs an update built with
// quick_start, has the same results.
TEST(RunPackage, StoresTheExitCodeAndRemovesShortcutsOnlyAfterACompletedRun) {
  constexpr std::uint8_t kQuickStart = 0x40;
  StubRun run("runpackage");
  handpack::Package package;
  package.image = std::string(1024, '\0');
  package.blocks = {{"Engine.exe*", EngineImage(), 0}};
  const std::string plainPath = run.Place("package.bin", handpack::Build(package));
  package.flags = kQuickStart;
  const std::string quickPath = run.Place("quick.bin", handpack::Build(package));
  const RunCase cases[] = {{"/ExitCode=3010", true, 3010, true}, {"/ExitCode=5 /KeepAtom", false, 5, false}};
  for (const std::string& packagePath : {plainPath, quickPath}) {
    for (const RunCase& c : cases) {
      const std::string startUp = run.Place("start.lnk", "shortcut");
      const std::string notAShortcut = run.Place("settings.txt", "keep me");
      FixedShortcuts shortcuts(startUp, notAShortcut);
      RunPackageContext context;
      context.shortcuts = &shortcuts;
      const FolderClaim folder = ClaimPrivateFolder(run.PathOf("temp"));
      ASSERT_TRUE(folder.ok()) << folder.error;
      const bool completed = RunPackage(folder.path, packagePath, std::string(), c.engineArgs, false, context);
      EXPECT_EQ(c.expectedResult, completed) << packagePath << " " << c.engineArgs;
      EXPECT_EQ(c.expectedExitCode, LastExecutableExitCode()) << packagePath << " " << c.engineArgs;
      EXPECT_EQ(c.shortcutRemoved, !FileExists(startUp)) << packagePath << " " << c.engineArgs;
      EXPECT_TRUE(FileExists(notAShortcut)) << "only a .lnk file is deleted on a setting's word";
      EXPECT_TRUE(RemovePrivateFolder(folder.path));
    }
  }
}

TEST(RunPackage, AnEngineThatCannotStartLeavesExitCodeZeroAndTheAtom) {
  StubRun run("nostart");
  handpack::Package package;
  package.image = std::string(1024, '\0');
  package.blocks = {{"Engine.exe*", "this is not a program", 0}};
  const std::string packagePath = run.Place("package.bin", handpack::Build(package));
  const std::string startUp = run.Place("start.lnk", "shortcut");
  FixedShortcuts shortcuts(startUp, std::string());
  RunPackageContext context;
  context.shortcuts = &shortcuts;
  const FolderClaim folder = ClaimPrivateFolder(run.PathOf("temp"));
  ASSERT_TRUE(folder.ok()) << folder.error;
  EXPECT_FALSE(RunPackage(folder.path, packagePath, std::string(), std::string(), false, context));
  RemovePrivateFolder(folder.path);
  EXPECT_EQ(0u, LastExecutableExitCode());
  EXPECT_TRUE(FileExists(startUp));
  // The stub cleans its own atom up: nothing named after this thread is left behind.
  const std::string atom = "AutoUpdateAtomTokenByKavro_" + std::to_string(::GetCurrentThreadId());
  EXPECT_EQ(0, ::GlobalFindAtomA(atom.c_str()));
}

// An atom of the name left behind by a killed run of an earlier thread with the same id (added
// twice here, so that one deletion would not remove it) must not make a completed run look
// incomplete: the stub removes it before it starts the engine.
TEST(RunPackage, ALeftoverAtomOfTheNameDoesNotHideACompletedRun) {
  StubRun run("leftover_atom");
  handpack::Package package;
  package.image = std::string(1024, '\0');
  package.blocks = {{"Engine.exe*", EngineImage(), 0}};
  const std::string packagePath = run.Place("package.bin", handpack::Build(package));
  const std::string atomName = "AutoUpdateAtomTokenByKavro_" + std::to_string(::GetCurrentThreadId());
  struct AtomCleanup {
    std::string name;
    ~AtomCleanup() {
      for (int i = 0; i < 8; ++i)
        if (const ATOM left = ::GlobalFindAtomA(name.c_str())) ::GlobalDeleteAtom(left);
    }
  } cleanup{atomName};
  ASSERT_NE(0, ::GlobalAddAtomA(atomName.c_str()));
  ASSERT_NE(0, ::GlobalAddAtomA(atomName.c_str()));
  const std::string startUp = run.Place("start.lnk", "shortcut");
  FixedShortcuts shortcuts(startUp, std::string());
  RunPackageContext context;
  context.shortcuts = &shortcuts;
  const FolderClaim folder = ClaimPrivateFolder(run.PathOf("temp"));
  ASSERT_TRUE(folder.ok()) << folder.error;
  EXPECT_TRUE(RunPackage(folder.path, packagePath, std::string(), "/ExitCode=0", false, context));
  RemovePrivateFolder(folder.path);
  EXPECT_FALSE(FileExists(startUp)) << "a completed run removes the shortcut";
  EXPECT_EQ(0, ::GlobalFindAtomA(atomName.c_str()));
}

TEST(RunPackage, SettingsFilesBesideTheStubNameTheShortcuts) {
  // The stub reads [UnInstall] of the ORIGINAL file and [NewSetup] of the INFO file beside it.
  StubRun run("shortcuts");
  handpack::Package package;
  package.image = StubImage();
  package.packageInfo = "|http:|Demo.info|.exe|TOKEN|0|";
  package.blocks = {{"Engine.exe*", EngineImage(), 0}};
  const std::string exe = run.Place("Setup.exe", handpack::Build(package));
  const std::string startUp = run.Place("Startup.lnk", "a");
  const std::string check = run.Place("Check.lnk", "b");
  run.Place("Demo.original", "[UnInstall]\r\nStartUpLink=" + startUp + "\r\nCheckforNewUpdateLink=" + check + "\r\n");
  run.Place("Demo.info", "[NewSetup]\r\nRemoveStartUpShortcut=1\r\nRemoveCheckForNewUpdateShortcut=0\r\n");
  ASSERT_TRUE(run.Start(exe, "/hide"));
  ASSERT_TRUE(run.WaitForExit(90000));
  EXPECT_FALSE(FileExists(startUp));
  EXPECT_TRUE(FileExists(check));
}

}  // namespace
