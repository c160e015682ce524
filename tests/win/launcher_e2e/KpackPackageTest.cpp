// The demo package made by kpack at build time (the demo engine, Selvid.dll, sample files, an
// English and a German language block), run by the real stub under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stub/util/Files.h"
#include "tests/support/WinTestSupport.h"
#include "tests/win/launcher_e2e/HandPackage.h"
#include "tests/win/launcher_e2e/StubRunner.h"

using namespace e2e;

namespace {

// Places the built demo package in a run folder, starts it as a process and lets it go to its end.
// The run is then judged from outside: by the window title and exit code, by the report the engine
// writes and by the files in the target folder. The report path goes in on the command line, and
// the engine folder and thread token read back from the report build the expected command line.
constexpr std::uint32_t kDemoStamp = 1514887773u;  // the manifest's one stamp for every file

TEST(KpackPackage, InstallsTheDemoPayloadThroughTheDemoEngine) {
  StubRun run("kpack");
  const std::string package = handpack::ReadFile(DEMO_PACKAGE);
  ASSERT_FALSE(package.empty()) << DEMO_PACKAGE;
  const std::string exe = run.Place("Setup.exe", package);
  const std::string report = run.PathOf("report.txt");
  const std::string target = run.PathOf("Program\\KavroDemo");
  // Only the parent folder is made here, so KavroDemo with its files has to come from the run.
  ForceFolders(run.PathOf("Program"));
  ASSERT_TRUE(run.Start(exe, "/Target=" + target + " /EngineReport=" + report));
  HWND main = run.WaitForWindow(exe, 30000);
  ASSERT_NE(nullptr, main);
  EXPECT_EQ("Kavro Demo Setup", WindowTextOf(main));
  ASSERT_TRUE(run.WaitForExit(120000));
  EXPECT_EQ(0u, run.ExitCode());

  const EngineReport engine = ReadEngineReport(report);
  ASSERT_TRUE(engine.exists);
  const std::string folder = engine.Get("EngineFolder");
  EXPECT_EQ(folder + "\\Engine.exe /Target=" + target + " /EngineReport=" + report +
                " /Script=engine.script /TH_ID=" + engine.Get("ThreadToken") + " /OriginExe=\"" + exe + "\"",
            engine.Get("CommandLine"));
  std::vector<std::string> names;
  for (const std::string& file : engine.All("File")) {
    // A line reads name|size|stamp: the first bar ends the name and the last one starts the stamp.
    names.push_back(file.substr(0, file.find('|')));
    EXPECT_EQ(std::to_string(kDemoStamp), file.substr(file.rfind('|') + 1)) << file;
  }
  std::sort(names.begin(), names.end());
  // Sorted by byte value, capitals come before small letters, hence Engine.exe ahead of
  // engine.script.
  const std::vector<std::string> expected = {"Engine.exe", "Selvid.dll",  "Trelwyn.dll", "engine.script",
                                             "license.txt", "logo.bmp", "readme.txt", "settings.ini"};
  EXPECT_EQ(expected, names);
  EXPECT_EQ("loaded", engine.Get("Selvid"));
  EXPECT_EQ(9u, engine.All("GetConditionAlias").size());
  EXPECT_EQ(6u, engine.All("GetExecutionAlias").size());
  EXPECT_EQ("1", engine.Get("SetExecution_4"));
  for (const char* name : {"readme.txt", "license.txt", "settings.ini", "logo.bmp", "Selvid.dll"})
    EXPECT_TRUE(FileExists(target + "\\" + name)) << name;
  EXPECT_FALSE(FolderExists(folder));
}

}  // namespace
