// The setup launcher end to end: packages run by the real stub.exe as a process under Wine,
// with the demo engine as their setup engine.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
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

// Builds packages in memory with handpack, places them in a StubRun folder and runs them as
// processes, changing a switch, a block, a flag or the package info from test to test.
// SetupPackage gives the usual starting point. What happened is read from outside, through windows
// and message boxes, the exit code, debug lines, files on disk and the report the engine writes to
// the path given in /EngineReport. A report that does not exist stands for an engine that was not
// started, so the tests look at it only once the stub has ended.
constexpr DWORD kRunTimeoutMs = 90000;
// DOS stamps, with the date in the high word and the time in the low one. 0x5A4B is year 45 after
// 1980, month 2, day 11; 0x5A5D is 11 h, 18 min and 29 two-second steps, so 58 s. Odd seconds
// cannot be expressed.
constexpr std::uint32_t kStampEngine = 0x5A4B5A5Du;  // 2025-02-11 11:18:58
constexpr std::uint32_t kStampReadme = 0x52B1A3E1u;  // 2021-05-17 20:31:02
constexpr std::uint32_t kStampData = 0x4F6E8C42u;    // 2019-11-14 17:34:04

// Makes bytes from a linear congruential generator, so the same size and seed give the same
// content again and a test can recompute what a file should hold. The unsigned arithmetic wraps by
// definition. With seed 1 the first state is 1103527590 (0x41C67EA6), and its bits 16 to 23 give
// the byte 0xC6.
std::string Pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned state = seed;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 16);
  }
  return bytes;
}

handpack::Package SetupPackage() {
  // data.bin comes in two blocks, 3000 bytes compressed and 2000 stored as they are, to be joined
  // into one file of 5000. Tests reach the blocks by index, with the engine at 0 and the readme at
  // 1, so a new block belongs at the end.
  handpack::Package package;
  package.image = StubImage();
  package.languages = {{"English", {{"s0", "Demo Setup"}}}};
  package.blocks = {{"Engine.exe*", EngineImage(), kStampEngine},
                    {"readme.txt", "Read me first.\r\n", kStampReadme},
                    {"data.bin", Pattern(3000, 1), kStampData},
                    {"data.bin", Pattern(2000, 2), kStampData, false}};
  return package;
}

// Same form as a File line of the engine's report, for example readme.txt|16|1387373537, where 16
// is the 14 characters of the text plus CR and LF.
std::string FileLine(const std::string& name, std::size_t size, std::uint32_t stamp) {
  return name + "|" + std::to_string(size) + "|" + std::to_string(stamp);
}

// Takes the first child of class Static, so the status line must stay the first such control in
// the window. Without one the result is empty and the caller's comparison fails.
std::string StatusTextOf(HWND mainWindow) {
  HWND status = ::FindWindowExA(mainWindow, nullptr, "Static", nullptr);
  return status ? WindowTextOf(status) : std::string();
}

