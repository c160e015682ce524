// How the real stub.exe reads a package: through one opening that nobody can change while the
// run lasts, refusing what cannot be read or is framed to harm, streaming every block through
// fixed buffers, with a progress bar that ends with the last block and a second close request
// that cancels the extraction cleanly.
#include <windows.h>
#include <commctrl.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stub/util/Files.h"
#include "stub/util/UtilsWin.h"
#include "tests/support/WinTestSupport.h"
#include "tests/unit/package/PlainNameCases.h"
#include "tests/win/launcher_e2e/HandPackage.h"
#include "tests/win/launcher_e2e/StubRunner.h"

using namespace e2e;

namespace {

// Runs prepared packages through the real stub and watches, while it works, what other processes
// can see: the lock on the package file, the progress bar, the memory use and the message boxes.
// The package lies in the launcher itself or, with the switches /SpanCdLvl=2 and /SpanDiskFName1,
// in a separate volume. TakeBox answers one expected box, and RunToEnd clicks through however many
// come. The engine's report, which appears once the engine runs, marks the end of the extraction
// and lists the files it found.
constexpr DWORD kRunTimeoutMs = 120000;
constexpr std::uint32_t kStamp = 0x5A4B5A5Du;
constexpr std::uint8_t kShowTempDriveNotice = 1;

handpack::Package SetupPackage() {
  handpack::Package package;
  package.image = StubImage();
  package.blocks = {{"Engine.exe*", EngineImage(), kStamp}, {"readme.txt", "Read me first.\r\n", kStamp}};
  return package;
}

// The same package as a bare volume, which a level-2 copy runs by its path.
handpack::Package Volume(handpack::Package package) {
  package.image.clear();
  // The parameter is a copy, so clearing its image leaves the caller's package whole.
  return package;
}

std::vector<std::string> FileNames(const EngineReport& report) {
  std::vector<std::string> names;
  for (const std::string& file : report.All("File")) names.push_back(file.substr(0, file.find('|')));
  std::sort(names.begin(), names.end());
  return names;
}

std::string BoxText(HWND box) { return WindowTextOf(box) + "\n" + MessageBoxText(box); }

// Waits for the stub's message box, reads and closes it; "(no box)" when none came.
std::string TakeBox(StubRun& run, const std::string& screenshot, const std::string& button = "OK") {
  HWND box = run.WaitForWindow("KMsgBox", 30000);
  // The window exists before its text does, so a box found too early would be read as empty.
  if (!box || !WaitForBoxFilled(box, 10000)) return "(no box)";
  testsupport::SaveScreenshot(box, screenshot);
  const std::string text = BoxText(box);
  ClickButton(box, button);
  return text;
}

// Runs the package to its end, clicking every box away; the boxes' texts.
std::vector<std::string> RunToEnd(StubRun& run) {
  std::vector<std::string> boxes;
  const DWORD start = ::GetTickCount();
  while (run.Running() && ::GetTickCount() - start < kRunTimeoutMs) {
    if (HWND box = run.FindWindowOfClass("KMsgBox")) {
      WaitForBoxFilled(box, 10000);
      boxes.push_back(BoxText(box));
      // The loop below waits for the window to go, or the next pass would find the same box and
      // count it twice.
      ClickButton(box, "OK");
      while (::IsWindow(box) && ::GetTickCount() - start < kRunTimeoutMs) testsupport::PumpMessagesFor(20);
    }
    testsupport::PumpMessagesFor(20);
  }
  run.WaitForExit(5000);
  return boxes;
}

TEST(PackageReading, NobodyCanChangeThePackageWhileItRuns) {
  StubRun run("rewrite");
  handpack::Package package = Volume(SetupPackage());
  package.flags = kShowTempDriveNotice;  // a question between the opening and the extraction
  const std::string volume = run.Place("pkg.vol", handpack::Build(package));
  handpack::Package changed = package;
  // Longer than the 16 bytes of the first text, so that a swap would show in the size the engine
  // reports.
  changed.blocks[1].data = "Swapped in after the check, much longer than the first text.";
  const std::string exe = run.Place("a\\Setup.exe", handpack::Build(SetupPackage()));
  const std::string report = run.PathOf("report.txt");
  ASSERT_TRUE(run.Start(exe, "/SpanCdLvl=2 /SpanDiskFName1=" + volume + " /EngineReport=" + report));
  HWND box = run.WaitForWindow("KMsgBox", 30000);
  ASSERT_NE(nullptr, box);
  ASSERT_TRUE(WaitForBoxFilled(box, 10000));

  // While the run lasts, the package can be read but not written, renamed or deleted.
  win::FileHandle writer(::CreateFileA(volume.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                       FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr));
  // Taken at once, as later calls can overwrite the thread's last error. The open shares
  // everything, so a sharing violation here points to how the stub holds the file.
  const DWORD writeError = ::GetLastError();
  // If the open works after all, the swap is really made, so the check on readme.txt at the end
  // shows its effect.
  if (writer) {
    const std::string bytes = handpack::Build(changed);
    DWORD written = 0;
    ::WriteFile(writer.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    writer.reset();
  }
  EXPECT_FALSE(::MoveFileA(volume.c_str(), (volume + ".moved").c_str()));
  EXPECT_FALSE(::DeleteFileA(volume.c_str()));
  // This open shares reading only, so it would also fail if the stub held the file for writing.
  win::FileHandle reader(
      ::CreateFileA(volume.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(reader) << "others may still read it";
  reader.reset();
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), writeError);
  // The question held the stub between the opening and the extraction; Yes lets it go on with the
  // file it has open.
  ClickButton(box, "&Yes");
  ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs));

