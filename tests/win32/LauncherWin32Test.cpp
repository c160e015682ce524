// The shipped i686 stub.exe run by Wine's 32-bit loader: the demo package end to end (its
// engine's report set against the x86_64 build's report of the same package), a failure
// raised in the setup step under the main window's procedure, and a multi-volume run from the
// CD-ROM drive. Every 32-bit process start costs tens of seconds under the emulator, so the
// waits here are long; the test program itself is one of those starts.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stub/util/Files.h"
#include "stub/util/UtilsWin.h"
#include "stub/util/WinHandle.h"
#include "tests/support/DebugViewer.h"
#include "tests/support/WinTestSupport.h"
#include "tests/win/launcher_e2e/HandPackage.h"
#include "tests/win/launcher_e2e/StubRunner.h"

using namespace e2e;

namespace {

// One emulated process start: about 45 s on a quiet machine, ten times that on a busy one. The
// waits only bound a hang; ctest's time-out bounds the whole.
constexpr DWORD kStartMs = 900000;
constexpr DWORD kRunMs = 3 * kStartMs;
constexpr std::uint32_t kDemoStamp = 1514887773u;  // the demo manifest's one stamp for every file

bool EndsWithNoCase(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && ::lstrcmpiA(text.substr(text.size() - end.size()).c_str(), end.c_str()) == 0;
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The report's lines with what differs from run to run by design put in words: the run's
// folder, the engine's folder and token, and the sizes of the programs (built per architecture).
std::vector<std::string> ComparableLines(const EngineReport& report, const std::string& runFolder) {
  const std::string engineFolder = report.Get("EngineFolder");
  const std::string token = report.Get("ThreadToken");
  std::vector<std::string> lines;
  for (const auto& entry : report.values) {
    std::string value = entry.second;
    if (entry.first == "File") {
      const std::string name = value.substr(0, value.find('|'));
      if (EndsWithNoCase(name, ".exe") || EndsWithNoCase(name, ".dll"))
        value = name + "|<program size>" + value.substr(value.rfind('|'));
    }
    Replace(value, engineFolder, "<engine folder>");
    Replace(value, runFolder, "<run folder>");
    Replace(value, token, "<token>");
    lines.push_back(entry.first + "=" + value);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

struct DemoRun {
  EngineReport report;
  std::string folder;
  std::string title;
  DWORD exitCode = STILL_ACTIVE;
  bool folderRemoved = false;
};

DemoRun RunDemoPackage(const std::string& package, const std::string& name) {
  DemoRun outcome;
  StubRun run(name);
  outcome.folder = run.Folder();
  const std::string bytes = handpack::ReadFile(package);
  EXPECT_FALSE(bytes.empty()) << package;
  if (bytes.empty()) return outcome;
  const std::string exe = run.Place("Setup.exe", bytes);
  const std::string report = run.PathOf("report.txt");
  ForceFolders(run.PathOf("Program"));
  EXPECT_TRUE(run.Start(exe, "/Target=" + run.PathOf("Program\\KavroDemo") + " /EngineReport=" + report));
  if (HWND main = run.WaitForWindow(exe, kStartMs)) outcome.title = WindowTextOf(main);
  EXPECT_TRUE(run.WaitForExit(kRunMs)) << name;
  outcome.exitCode = run.ExitCode();
  outcome.report = ReadEngineReport(report);
  outcome.folderRemoved = !outcome.report.Get("EngineFolder").empty() && !FolderExists(outcome.report.Get("EngineFolder"));
  return outcome;
}

// The demo package of this build (i686 stub, engine, Selvid.dll and Trelwyn.dll) installs as the
// x86_64 build's package does: the same files, stamps, aliases, condition answers and published
// variables, field by field.
TEST(Win32Launcher, TheDemoPackageReportsWhatTheX64BuildReports) {
  testsupport::DebugViewer viewer;
  const DemoRun i686 = RunDemoPackage(DEMO_PACKAGE, "w32_demo_i686");
  ASSERT_TRUE(i686.report.exists) << viewer.Text();
  EXPECT_EQ("Kavro Demo Setup", i686.title);
  EXPECT_EQ(0u, i686.exitCode);
  EXPECT_TRUE(i686.folderRemoved);
  EXPECT_EQ("loaded", i686.report.Get("Selvid"));
  EXPECT_EQ(9u, i686.report.All("GetConditionAlias").size());
  EXPECT_EQ(6u, i686.report.All("GetExecutionAlias").size());
  EXPECT_EQ("1", i686.report.Get("SetExecution_4"));
  EXPECT_EQ("1", i686.report.Get("GetCondition_4")) << "Wine's Windows lies in the script's range";
  EXPECT_EQ("1", i686.report.Get("AtomFound"));
  EXPECT_EQ(8u, i686.report.All("File").size());
  for (const std::string& file : i686.report.All("File"))
    EXPECT_EQ(std::to_string(kDemoStamp), file.substr(file.rfind('|') + 1)) << file;
  EXPECT_EQ(6u, i686.report.All("Installed").size());
  for (const std::string& installed : i686.report.All("Installed"))
    EXPECT_EQ(std::string::npos, installed.find("(failed)")) << installed;

  const DemoRun x64 = RunDemoPackage(X64_DEMO_PACKAGE, "w32_demo_x64");
  ASSERT_TRUE(x64.report.exists) << "the x86_64 demo package (build the win64 preset first): " << X64_DEMO_PACKAGE;
  EXPECT_EQ(x64.title, i686.title);
  EXPECT_EQ(x64.exitCode, i686.exitCode);
  EXPECT_EQ(ComparableLines(x64.report, x64.folder), ComparableLines(i686.report, i686.folder));
}

handpack::Package FaultPackage() {
  handpack::Package package;
  package.image = FaultStubImage();
  package.languages = {{"English", {{"s0", "Demo Setup"}}}};
  std::string large(3 << 20, '\0');
  unsigned state = 7;
  for (char& c : large) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 16);
  }
  package.blocks = {{"Engine.exe*", EngineImage(), kDemoStamp}, {"large.bin", large, kDemoStamp, false}};
  return package;
}

// std::bad_alloc raised by the extraction, inside the setup step that the main window's timer
// message runs: caught before it reaches user32's dispatch (the i686 build's unwinder cannot pass
// it), reported by the entry point in its box, exit code 1, nothing started, the folder removed.
TEST(Win32Launcher, AFailureInTheSetupStepIsCaughtAtTheWindowProcedureAndReported) {
  StubRun run("w32_fault");
  const std::string exe = run.Place("Setup.exe", handpack::Build(FaultPackage()));
  const std::string report = run.PathOf("report.txt");
  // The inflater's 256 KiB output buffer is the first allocation above the limit.
  ASSERT_TRUE(run.Start(exe, "/EngineReport=" + report, {{kAllocationLimitVariable, "131072"}}));
  HWND box = run.WaitForWindow("KMsgBox", kStartMs + 60000);
  ASSERT_NE(nullptr, box) << "no failure report";
  ASSERT_TRUE(WaitForBoxFilled(box, 30000));
  testsupport::SaveScreenshot(box, "win32_launcher_fault_report");
  const std::string text = WindowTextOf(box) + "\n" + MessageBoxText(box);
  EXPECT_NE(std::string::npos, text.find("std::bad_alloc")) << text;
  EXPECT_NE(std::string::npos, text.find("bad_alloc")) << text;
  ClickButton(box, "OK");
  ASSERT_TRUE(run.WaitForExit(60000));
  EXPECT_EQ(1u, run.ExitCode()) << "a crash through user32 would end with an exception code";
  EXPECT_FALSE(ReadEngineReport(report).exists);
  EXPECT_FALSE(FolderExists(PrimaryFolderFor(exe)));
}

std::string VolumeFile(const std::string& name) { return std::string(VOLUMES_DIR) + "\\three\\" + name; }

bool StartsWithNoCase(const std::string& text, const std::string& start) {
  return text.size() >= start.size() && ::lstrcmpiA(text.substr(0, start.size()).c_str(), start.c_str()) == 0;
}

bool ProcessRunsFrom(const std::string& path) {
  win::KernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = snapshot && ::Process32First(snapshot.get(), &entry); more;
       more = ::Process32Next(snapshot.get(), &entry))
    if (StartsWithNoCase(ImagePathOf(entry.th32ProcessID), path)) return true;
  return false;
}

// The disc in drive D: for the length of the test.
class Disc {
 public:
  Disc() { Empty(); }
  ~Disc() { Empty(); }
  Disc(const Disc&) = delete;
  Disc& operator=(const Disc&) = delete;
  bool Put(const std::string& name) { return ::CopyFileA(VolumeFile(name).c_str(), ("D:\\" + name).c_str(), FALSE) != FALSE; }