TEST(Launcher, ExtractsStartsTheEngineAsContractedWaitsForItsDialogAndCleansUp) {
  // Made before the start, or the stub's first debug lines would be missed.
  testsupport::DebugViewer viewer;
  StubRun run("normal");
  const std::string exe = run.Place("Setup.exe", handpack::Build(SetupPackage()));
  const std::string report = run.PathOf("report.txt");
  const std::string target = run.PathOf("installed");
  const std::string dialogClosed = run.PathOf("dialog-closed.txt");
  const std::string args = "/EngineReport=" + report + " /Target=" + target +
                           " /DialogMs=2500 /DialogClosedFile=" + dialogClosed + " /ExitCode=3010";
  ASSERT_TRUE(run.Start(exe, args));

  // Created hidden, then shown with the title and status of the package's texts.
  HWND main = nullptr;
  // The window's class name is the exe path. The 20 ms poll has to catch it between creation and
  // showing, as the check for invisibility right below depends on that.
  for (DWORD waited = 0; !main && waited < 20000; waited += 20) {
    main = run.FindWindowOfClass(exe, false);
    if (!main) testsupport::PumpMessagesFor(20);
  }
  ASSERT_NE(nullptr, main);
  EXPECT_FALSE(::IsWindowVisible(main));
  ASSERT_NE(nullptr, run.WaitForWindow(exe, 20000));
  EXPECT_EQ("Demo Setup", WindowTextOf(main));
  // The package sets s0, the title, but no s1, so the stub's own default status is expected here;
  // the progress test sets s1 and finds that text instead.
  EXPECT_EQ("Extracting Files...", StatusTextOf(main));
  RECT frame;
  ::GetWindowRect(main, &frame);
  EXPECT_EQ(492, frame.right - frame.left);
  EXPECT_EQ(110, frame.bottom - frame.top);

  // While the engine's dialog exists, the stub keeps running: the dialog (a process of its own,
  // living 2.5 s after the engine ended) wrote the time it closed before the stub ended.
  ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs));
  EXPECT_EQ(0u, run.ExitCode()) << "the engine's 3010 does not become the stub's exit code";
  FILETIME created, exited, kernel, user;
  // The exit time is defined only after the process has ended, so this has to follow WaitForExit.
  ASSERT_TRUE(::GetProcessTimes(run.Process(), &created, &exited, &kernel, &user));
  // FILETIME comes as two 32-bit halves. The high one is widened before the shift, since shifting
  // a 32-bit value by 32 is undefined. The dialog's file has to hold its time in the same 100 ns
  // units for the comparison to mean anything.
  const unsigned long long stubEnded = (static_cast<unsigned long long>(exited.dwHighDateTime) << 32) | exited.dwLowDateTime;
  unsigned long long dialogEnded = 0;
  ASSERT_TRUE(static_cast<bool>(std::ifstream(dialogClosed) >> dialogEnded)) << "the engine's dialog never closed";
  EXPECT_LE(dialogEnded, stubEnded) << "the stub ended while the engine's dialog was still open";

  const EngineReport engine = ReadEngineReport(report);
  ASSERT_TRUE(engine.exists) << "the stub's lines:\n" << viewer.Text();
  const std::string token = engine.Get("ThreadToken");
  EXPECT_TRUE(std::regex_match(token, std::regex("_[0-9]+"))) << token;
  const std::string folder = engine.Get("EngineFolder");
  EXPECT_EQ(PrimaryFolderFor(exe), folder);
  // The caller's arguments come first and unchanged, then the stub's own /TH_ID and the quoted
  // /OriginExe. The token is not known beforehand, so it is taken from the report after its form
  // has been checked.
  EXPECT_EQ(folder + "\\Engine.exe " + args + " /TH_ID=" + token + " /OriginExe=\"" + exe + "\"",
            engine.Get("CommandLine"));
  EXPECT_EQ("5", engine.Get("ShowWindow"));  // SW_SHOW in the foreground
  EXPECT_EQ("1", engine.Get("AtomFound"));
  EXPECT_EQ("0", engine.Get("AutoUpdateProg"));
  // Listed in sorted order, because files is sorted before the comparison. The two data.bin blocks
  // show as one file of 3000 + 2000 = 5000 bytes with one stamp.
  const std::vector<std::string> expectedFiles = {FileLine("Engine.exe", EngineImage().size(), kStampEngine),
                                                  FileLine("data.bin", 5000, kStampData),
                                                  FileLine("readme.txt", 16, kStampReadme)};
  std::vector<std::string> files = engine.All("File");
  std::sort(files.begin(), files.end());
  EXPECT_EQ(expectedFiles, files);

  EXPECT_FALSE(FolderExists(folder)) << "the temporary folder is removed at the end";
  EXPECT_EQ(Pattern(3000, 1) + Pattern(2000, 2), handpack::ReadFile(target + "\\data.bin"));
  EXPECT_EQ(kStampReadme, FileDosTime(target + "\\readme.txt"));

  const std::string lines = viewer.Text();
  const std::string pid = std::to_string(run.ProcessId());
  EXPECT_NE(std::string::npos, lines.find(pid + " ==== STUB START ====> ")) << lines;
  EXPECT_NE(std::string::npos, lines.find(pid + " ==== ThisIs_AutoUpdateProg=FALSE\r\n"));
  // Blocks are counted here, not files: four blocks make three files.
  EXPECT_NE(std::string::npos, lines.find("FileInfo.FilesCount=4\r\n"));
  EXPECT_NE(std::string::npos, lines.find(pid + " ==== WinExec(Engine.exe) >>" + engine.Get("CommandLine") + "<<\r\n"));
  EXPECT_NE(std::string::npos, lines.find("========= ForegroundOp=TRUE ==========\r\n"));
  EXPECT_NE(std::string::npos, lines.find(pid + " ==== STUB END ====> "));
}