  const EngineReport engine = ReadEngineReport(report);
  ASSERT_TRUE(engine.exists);
  const std::vector<std::string> files = engine.All("File");
  EXPECT_NE(files.end(), std::find(files.begin(), files.end(), "readme.txt|16|" + std::to_string(kStamp)))
      << "the run used the bytes it checked";
}

TEST(PackageReading, APackageThatExistsButCannotBeReadIsAFailedCheck) {
  StubRun run("unreadable");
  const std::string volume = run.Place("pkg.vol", handpack::Build(Volume(SetupPackage())));
  // Held by another program without any sharing.
  win::FileHandle exclusive(::CreateFileA(volume.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  // Without this handle the stub could read the volume and the test would show nothing. It is
  // declared after run, so it is closed before run is destroyed.
  ASSERT_TRUE(exclusive);
  const std::string exe = run.Place("a\\Setup.exe", handpack::Build(SetupPackage()));
  const std::string report = run.PathOf("report.txt");
  ASSERT_TRUE(run.Start(exe, "/SpanCdLvl=2 /SpanDiskFName1=" + volume + " /EngineReport=" + report));
  const std::string text = TakeBox(run, "launcher_error_unreadable_package");
  EXPECT_NE(std::string::npos, text.find("Bad CRC!")) << text;
  ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs));
  EXPECT_EQ(0u, run.ExitCode());
  EXPECT_FALSE(ReadEngineReport(report).exists);
}

TEST(PackageReading, HostileBlocksStopTheRunOrWriteNothing) {
  // engineRuns parts two kinds of bad block: one whose length cannot be followed stops the run at
  // the check, while one that is framed well but holds no usable file is passed over without a
  // box.
  struct Case {
    const char* name;
    handpack::Block block;
    bool engineRuns;
  };
  // The first claims 5000 bytes but brings 5. 0x80000000 read as a signed length is -2147483648,
  // whose positive counterpart does not fit in a signed 32-bit value. The last text has exactly
  // the 20 bytes its length of -20 announces, so only the absent NUL is wrong.
  const Case cases[] = {
      {"a length past the volume end", handpack::RawBlock(5000, "short"), false},
      {"length 0x80000000", handpack::RawBlock(0x80000000u, "abcd"), false},
      {"a zero-length block", handpack::RawBlock(0, ""), true},
      {"a block without a NUL byte", handpack::RawBlock(static_cast<std::uint32_t>(-20), "|nonul.txt|1|no nul."), true},
  };
  for (const Case& c : cases) {
    StubRun run("hostile_blocks");
    handpack::Package package = SetupPackage();
    package.blocks.push_back(c.block);
    const std::string exe = run.Place("Setup.exe", handpack::Build(package));
    const std::string report = run.PathOf("report.txt");
    ASSERT_TRUE(run.Start(exe, "/EngineReport=" + report)) << c.name;
    const std::vector<std::string> boxes = RunToEnd(run);
    EXPECT_EQ(0u, run.ExitCode()) << c.name;
    EXPECT_EQ(c.engineRuns, ReadEngineReport(report).exists) << c.name;
    if (c.engineRuns) {
      EXPECT_TRUE(boxes.empty()) << c.name << ": " << (boxes.empty() ? "" : boxes[0]);
      // The inner parentheses keep the comma in the braces from splitting the macro's arguments.
      EXPECT_EQ((std::vector<std::string>{"Engine.exe", "readme.txt"}), FileNames(ReadEngineReport(report))) << c.name;
    } else {
      ASSERT_EQ(1u, boxes.size()) << c.name;
      EXPECT_NE(std::string::npos, boxes[0].find("Bad CRC!")) << c.name << ": " << boxes[0];
    }
  }
}

