// Packages built by kpack with and without quick_start, run by the real stub.exe under Wine:
// the quick one takes the same road without the pauses, with the same results.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "stub/util/Files.h"
#include "tests/support/DebugViewer.h"
#include "tests/support/WinTestSupport.h"
#include "tests/win/launcher_e2e/HandPackage.h"
#include "tests/win/launcher_e2e/StubRunner.h"
#include "tools/pack/Manifest.h"
#include "tools/pack/PackageWriter.h"

using namespace e2e;

namespace {

// Limit for one whole run, the engine's 1500 ms dialog included; past it WaitForExit kills the
// stub and returns false.
constexpr DWORD kRunTimeoutMs = 90000;
// Goes into the manifest as a decimal number and must come back as the last field of the engine's
// File entries.
constexpr std::uint32_t kStamp = 0x5A4B5A5Du;
// Counted from the start of the trailer, which fills the last kTrailerLength bytes of a package,
// not from the start of the file.
constexpr std::size_t kFlagsOffset = 65;
constexpr unsigned char kQuickStartBit = 0x40;

// Repeatable filler: the same size and seed give the same bytes, so the installed copy can be
// compared with the string in memory. The unsigned state wraps modulo 2^32, and the byte is taken
// from bits 16 to 23 because the low bits of such a generator repeat after short periods.
std::string Pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned state = seed;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 16);
  }
  return bytes;
}

// The package kpack builds from the run's input files, with or without the key; empty on a fault.
std::string BuildWithKpack(const StubRun& run, bool quickStart, std::string& error) {
  // The stamp is fixed and only the quick_start line depends on the parameter, so two builds of
  // the same inputs can be compared byte by byte.
  const std::string text = "[package]\nstub = " + BinFolder() + "stub.exe\npass_exit_code = yes\nstamp = " +
                           std::to_string(kStamp) + "\n" + (quickStart ? "quick_start = yes\n" : "") +
                           "[engine]\nfile = in\\Engine.exe\n[files]\nreadme.txt = in\\readme.txt\n"
                           "data.bin = in\\data.bin\n[language English]\ns0 = Quick Setup\n";
  const std::optional<kpack::Manifest> manifest = kpack::ParseManifest(text, run.Folder(), error);
  if (!manifest) return std::string();
  const std::string output = run.PathOf(quickStart ? "quick.exe" : "plain.exe");
  const kpack::BuildResult built = kpack::BuildPackage(*manifest, output, false, 1);
  error = built.error;
  return built.ok ? handpack::ReadFile(output) : std::string();
}

// The defaults are those of a run that did not finish: RunInFolder returns them untouched when the
// start or the wait fails. folderLeft begins as true so that such a run cannot look cleaned up.
struct Outcome {
  DWORD stubExitCode = STILL_ACTIVE;
  bool dialogClosedFirst = false;
  bool quickLine = false;
  EngineReport engine;
  std::string expectedCommandLine;
  std::string installedData;
  bool folderLeft = true;
};

// Runs the package in the foreground with an engine that keeps a dialog open after it ended.
Outcome RunInFolder(StubRun& run, const std::string& name, const std::string& bytes) {
  // Created before the stub starts, so that it is already there when the stub writes its debug
  // output.
  testsupport::DebugViewer viewer;
  Outcome outcome;
  // The name becomes a subfolder, so the plain and the quick run share no report, target or dialog
  // file.
  const std::string exe = run.Place(name + "\\Setup.exe", bytes);
  const std::string report = run.PathOf(name + "\\report.txt");
  const std::string target = run.PathOf(name + "\\installed");
  const std::string dialogClosed = run.PathOf(name + "\\dialog-closed.txt");
  const std::string args = "/EngineReport=" + report + " /Target=" + target + " /DialogMs=1500 /DialogClosedFile=" +
                           dialogClosed + " /ExitCode=3010";
  if (!run.Start(exe, args) || !run.WaitForExit(kRunTimeoutMs)) return outcome;
  outcome.stubExitCode = run.ExitCode();
  // The process handle stays open in run after the exit, so its times can still be read. The two
  // 32-bit halves of the exit time are joined into one number and compared with the one in the
  // dialog file; equal times count as closed first. If either cannot be read, dialogClosedFirst
  // stays false.
  FILETIME created, exited, kernel, user;
  unsigned long long dialogEnded = 0;
  if (::GetProcessTimes(run.Process(), &created, &exited, &kernel, &user) &&
      std::ifstream(dialogClosed) >> dialogEnded)
    outcome.dialogClosedFirst =
        dialogEnded <= ((static_cast<unsigned long long>(exited.dwHighDateTime) << 32) | exited.dwLowDateTime);
  outcome.quickLine = viewer.Text().find("========= QuickStart: no pauses ==========\r\n") != std::string::npos;
  outcome.engine = ReadEngineReport(report);
  const std::string folder = outcome.engine.Get("EngineFolder");
  // The thread token comes from the engine's own report, so the later comparison checks where it
  // stands in the command line, not its value. The folder, the arguments and the origin path are
  // worked out here independently of the engine.
  outcome.expectedCommandLine = PrimaryFolderFor(exe) + "\\Engine.exe " + args + " /TH_ID=" +
                                outcome.engine.Get("ThreadToken") + " /OriginExe=\"" + exe + "\"";
  outcome.installedData = handpack::ReadFile(target + "\\data.bin");
  // A report without EngineFolder counts as a folder left behind, so a missing value cannot pass
  // for a removal.
  outcome.folderLeft = folder.empty() || FolderExists(folder);
  return outcome;
}