TEST(Launcher, HiddenRunNeverShowsTheWindowAndStartsTheEngineHidden) {
  StubRun run("hidden");
  handpack::Package package = SetupPackage();
  package.blocks[0].name = "Engine.exe* /silent";
  const std::string exe = run.Place("Setup.exe", handpack::Build(package));
  const std::string report = run.PathOf("report.txt");
  ASSERT_TRUE(run.Start(exe, "/hide /EngineReport=" + report));
  bool everVisible = false;
  const DWORD start = ::GetTickCount();
  while (run.Running() && ::GetTickCount() - start < kRunTimeoutMs) {
    everVisible |= run.FindWindowOfClass(exe, true) != nullptr;
    testsupport::PumpMessagesFor(20);
  }
  ASSERT_TRUE(run.WaitForExit(5000));
  EXPECT_FALSE(everVisible);
  const EngineReport engine = ReadEngineReport(report);
  ASSERT_TRUE(engine.exists);
  EXPECT_EQ("0", engine.Get("ShowWindow"));  // SW_HIDE
  // What follows the star in the engine's block name is added to the command line, after the
  // caller's arguments and before /TH_ID.
  EXPECT_EQ(engine.Get("EngineFolder") + "\\Engine.exe /hide /EngineReport=" + report + " /silent /TH_ID=" +
                engine.Get("ThreadToken") + " /OriginExe=\"" + exe + "\"",
            engine.Get("CommandLine"));
}

TEST(Launcher, KeepsAGivenOriginExeDropsTheSpanSwitchesAndALevelTwoCopyDeletesItself) {
  StubRun run("level2");
  const std::string exe = run.Place("sub\\Y_Setup.exe", handpack::Build(SetupPackage()));
  const std::string report = run.PathOf("report.txt");
  // With level 2 the package is read from the path in /SpanDiskFName1, here the copy itself. Both
  // span switches must be gone from the engine's command line, and the given /OriginExe must not
  // be joined by a second one.
  ASSERT_TRUE(run.Start(exe, "/OriginExe=C:\\x\\y.exe /SpanCdLvl=2 /SpanDiskFName1=" + exe + " /EngineReport=" + report));
  ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs));
  const EngineReport engine = ReadEngineReport(report);
  ASSERT_TRUE(engine.exists);
  EXPECT_EQ(engine.Get("EngineFolder") + "\\Engine.exe /OriginExe=C:\\x\\y.exe /EngineReport=" + report + " /TH_ID=" +
                engine.Get("ThreadToken"),
            engine.Get("CommandLine"));
  // The batch file removes the copy and its folder once the process has ended; it lies in a
  // folder of its own, which goes with it.
  const std::string batchFolders = TempDir(true) + "_DEL_ME_" + std::to_string(run.ProcessId()) + "*";
  const auto batchFolderLeft = [&] {
    WIN32_FIND_DATAA found;
    win::FindHandle find(::FindFirstFileA(batchFolders.c_str(), &found));
    return static_cast<bool>(find);
  };
  const DWORD start = ::GetTickCount();
  // WaitForExit covers only the stub; the batch file works on after it, so its results are polled
  // for up to 20 s.
  while ((FolderExists(run.PathOf("sub")) || batchFolderLeft()) && ::GetTickCount() - start < 20000)
    testsupport::PumpMessagesFor(200);
  EXPECT_FALSE(FileExists(exe));
  EXPECT_FALSE(FolderExists(run.PathOf("sub")));
  EXPECT_FALSE(batchFolderLeft()) << batchFolders;
  EXPECT_FALSE(FileExists(TempDir(true) + "_DEL_ME_.BAT")) << "no batch file of a shared name";
}