TEST(PackageReading, DeviceNamesAreRefusedAndTheRestIsExtracted) {
  StubRun run("devices");
  handpack::Package package = SetupPackage();
  // Each name has to be refused, yet the stub must go on to the next block and show a box only for
  // the first.
  for (const std::string& name : plainnames::Devices()) package.blocks.push_back({name, "device payload", kStamp});
  const std::string exe = run.Place("Setup.exe", handpack::Build(package));
  const std::string report = run.PathOf("report.txt");
  ASSERT_TRUE(run.Start(exe, "/EngineReport=" + report));
  const std::vector<std::string> boxes = RunToEnd(run);
  ASSERT_EQ(1u, boxes.size()) << "the first refusal only is reported";
  EXPECT_NE(std::string::npos, boxes[0].find("Unable to save Extracted File!")) << boxes[0];
  EXPECT_EQ((std::vector<std::string>{"Engine.exe", "readme.txt"}), FileNames(ReadEngineReport(report)));
}

LRESULT BarPosition(HWND bar) { return ::SendMessageA(bar, PBM_GETPOS, 0, 0); }
// wParam FALSE asks for the upper limit. It comes back as the result, with no pointer passed,
// because an address of this process would mean nothing in the stub's.
LRESULT BarMaximum(HWND bar) { return ::SendMessageA(bar, PBM_GETRANGE, FALSE, 0); }

TEST(PackageReading, TheBarEndsWithTheLastBlockWhateverItsRange) {
  struct Case {
    const char* name;
    std::vector<handpack::Block> more;
  };
  std::vector<handpack::Block> megabytes;
  // Five blocks under one name, filled with a to e: the bar has to count blocks, not files.
  for (int i = 0; i < 5; ++i) megabytes.push_back({"big.bin", std::string(1 << 20, static_cast<char>('a' + i)), kStamp});
  // More steps than the 16-bit range message can carry.
  std::vector<handpack::Block> many(70000, handpack::RawBlock(0, ""));
  const Case cases[] = {{"one file in five blocks", megabytes}, {"70,000 blocks", many}};
  for (const Case& c : cases) {
    StubRun run("bar_end");
    handpack::Package package = SetupPackage();
    package.blocks.insert(package.blocks.end(), c.more.begin(), c.more.end());
    const std::string exe = run.Place("Setup.exe", handpack::Build(package));
    const std::string report = run.PathOf("report.txt");
    // The dialog keeps the stub and its bar alive for 3 s after the engine, long enough to read
    // the bar.
    ASSERT_TRUE(run.Start(exe, "/DialogMs=3000 /EngineReport=" + report)) << c.name;
    HWND main = run.WaitForWindow(exe, 30000);
    ASSERT_NE(nullptr, main) << c.name;
    HWND bar = ::FindWindowExA(main, nullptr, PROGRESS_CLASSA, nullptr);
    ASSERT_NE(nullptr, bar);
    // Once the engine runs, the extraction is over: the bar stands where the last block left it.
    const DWORD start = ::GetTickCount();
    while (run.Running() && !ReadEngineReport(report).exists && ::GetTickCount() - start < kRunTimeoutMs)
      testsupport::PumpMessagesFor(50);
    // One step per block is expected: 2 + 5 = 7 and 2 + 70000 = 70002. Cut to 16 bits, the second
    // would be 4466.
    const LRESULT blocks = static_cast<LRESULT>(package.blocks.size());
    EXPECT_EQ(blocks, BarMaximum(bar)) << c.name;
    EXPECT_EQ(blocks, BarPosition(bar)) << c.name;
    ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs)) << c.name;
  }
}

