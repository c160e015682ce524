// The folders of a run, with the real stub.exe: a run extracts only into a folder it made
// itself, whatever was planted under its folder's name beforehand; two copies of one package
// started together never share a folder; only a file the run wrote is started as the engine;
// a volume named on the command line runs only at level 2 and only with the launcher's token.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stub/util/Files.h"
#include "stub/util/UtilsWin.h"
#include "tests/support/DebugViewer.h"
#include "tests/support/WinTestSupport.h"
#include "tests/win/launcher_e2e/HandPackage.h"
#include "tests/win/launcher_e2e/StubRunner.h"

using namespace e2e;

namespace {

constexpr DWORD kRunTimeoutMs = 90000;
constexpr std::uint32_t kStamp = 0x5A4B5A5Du;

handpack::Package SetupPackage() {
  handpack::Package package;
  package.image = StubImage();
  package.blocks = {{"Engine.exe*", EngineImage(), kStamp}, {"readme.txt", "Read me first.\r\n", kStamp}};
  return package;
}

std::vector<std::string> ExpectedFiles() {
  return {"Engine.exe|" + std::to_string(EngineImage().size()) + "|" + std::to_string(kStamp),
          "readme.txt|16|" + std::to_string(kStamp)};
}

std::vector<std::string> SortedFiles(const EngineReport& report) {
  std::vector<std::string> files = report.All("File");
  std::sort(files.begin(), files.end());
  return files;
}

// Waits for the stub's message box, checks it and closes it; "(no box)" when none came.
std::string TakeBox(StubRun& run, const std::string& screenshot) {
  HWND box = run.WaitForWindow("KMsgBox", 30000);
  if (!box || !WaitForBoxFilled(box, 10000)) return "(no box)";
  testsupport::SaveScreenshot(box, screenshot);
  const std::string text = WindowTextOf(box) + "\n" + MessageBoxText(box);
  ClickButton(box, "OK");
  return text;
}

// A file held open as a running program holds its image: it cannot be deleted meanwhile.
class HeldFile {
 public:
  HeldFile(const std::string& path, const std::string& bytes) {
    handpack::WriteFile(path, bytes);
    file_.reset(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr));
  }
  bool held() const { return static_cast<bool>(file_); }
  void Release() { file_.reset(); }

 private:
  win::FileHandle file_;
};

TEST(RunFolders, APlantedFolderWithAnEngineInUseIsNeverExtractedInto) {
  testsupport::DebugViewer viewer;
  StubRun run("planted");
  const std::string exe = run.Place("Setup.exe", handpack::Build(SetupPackage()));
  const std::string planted = PrimaryFolderFor(exe);
  DeleteTree(planted, true);
  ASSERT_TRUE(ForceFolders(planted));
  const std::string plantedEngine = "MZ planted engine, kept open by another program";
  HeldFile held(planted + "\\Engine.exe", plantedEngine);
  ASSERT_TRUE(held.held());
  const std::string report = run.PathOf("report.txt");
  ASSERT_TRUE(run.Start(exe, "/hide /EngineReport=" + report));
  ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs));

  const EngineReport engine = ReadEngineReport(report);
  ASSERT_TRUE(engine.exists) << "the package's own engine runs, complete";
  EXPECT_EQ(ExpectedFiles(), SortedFiles(engine));
  const std::string folder = engine.Get("EngineFolder");
  EXPECT_NE(planted, folder);
  EXPECT_EQ(0u, folder.rfind(planted + "_", 0)) << folder << ": a fresh name beside the one that was taken";
  EXPECT_NE(std::string::npos, viewer.Text().find("taking " + folder)) << "the fresh name is written down";
  EXPECT_FALSE(FolderExists(folder));
  held.Release();
  EXPECT_EQ(plantedEngine, handpack::ReadFile(planted + "\\Engine.exe")) << "no block was appended to it";
  DeleteTree(planted, true);
}

TEST(RunFolders, ALinkPlantedUnderTheFolderNameIsNeverEntered) {
  StubRun run("link");
  const std::string exe = run.Place("Setup.exe", handpack::Build(SetupPackage()));
  const std::string elsewhere = run.PathOf("elsewhere");
  ASSERT_TRUE(ForceFolders(elsewhere));
  handpack::WriteFile(elsewhere + "\\precious.txt", "keep me");
  const std::string planted = PrimaryFolderFor(exe);
  DeleteTree(planted, true);
  testsupport::FolderLink link(planted, elsewhere);
  ASSERT_TRUE(link.made());
  const std::string report = run.PathOf("report.txt");
  ASSERT_TRUE(run.Start(exe, "/hide /EngineReport=" + report));
  ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs));

  EXPECT_EQ("keep me", handpack::ReadFile(elsewhere + "\\precious.txt")) << "the clean-up went through the link";
  const EngineReport engine = ReadEngineReport(report);
  ASSERT_TRUE(engine.exists);
  EXPECT_EQ(ExpectedFiles(), SortedFiles(engine));
  EXPECT_NE(planted, engine.Get("EngineFolder"));
  EXPECT_FALSE(FileExists(elsewhere + "\\Engine.exe")) << "nothing was extracted through the link";
}