TEST(Launcher, ASecondStartOfTheSamePathDoesNothingButACopyElsewhereRuns) {
  StubRun run("single");
  const std::string bytes = handpack::Build(SetupPackage());
  const std::string first = run.Place("a\\Setup.exe", bytes);
  const std::string copy = run.Place("b\\Setup.exe", bytes);
  {
    // Another time of day, so that the copy's temporary folder is its own.
    win::FileHandle file(::CreateFileA(copy.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    // 0x5A4B is 2025-02-11 and 1000 is 00:31:16 (31 * 32 + 8, with 8 two-second steps). The scope
    // closes the unshared handle before the copy has to be opened and run.
    SetFileDosTime(file.get(), 0x5A4B0000u | 1000u);
  }
  // The first run's engine dialog stays until the test releases it, so the first run is still
  // there, however slowly the machine runs, while the second and the copy start.
  const std::string release = run.PathOf("release-dialog");
  // The second start may take 15 s and the copy 90 s, 105 s together, which is still within the
  // dialog's own 120 s.
  ASSERT_TRUE(run.Start(first, "/DialogMs=120000 /DialogUntil=" + release + " /EngineReport=" + run.PathOf("first.txt")));
  ASSERT_NE(nullptr, run.WaitForWindow(first, 20000));

  const testsupport::ProcessOutcome second =
      testsupport::RunProcess("\"" + first + "\" /EngineReport=" + run.PathOf("second.txt"), 15000);
  ASSERT_TRUE(second.finished);
  EXPECT_EQ(0u, second.exitCode);
  const testsupport::ProcessOutcome other =
      testsupport::RunProcess("\"" + copy + "\" /EngineReport=" + run.PathOf("other.txt"), kRunTimeoutMs);
  ASSERT_TRUE(other.finished);
  // Has to be checked before the release file is written, which lets the first run end.
  EXPECT_TRUE(run.Running()) << "the first run ended before the second and the copy had been tried";
  handpack::WriteFile(release, "go");
  ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs));
  EXPECT_TRUE(ReadEngineReport(run.PathOf("first.txt")).exists);
  EXPECT_FALSE(ReadEngineReport(run.PathOf("second.txt")).exists);
  EXPECT_TRUE(ReadEngineReport(run.PathOf("other.txt")).exists);
}

// Waits for the stub's message box, photographs it, checks its text and closes it.
std::string TakeBox(StubRun& run, const std::string& screenshot) {
  HWND box = run.WaitForWindow("KMsgBox", 30000);
  // This text matches none of the expected messages, so a missing box shows up as a failed check
  // in the caller.
  if (!box) return "(no box)";
  testsupport::PumpMessagesFor(300);
  testsupport::SaveScreenshot(box, screenshot);
  const std::string text = WindowTextOf(box) + "\n" + MessageBoxText(box);
  ClickButton(box, "OK");
  return text;
}

// A failure that no step handles ends the run through the top-level report: the box names the
// failure, the exit code is 1, nothing is started and the temporary folder is gone.
TEST(Launcher, ACorruptBlockOrAnAllocationFailureEndsInTheTopLevelFailureReport) {
  struct Case {
    const char* name;
    bool faultStub;  // the test build of the stub, whose large allocations fail
    const char* className;
    const char* message;
  };
  const Case cases[] = {{"corrupt_block", false, "EZLibError", "data error"},
                        {"allocation_failure", true, "std::bad_alloc", "bad_alloc"}};
  for (const Case& c : cases) {
    StubRun run(c.name);
    handpack::Package package = SetupPackage();
    // The fault case needs a stub of its own and a further block of 3 MiB. The other one spoils
    // the check value of readme.txt, which comes after the engine block, and still the engine must
    // not start.
    if (c.faultStub) {
      package.image = FaultStubImage();
      package.blocks.push_back({"large.bin", Pattern(3 << 20, 7), kStampData, false});
    } else {
      package.blocks[1].breakChecksum = true;
    }
    const std::string exe = run.Place("Setup.exe", handpack::Build(package));
    // Extraction streams through fixed buffers; the inflater's 256 KiB output buffer is the first
    // allocation above this limit.
    const Environment environment =
        c.faultStub ? Environment{{kAllocationLimitVariable, "131072"}} : Environment{};
    ASSERT_TRUE(run.Start(exe, "/EngineReport=" + run.PathOf("report.txt"), environment)) << c.name;
    const std::string text = TakeBox(run, std::string("launcher_error_") + c.name);
    EXPECT_NE(std::string::npos, text.find(c.className)) << text;
    EXPECT_NE(std::string::npos, text.find(c.message)) << text;
    ASSERT_TRUE(run.WaitForExit(30000)) << c.name;
    EXPECT_EQ(1u, run.ExitCode()) << c.name;
    EXPECT_FALSE(ReadEngineReport(run.PathOf("report.txt")).exists) << c.name;
    EXPECT_FALSE(FolderExists(PrimaryFolderFor(exe))) << c.name;
  }
}