TEST(PackageReading, ASecondCloseRequestCancelsTheExtractionCleanly) {
  StubRun run("cancel");
  // The 1.5 GiB added here have to last until both close requests arrive; deflated, the repeated
  // byte takes little room in the package.
  handpack::Package package = SetupPackage();
  package.blocks.push_back(handpack::RepeatedBlock("big.bin", 'z', 1536ull << 20));
  const std::string exe = run.Place("Setup.exe", handpack::Build(package));
  const std::string report = run.PathOf("report.txt");
  ASSERT_TRUE(run.Start(exe, "/EngineReport=" + report));
  HWND main = run.WaitForWindow(exe, 30000);
  ASSERT_NE(nullptr, main);
  const std::string folder = PrimaryFolderFor(exe);
  const DWORD start = ::GetTickCount();
  // A size above 0 proves that this very block is being written, so the close requests land in the
  // middle of it.
  while (run.Running() && FileSizeByName(folder + "\\big.bin") == 0 && ::GetTickCount() - start < kRunTimeoutMs)
    testsupport::PumpMessagesFor(10);
  ASSERT_GT(FileSizeByName(folder + "\\big.bin"), 0) << "the large block is being extracted";
  ::PostMessageA(main, WM_CLOSE, 0, 0);
  ::PostMessageA(main, WM_CLOSE, 0, 0);
  bool boxSeen = false;
  // The same start is used again, so both waits share one limit of 120 s.
  while (run.Running() && ::GetTickCount() - start < kRunTimeoutMs) {
    boxSeen |= run.FindWindowOfClass("KMsgBox") != nullptr;
    testsupport::PumpMessagesFor(20);
  }
  ASSERT_TRUE(run.WaitForExit(5000));
  EXPECT_EQ(0u, run.ExitCode());
  EXPECT_FALSE(boxSeen) << "no save failure, no check failure";
  EXPECT_FALSE(ReadEngineReport(report).exists) << "no engine after a cancel";
  EXPECT_FALSE(FolderExists(folder)) << "the folder is removed";
}

TEST(PackageReading, MemoryDoesNotGrowWithTheSizeOfABlock) {
  StubRun run("memory");
  handpack::Package package = SetupPackage();
  package.blocks.push_back(handpack::RepeatedBlock("big.bin", '\0', 256ull << 20));
  const std::string exe = run.Place("Setup.exe", handpack::Build(package));
  const std::string report = run.PathOf("report.txt");
  ASSERT_TRUE(run.Start(exe, "/EngineReport=" + report));
  ASSERT_NE(nullptr, run.WaitForWindow(exe, 30000));
  // The system keeps this peak as a high-water mark, so a short spike between two samples still
  // shows in the next one. A failed query gives 0.
  const auto peak = [&] {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    return ::GetProcessMemoryInfo(run.Process(), &counters, sizeof(counters)) ? counters.PeakWorkingSetSize : 0;
  };
  // The window shows a second before the extraction begins: its peak so far is the baseline.
  const SIZE_T baseline = peak();
  // Starting at the baseline and raised only by max, highest cannot fall below it, so the unsigned
  // difference at the end cannot wrap.
  SIZE_T highest = baseline;
  const DWORD start = ::GetTickCount();
  while (run.Running() && !ReadEngineReport(report).exists && ::GetTickCount() - start < kRunTimeoutMs) {
    highest = std::max(highest, peak());
    testsupport::PumpMessagesFor(20);
  }
  ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs));
  const EngineReport engine = ReadEngineReport(report);
  ASSERT_TRUE(engine.exists);
  const std::vector<std::string> files = engine.All("File");
  EXPECT_NE(files.end(), std::find_if(files.begin(), files.end(), [](const std::string& file) {
              // rfind limited to position 0 tests the start of the line; 268435456 is 256 << 20.
              return file.rfind("big.bin|268435456|", 0) == 0;
            })) << "the whole block was written";
  ASSERT_GT(baseline, 0u) << "the working set cannot be read here";
  // The limit of 16 MiB is a sixteenth of the block, so holding the content in memory would go far
  // beyond it.
  EXPECT_LE(highest - baseline, SIZE_T{16} << 20) << "baseline " << baseline << ", peak " << highest;
  RecordProperty("PeakGrowthBytes", std::to_string(highest - baseline));
}

}  // namespace