TEST(RunFolders, TwoCopiesStartedTogetherEachExtractIntoAFolderOfTheirOwn) {
  StubRun run("twocopies");
  const std::string bytes = handpack::Build(SetupPackage());
  const std::string first = run.Place("a\\Setup.exe", bytes);
  const std::string second = run.Place("b\\Setup.exe", bytes);
  {
    // The same time of day: both compute the same folder name.
    win::FileHandle a(::CreateFileA(first.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    win::FileHandle b(::CreateFileA(second.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    SetFileDosTime(a.get(), kStamp);
    SetFileDosTime(b.get(), kStamp);
  }
  ASSERT_EQ(PrimaryFolderFor(first), PrimaryFolderFor(second));
  StubRun other("twocopies_b");
  // Each engine keeps a dialog open for a while, so both runs are under way at once.
  ASSERT_TRUE(run.Start(first, "/hide /DialogMs=4000 /EngineReport=" + run.PathOf("first.txt")));
  ASSERT_TRUE(other.Start(second, "/hide /DialogMs=4000 /EngineReport=" + run.PathOf("second.txt")));
  bool bothFoldersAtOnce = false;
  std::string folders[2];
  const DWORD start = ::GetTickCount();
  while ((run.Running() || other.Running()) && ::GetTickCount() - start < kRunTimeoutMs) {
    const EngineReport a = ReadEngineReport(run.PathOf("first.txt"));
    const EngineReport b = ReadEngineReport(run.PathOf("second.txt"));
    if (a.exists && b.exists) {
      folders[0] = a.Get("EngineFolder");
      folders[1] = b.Get("EngineFolder");
      bothFoldersAtOnce |= FolderExists(folders[0]) && FolderExists(folders[1]);
    }
    testsupport::PumpMessagesFor(50);
  }
  ASSERT_TRUE(run.WaitForExit(5000));
  ASSERT_TRUE(other.WaitForExit(5000));
  const EngineReport a = ReadEngineReport(run.PathOf("first.txt"));
  const EngineReport b = ReadEngineReport(run.PathOf("second.txt"));
  ASSERT_TRUE(a.exists && b.exists);
  EXPECT_NE(a.Get("EngineFolder"), b.Get("EngineFolder"));
  EXPECT_EQ(ExpectedFiles(), SortedFiles(a));
  EXPECT_EQ(ExpectedFiles(), SortedFiles(b));
  EXPECT_TRUE(bothFoldersAtOnce) << "neither run removed the other's folder while both ran";
  EXPECT_FALSE(FolderExists(folders[0]));
  EXPECT_FALSE(FolderExists(folders[1]));
}

TEST(RunFolders, AnEngineNamedOutsideTheFolderIsNeverStarted) {
  StubRun run("escape");
  // A copy of the engine beside the package, where the header below leads from the folder.
  handpack::WriteFile(run.PathOf("Evil.exe"), EngineImage());
  const std::string runFolderName = run.Folder().substr(run.Folder().rfind('\\') + 1);
  handpack::Package package = SetupPackage();
  package.blocks.erase(package.blocks.begin());
  // "\" is the header list's delimiter here: the name item is the plain "x", and the "*"
  // stands outside it, so the whole header would name the engine.
  package.blocks.push_back(handpack::HeaderBlock("\\x\\0\\..\\..\\..\\" + runFolderName + "\\Evil.exe*\\", "data"));
  const std::string exe = run.Place("Setup.exe", handpack::Build(package));
  ASSERT_TRUE(run.Start(exe, ""));
  const std::string text = TakeBox(run, "launcher_error_engine_outside");
  EXPECT_NE(std::string::npos, text.find("Bad CRC!")) << text;
  ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs));
  EXPECT_FALSE(ReadEngineReport(run.PathOf("EngineReport.txt")).exists) << "Evil.exe ran";
}

TEST(RunFolders, AVolumeNamedOnTheCommandLineRunsOnlyAtLevelTwoWithTheLaunchersToken) {
  StubRun run("spanrules");
  const std::string bytes = handpack::Build(SetupPackage());
  handpack::Package foreign = SetupPackage();
  foreign.image.clear();
  foreign.packageInfo = handpack::PackageInfo("SOME-OTHER-PACKAGE");
  run.Place("foreign.vol", handpack::Build(foreign));
  handpack::Package own = foreign;
  own.packageInfo = handpack::PackageInfo();
  run.Place("own.vol", handpack::Build(own));
  struct Case {
    const char* name;
    std::string arguments;
    const char* box;  // text of the box, or nullptr when the volume runs
  } cases[] = {
      {"level 1", "/SpanDiskFName1=" + run.PathOf("own.vol"), "honoured only by the copy that runs at /SpanCdLvl=2"},
      {"no level", "/hide /SpanDiskFName1=" + run.PathOf("own.vol"), "honoured only"},
      {"foreign volume", "/SpanCdLvl=2 /SpanDiskFName1=" + run.PathOf("foreign.vol"), "foreign.vol does not carry"},
      {"own volume", "/SpanCdLvl=2 /hide /SpanDiskFName1=" + run.PathOf("own.vol"), nullptr},
  };
  int copy = 0;
  for (const Case& c : cases) {
    // A level-2 copy deletes itself at the end: one copy per case.
    const std::string exe = run.Place("c" + std::to_string(++copy) + "\\Setup.exe", bytes);
    const std::string report = run.PathOf(std::string(c.name) + ".txt");
    ASSERT_TRUE(run.Start(exe, c.arguments + " /EngineReport=" + report)) << c.name;
    if (c.box) {
      const std::string text = TakeBox(run, std::string("launcher_span_refused_") + std::to_string(copy));
      EXPECT_NE(std::string::npos, text.find("Setup did not run the package named on its command line.")) << text;
      EXPECT_NE(std::string::npos, text.find(c.box)) << c.name << ": " << text;
    }
    ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs)) << c.name;
    EXPECT_EQ(c.box == nullptr, ReadEngineReport(report).exists) << c.name;
  }
}