// The stub exits with 0 whatever the engine returned, unless the package asks for the engine's
// code (trailer flag bit 5, kpack's pass_exit_code). An engine that ends with 259, the value of
// STILL_ACTIVE, must not hold the stub.
TEST(Launcher, PassesTheEnginesExitCodeOnlyWhenThePackageAsksAndWaitsOnTheEngineProcess) {
  constexpr std::uint8_t kPassExitCode = 0x20;
  struct Case {
    bool pass;
    int engineCode;
    DWORD stubCode;
  };
  // With 259 a wait that polled the exit code would take the ended engine for a running one, so it
  // is tried with and without the flag. In the first case the 0 must come from the stub itself, as
  // the report confirms the engine's 259.
  const Case cases[] = {{false, 259, 0}, {true, 259, 259}, {true, 3010, 3010}, {true, 0, 0}};
  for (const Case& c : cases) {
    StubRun run("exitcode");
    handpack::Package package = SetupPackage();
    if (c.pass) package.flags = kPassExitCode;
    const std::string exe = run.Place("Setup.exe", handpack::Build(package));
    const std::string report = run.PathOf("report.txt");
    ASSERT_TRUE(run.Start(exe, "/hide /EngineReport=" + report + " /ExitCode=" + std::to_string(c.engineCode)));
    ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs)) << "the stub still waits for an engine that ended with " << c.engineCode;
    EXPECT_EQ(c.stubCode, run.ExitCode()) << c.pass << " " << c.engineCode;
    EXPECT_EQ(std::to_string(c.engineCode), ReadEngineReport(report).Get("ExitCode"));
  }
}

TEST(Launcher, AMissingPackageFileShowsTheCheckFailureAndStartsNothing) {
  StubRun run("missing");
  const std::string exe = run.Place("a\\Setup.exe", handpack::Build(SetupPackage()));
  // Level 2 points the stub at a file that is not there, so its own package is not used. Unlike a
  // failure in the top-level report, which ends with 1, a failed check ends with 0.
  ASSERT_TRUE(run.Start(exe, "/SpanCdLvl=2 /SpanDiskFName1=" + run.PathOf("nothere.exe") + " /EngineReport=" +
                                 run.PathOf("r.txt")));
  const std::string text = TakeBox(run, "launcher_error_missing_package");
  EXPECT_NE(std::string::npos, text.find("Bad CRC!")) << text;
  ASSERT_TRUE(run.WaitForExit(30000));
  EXPECT_EQ(0u, run.ExitCode());
  EXPECT_FALSE(ReadEngineReport(run.PathOf("r.txt")).exists);
}

TEST(Launcher, AVolumeThatFailsTheWholeFileCheckShowsTheCheckFailure) {
  StubRun run("check");
  const std::string bytes = handpack::Build(SetupPackage());
  handpack::Package volume;
  volume.blocks = {{"small.txt", "tiny", kStampReadme}};
  const std::string good = handpack::Build(volume);
  // The volume is first built with the unchecked default 1234 to have bytes to compute the value
  // from, then built again with the result stored. One more than that value makes the bad volume.
  volume.checkValue = handpack::CheckValueOf(good);
  run.Place("good.vol", handpack::Build(volume));
  volume.checkValue += 1;
  run.Place("bad.vol", handpack::Build(volume));

  // Each level-2 copy deletes itself at the end: one copy per run.
  ASSERT_TRUE(run.Start(run.Place("a\\Setup.exe", bytes), "/SpanCdLvl=2 /SpanDiskFName1=" + run.PathOf("good.vol")));
  // good.vol has no engine block, so a quiet end is the sign of success: nobody clicks a box here,
  // and one would hold the stub until the wait fails.
  ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs));
  EXPECT_EQ(0u, run.ExitCode());

  ASSERT_TRUE(run.Start(run.Place("b\\Setup.exe", bytes), "/SpanCdLvl=2 /SpanDiskFName1=" + run.PathOf("bad.vol")));
  const std::string text = TakeBox(run, "launcher_error_bad_check");
  EXPECT_NE(std::string::npos, text.find("Bad CRC!")) << text;
  ASSERT_TRUE(run.WaitForExit(30000));
}