 private:
  static void Empty() {
    for (const char* name : {"Setup.exe", "Setup.exe.001", "Setup.exe.002", "Setup.exe.003"})
      ::DeleteFileA((std::string("D:\\") + name).c_str());
  }
};

// The span launcher on the disc copies itself into the temporary folder, the copy reads the
// three volumes from the disc without a prompt, runs the demo engine and removes itself.
TEST(Win32Launcher, AThreeVolumePackageRunsFromTheCdRomDrive) {
  ASSERT_EQ(static_cast<UINT>(DRIVE_CDROM), ::GetDriveTypeA("D:\\")) << "the harness declares D: a CD-ROM drive";
  testsupport::DebugViewer viewer;
  Disc disc;
  for (const char* name : {"Setup.exe", "Setup.exe.001", "Setup.exe.002", "Setup.exe.003"}) ASSERT_TRUE(disc.Put(name)) << name;
  StubRun files("w32_volumes");
  const std::string launcher = "D:\\Setup.exe";
  const std::string copyFolder = PrimaryFolderFor(launcher);
  const std::string copy = copyFolder + "\\Y_Setup.exe";
  ASSERT_TRUE(files.Start(launcher, "/EngineReport=" + files.PathOf("report.txt")));
  ASSERT_TRUE(files.WaitForExit(kStartMs + 60000));
  EXPECT_EQ(0u, files.ExitCode()) << "the launcher starts its copy and ends";

  // The copy and the engine run from the copy's folder and the folders beside it named after it.
  // Once none of them runs any more, the folder has a minute to go.
  const DWORD start = ::GetTickCount();
  DWORD lastSeenRunning = start;
  while ((ProcessRunsFrom(copy) || FolderExists(copyFolder)) && ::GetTickCount() - start < kRunMs &&
         ::GetTickCount() - lastSeenRunning < 60000) {
    if (ProcessRunsFrom(copyFolder)) lastSeenRunning = ::GetTickCount();
    testsupport::PumpMessagesFor(500);
  }
  const EngineReport engine = ReadEngineReport(files.PathOf("report.txt"));
  ASSERT_TRUE(engine.exists) << viewer.Text();
  std::vector<std::string> names;
  for (const std::string& file : engine.All("File")) {
    names.push_back(file.substr(0, file.find('|')));
    EXPECT_EQ(std::to_string(kDemoStamp), file.substr(file.rfind('|') + 1)) << file;
  }
  std::sort(names.begin(), names.end());
  const std::vector<std::string> expected = {"Engine.exe", "Selvid.dll",  "Trelwyn.dll", "engine.script",
                                             "license.txt", "logo.bmp", "readme.txt", "settings.ini"};
  EXPECT_EQ(expected, names);
  EXPECT_EQ(launcher, engine.Get("OriginExe"));
  EXPECT_EQ("loaded", engine.Get("Selvid"));
  EXPECT_FALSE(ProcessRunsFrom(copy)) << "the copy still runs";
  EXPECT_FALSE(FolderExists(copyFolder)) << "the copy's folder is still there";
  EXPECT_FALSE(FolderExists(engine.Get("EngineFolder")));
  const std::string debug = viewer.Text();
  EXPECT_EQ(std::string::npos, debug.find("Disk prompt")) << debug;
}

}  // namespace