TEST(RunFolders, ASpanLauncherRunsItsFirstVolumeFromACopyInAFolderOfItsOwn) {
  StubRun run("spanlauncher");
  handpack::Package launcher;
  launcher.image = StubImage();
  launcher.flags = 4;  // IsSpanLauncher
  const std::string exe = run.Place("Setup.exe", handpack::Build(launcher));
  handpack::Package volume = SetupPackage();
  volume.image.clear();
  run.Place("Setup.exe.001", handpack::Build(volume));
  const std::string report = run.PathOf("report.txt");
  ASSERT_TRUE(run.Start(exe, "/hide /EngineReport=" + report));
  ASSERT_TRUE(run.WaitForExit(30000)) << "the launcher starts its copy and ends";
  const std::string copyFolder = PrimaryFolderFor(exe);
  const std::string copy = copyFolder + "\\Y_Setup.exe";
  DWORD start = ::GetTickCount();
  while (!ReadEngineReport(report).exists && ::GetTickCount() - start < kRunTimeoutMs) testsupport::PumpMessagesFor(100);
  const EngineReport engine = ReadEngineReport(report);
  ASSERT_TRUE(engine.exists);
  EXPECT_EQ(ExpectedFiles(), SortedFiles(engine));
  EXPECT_NE(copyFolder, engine.Get("EngineFolder")) << "the copy does not extract beside itself";
  EXPECT_EQ(exe, engine.Get("OriginExe")) << "the launcher, for the engine";
  // The copy deletes itself and the folder the launcher made for it.
  start = ::GetTickCount();
  while (FolderExists(copyFolder) && ::GetTickCount() - start < 30000) testsupport::PumpMessagesFor(200);
  EXPECT_FALSE(FileExists(copy));
  EXPECT_FALSE(FolderExists(copyFolder));
  EXPECT_FALSE(FolderExists(engine.Get("EngineFolder")));
}

// The temporary path for the programs this test starts, for the length of a test.
class TemporaryPath {
 public:
  explicit TemporaryPath(const std::string& path) {
    for (const char* name : {"TMP", "TEMP"}) {
      char old[MAX_PATH + 1] = {};
      const DWORD length = ::GetEnvironmentVariableA(name, old, sizeof(old));
      saved_.push_back({name, std::string(old, length <= MAX_PATH ? length : 0), length != 0});
      ::SetEnvironmentVariableA(name, path.c_str());
    }
  }
  ~TemporaryPath() {
    for (const Saved& saved : saved_) ::SetEnvironmentVariableA(saved.name, saved.had ? saved.value.c_str() : nullptr);
  }
  TemporaryPath(const TemporaryPath&) = delete;
  TemporaryPath& operator=(const TemporaryPath&) = delete;

 private:
  struct Saved {
    const char* name;
    std::string value;
    bool had;
  };
  std::vector<Saved> saved_;
};

TEST(RunFolders, AFolderThatCannotBeMadeIsReportedWithTheErrorOfItsCreation) {
  StubRun run("nofolder");
  const std::string exe = run.Place("Setup.exe", handpack::Build(SetupPackage()));
  // The temporary path lies under a file: no folder can be made there.
  handpack::WriteFile(run.PathOf("blocker"), "a file, not a folder");
  const std::string temp = run.PathOf("blocker\\temp");
  ::CreateDirectoryA((temp + "\\probe").c_str(), nullptr);
  const std::string expected = ErrorText(::GetLastError());
  const std::string report = run.PathOf("report.txt");
  {
    TemporaryPath path(temp);
    ASSERT_TRUE(run.Start(exe, "/EngineReport=" + report));
  }
  const std::string text = TakeBox(run, "launcher_error_no_folder");
  EXPECT_NE(std::string::npos, text.find("Unable to create Directory!")) << text;
  EXPECT_NE(std::string::npos, text.find(expected)) << expected << " | " << text;
  ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs));
  EXPECT_EQ(0u, run.ExitCode());
  EXPECT_FALSE(ReadEngineReport(report).exists);
}

}  // namespace