TEST(Launcher, WithoutAnEngineBlockNothingStartsAndNothingIsReported) {
  StubRun run("noengine");
  handpack::Package package = SetupPackage();
  package.blocks.erase(package.blocks.begin());
  const std::string exe = run.Place("Setup.exe", handpack::Build(package));
  ASSERT_TRUE(run.Start(exe, ""));
  bool boxSeen = false;
  const DWORD start = ::GetTickCount();
  while (run.Running() && ::GetTickCount() - start < kRunTimeoutMs) {
    boxSeen |= run.FindWindowOfClass("KMsgBox") != nullptr;
    testsupport::PumpMessagesFor(50);
  }
  ASSERT_TRUE(run.WaitForExit(5000));
  EXPECT_EQ(0u, run.ExitCode());
  EXPECT_FALSE(boxSeen);
}

TEST(Launcher, WritesTheAgentCopyByteForByte) {
  StubRun run("agent");
  handpack::Package package = SetupPackage();
  package.createsAgentCopy = true;
  package.packageInfo = "|http://updates.example|Upd.info|Upd.exe|TOKEN|0|";
  const std::string bytes = handpack::Build(package);
  const std::string exe = run.Place("Setup.exe", bytes);
  const std::string target = run.PathOf("installed");
  ASSERT_TRUE(run.Start(exe, "/Target=" + target));
  ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs));

  // The copy is the part of the package before the first file block, followed by the 74-byte
  // trailer. The four bytes at 252, one of the two places written for the package end, are
  // cleared, and trailer byte 69, the fifth from the end, is set to 1 to mark the copy.
  std::string expected = bytes.substr(0, handpack::FirstFileOffset(package));
  expected.replace(252, 4, std::string(4, '\0'));
  std::string trailer = bytes.substr(bytes.size() - handpack::kTrailerLength);
  trailer[69] = 1;
  expected += trailer;
  const std::string agent = handpack::ReadFile(target + "\\Upd.exe");
  EXPECT_EQ(expected.size(), agent.size());
  EXPECT_TRUE(expected == agent) << "the agent copy differs from the stub image, tables and marked trailer";
  EXPECT_EQ(FileDosTime(exe), FileDosTime(target + "\\Upd.exe"));
}

// The debug channel names the new agent copy only when it was written; otherwise it says so.
// The run writes into a folder it has just made, so nothing outside can stand in the way; a
// program name that is a plain file name but too long for a path makes the write fail.
TEST(Launcher, ReportsTheAgentCopyOnlyWhenItWasWritten) {
  struct Case {
    std::string programName;
    bool written;
  };
  // The long name has 254 characters; with the folder in front it exceeds the 260 of MAX_PATH.
  const Case cases[] = {{"Upd.exe", true}, {std::string(250, 'u') + ".exe", false}};
  for (const Case& c : cases) {
    testsupport::DebugViewer viewer;
    StubRun run("agent_line");
    handpack::Package package = SetupPackage();
    package.createsAgentCopy = true;
    package.packageInfo = "|http://updates.example|Upd.info|" + c.programName + "|TOKEN|0|";
    const std::string exe = run.Place("Setup.exe", handpack::Build(package));
    ASSERT_TRUE(run.Start(exe, "/hide /EngineReport=" + run.PathOf("report.txt")));
    ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs));
    EXPECT_TRUE(ReadEngineReport(run.PathOf("report.txt")).exists);
    const std::string lines = viewer.Text();
    const std::string pid = std::to_string(run.ProcessId());
    const std::string agentPath = PrimaryFolderFor(exe) + "\\" + c.programName;
    EXPECT_EQ(c.written, lines.find(pid + " New AU-Agent: " + agentPath + "\r\n") != std::string::npos) << lines;
    EXPECT_EQ(!c.written, lines.find(pid + " Unable to write the AU-Agent: " + agentPath + " --- ") != std::string::npos)
        << lines;
  }
}