TEST(QuickStart, KpackSetsOneFlagBitAndTheStubRunsTheSameRoadWithTheSameResults) {
  StubRun run("quick_start");
  run.Place("in\\Engine.exe", EngineImage());
  run.Place("in\\readme.txt", "Read me first.\r\n");
  const std::string data = Pattern(300000, 3);
  run.Place("in\\data.bin", data);
  std::string error;
  const std::string plain = BuildWithKpack(run, false, error);
  ASSERT_FALSE(plain.empty()) << error;
  const std::string quick = BuildWithKpack(run, true, error);
  ASSERT_FALSE(quick.empty()) << error;

  // The key sets bit 6 of the trailer's flags (bit 5 is pass_exit_code) and changes no other byte.
  ASSERT_EQ(plain.size(), quick.size());
  // One index serves both packages because their sizes were just found equal. The byte is 0x20 in
  // the plain one and 0x20 | 0x40 = 0x60 in the quick one.
  const std::size_t flags = plain.size() - handpack::kTrailerLength + kFlagsOffset;
  EXPECT_EQ(0x20, static_cast<unsigned char>(plain[flags]));
  EXPECT_EQ(0x20 | kQuickStartBit, static_cast<unsigned char>(quick[flags]));
  std::string unflagged = quick;
  unflagged[flags] = static_cast<char>(unflagged[flags] & ~kQuickStartBit);
  // Compared inside EXPECT_TRUE so that a mismatch prints the message and not two binary packages.
  EXPECT_TRUE(plain == unflagged) << "the quick package differs from the plain one beyond the flag bit";

  for (const bool quickStart : {false, true}) {
    const std::string name = quickStart ? "quick" : "plain";
    const Outcome outcome = RunInFolder(run, name, quickStart ? quick : plain);
    EXPECT_EQ(3010u, outcome.stubExitCode) << name << ": the engine's code, passed on";
    ASSERT_TRUE(outcome.engine.exists) << name;
    EXPECT_EQ(quickStart, outcome.quickLine) << name;
    EXPECT_EQ(outcome.expectedCommandLine, outcome.engine.Get("CommandLine")) << name;
    EXPECT_EQ("5", outcome.engine.Get("ShowWindow")) << name;
    EXPECT_EQ("1", outcome.engine.Get("AtomFound")) << name;
    EXPECT_EQ("3010", outcome.engine.Get("ExitCode")) << name;
    // Sorted so that the order of the report does not matter. The sort goes by byte value, which
    // puts the capital E of Engine.exe before data.bin. An entry is name, size and stamp;
    // readme.txt has 14 characters plus CR and LF, hence 16.
    std::vector<std::string> files = outcome.engine.All("File");
    std::sort(files.begin(), files.end());
    const std::vector<std::string> expectedFiles = {"Engine.exe|" + std::to_string(EngineImage().size()) + "|" +
                                                        std::to_string(kStamp),
                                                    "data.bin|300000|" + std::to_string(kStamp),
                                                    "readme.txt|16|" + std::to_string(kStamp)};
    EXPECT_EQ(expectedFiles, files) << name;
    EXPECT_TRUE(outcome.dialogClosedFirst) << name << ": the stub ended before the engine's dialog";
    EXPECT_TRUE(outcome.installedData == data) << name;
    EXPECT_FALSE(outcome.folderLeft) << name << ": the temporary folder is removed at the end";
  }
}

}  // namespace