TEST(Launcher, AHostileBlockNameNeverLeavesTheTargetFolder) {
  StubRun run("hostile");
  handpack::Package package = SetupPackage();
  const std::string escapeName = "escape_" + std::to_string(::GetCurrentProcessId());
  // The names try a parent folder, an absolute path, subfolders with either slash, a bare parent
  // reference and, with the star, the mark of the engine block.
  for (const std::string& name : {"..\\" + escapeName + "1.txt", "C:\\" + escapeName + "2.txt", std::string("sub\\x.txt"),
                                  "a/" + escapeName + "3.txt", std::string(".."), "..\\..\\" + escapeName + "4.txt*"})
    package.blocks.push_back({name, "evil", kStampReadme});
  const std::string exe = run.Place("Setup.exe", handpack::Build(package));
  const std::string report = run.PathOf("report.txt");
  ASSERT_TRUE(run.Start(exe, "/EngineReport=" + report));
  const std::string text = TakeBox(run, "launcher_error_refused_name");
  EXPECT_NE(std::string::npos, text.find("Unable to save Extracted File!")) << text;
  // Only the first refusal is reported; the engine still runs.
  ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs));
  EXPECT_EQ(0u, run.ExitCode());
  const EngineReport engine = ReadEngineReport(report);
  ASSERT_TRUE(engine.exists);
  // Engine.exe, readme.txt and the joined data.bin; none of the six hostile names adds a file.
  EXPECT_EQ(3u, engine.All("File").size());
  const std::string temp = TempDir(true);
  // Places the names could reach from the run's folder below the temporary folder. For the fourth,
  // one more level is cut off: with C:\a\Temp as the temporary folder, the file would lie in C:\a.
  for (const std::string& escaped : {temp + escapeName + "1.txt", std::string("C:\\") + escapeName + "2.txt",
                                     temp + escapeName + "3.txt", TempDir(false).substr(0, TempDir(false).rfind('\\')) +
                                         "\\" + escapeName + "4.txt"}) {
    // The check comes first, then the delete, so a failure leaves nothing behind to disturb the
    // next run.
    EXPECT_FALSE(FileExists(escaped)) << escaped;
    ::DeleteFileA(escaped.c_str());
  }
}

TEST(Launcher, TheProgressWindowAdvancesDuringALongExtraction) {
  StubRun run("progress");
  handpack::Package package;
  package.image = StubImage();
  package.flags = 8;  // ShowActivityBar
  package.languages = {{"English", {{"s0", "Demo Setup"}, {"s1", "Extracting the demo files..."}}}};
  // 48 blocks of 1 MiB, four to a name: i / 4 gives big0.bin to big11.bin, 4 MiB each. They make
  // the extraction long enough to watch the bar move.
  for (int i = 0; i < 48; ++i)
    package.blocks.push_back({"big" + std::to_string(i / 4) + ".bin", Pattern(1 << 20, static_cast<unsigned>(i)), kStampData, false});
  const std::string exe = run.Place("Setup.exe", handpack::Build(package));
  ASSERT_TRUE(run.Start(exe, ""));
  HWND main = run.WaitForWindow(exe, 30000);
  ASSERT_NE(nullptr, main);
  HWND bar = ::FindWindowExA(main, nullptr, PROGRESS_CLASSA, nullptr);
  ASSERT_NE(nullptr, bar);
  LRESULT position = 0;
  const DWORD start = ::GetTickCount();
  while (run.Running() && position < 4 && ::GetTickCount() - start < kRunTimeoutMs) {
    // PBM_GETPOS carries no pointers, so it works across processes; the call returns once the
    // stub's window answers.
    position = ::SendMessageA(bar, PBM_GETPOS, 0, 0);
    testsupport::PumpMessagesFor(20);
  }
  EXPECT_GE(position, 4);
  EXPECT_FALSE(testsupport::SaveScreenshot(main, "launcher_progress_window").empty());
  EXPECT_EQ("Extracting the demo files...", StatusTextOf(main));
  ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs));
  EXPECT_EQ(0u, run.ExitCode());
}

}  // namespace
