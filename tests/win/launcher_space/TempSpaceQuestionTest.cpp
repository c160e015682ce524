// The temporary-drive question of a package that asks for it, with the real stub.exe: the box
// names the temporary drive and the space that the package's table gives for that drive's
// cluster size; No ends the run before anything is extracted or started, Yes goes on.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "stub/util/UtilsWin.h"
#include "tests/support/WinTestSupport.h"
#include "tests/win/launcher_e2e/HandPackage.h"
#include "tests/win/launcher_e2e/StubRunner.h"

using namespace e2e;

namespace {

constexpr DWORD kRunTimeoutMs = 120000;
constexpr std::uint8_t kShowTempDriveNotice = 1;
constexpr std::size_t kSpaceTableOffset = 28;  // in the trailer: 9 byte counts
constexpr std::uint32_t kMebibyte = 1048576;

// Entry k of the space table is (20 + k) MiB, so the megabytes in the box tell which entry the
// stub took: "24.0" for 4096-byte clusters.
std::string PackageAskingForTheTempDrive() {
  handpack::Package package;
  package.image = StubImage();
  package.flags = kShowTempDriveNotice;
  package.blocks = {{"Engine.exe*", EngineImage(), 0}, {"readme.txt", "Read me first.\r\n", 0}};
  std::string bytes = handpack::Build(package);
  const std::size_t table = bytes.size() - handpack::kTrailerLength + kSpaceTableOffset;
  for (std::uint32_t k = 0; k < 9; ++k) {
    const std::uint32_t value = (20 + k) * kMebibyte;
    for (int i = 0; i < 4; ++i) bytes[table + 4 * k + i] = static_cast<char>(value >> (8 * i));
  }
  return bytes;
}

// The cluster size of the drive that holds the temporary folder, asked of the system here.
std::uint32_t TempDriveClusterSize() {
  const std::string root = TempDir(true).substr(0, 3);
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  if (!::GetDiskFreeSpaceA(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) return 0;
  return sectorsPerCluster * bytesPerSector;
}

// The space-table entry for a cluster size: entry k covers clusters of 512 << (k - 1) bytes
// (512 ... 65536), entry 0 a size that is none of them.
int EntryForCluster(std::uint32_t cluster) {
  static const std::uint32_t kClusterOfEntry[] = {0, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
  int entry = 0;
  for (int k = 1; k <= 8; ++k)
    if (cluster >= kClusterOfEntry[k]) entry = k;
  return entry;
}

std::set<std::string> SetupFoldersInTemp() {
  std::set<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = ::FindFirstFileA((TempDir(true) + "SETUP_*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do names.insert(found.cFileName);
  while (::FindNextFileA(search, &found));
  ::FindClose(search);
  return names;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Answer {
  const char* button;
  bool engineRuns;
};

class TempSpaceQuestion : public ::testing::TestWithParam<Answer> {};

TEST_P(TempSpaceQuestion, NamesTheDriveAndTheSpaceForItsClusterSize) {
  const Answer answer = GetParam();
  const std::set<std::string> foldersBefore = SetupFoldersInTemp();
  StubRun run(std::string("space_") + (answer.engineRuns ? "yes" : "no"));
  const std::string exe = run.Place("Setup.exe", PackageAskingForTheTempDrive());
  const std::string report = run.PathOf("report.txt");
  ASSERT_TRUE(run.Start(exe, "/EngineReport=" + report));

  HWND box = run.WaitForWindow("KMsgBox", 30000);
  ASSERT_NE(nullptr, box);
  ASSERT_TRUE(WaitForBoxFilled(box, 10000));
  testsupport::SaveScreenshot(box, std::string("temp_drive_question_") + (answer.engineRuns ? "yes" : "no"));
  const std::string text = MessageBoxText(box);
  const std::string drive = std::string(1, static_cast<char>(::toupper(TempDir(true)[0]))) + ":";
  const std::uint32_t cluster = TempDriveClusterSize();
  char required[32];
  std::snprintf(required, sizeof(required), "%d.0 MB", 20 + EntryForCluster(cluster));
  EXPECT_EQ("Confirm", WindowTextOf(box));
  EXPECT_TRUE(Contains(text, "Kavro will extract files to your Temp Drive (" + drive + ")")) << text;
  EXPECT_TRUE(Contains(text, "Estimated space required on your Temp drive is:")) << text;
  EXPECT_TRUE(Contains(text, required)) << "cluster size " << cluster << ": " << text;
  EXPECT_TRUE(Contains(text, "Free space available on your Temp drive is:")) << text;
  EXPECT_TRUE(Contains(text, "Continue with Setup?")) << text;
  EXPECT_FALSE(Contains(text, "Limited Free Space")) << "there is room: the notice, not the warning";
  EXPECT_FALSE(ReadEngineReport(report).exists) << "the engine started before the answer";

  ASSERT_TRUE(ClickButton(box, answer.button));
  ASSERT_TRUE(run.WaitForExit(kRunTimeoutMs));
  EXPECT_EQ(0u, run.ExitCode());
  EXPECT_EQ(answer.engineRuns, ReadEngineReport(report).exists);
  EXPECT_EQ(foldersBefore, SetupFoldersInTemp()) << "the run left a temporary folder behind";
}

INSTANTIATE_TEST_SUITE_P(Answers, TempSpaceQuestion,
                         ::testing::Values(Answer{"&No", false}, Answer{"&Yes", true}),
                         [](const ::testing::TestParamInfo<Answer>& param) {
                           return param.param.engineRuns ? std::string("Yes") : std::string("No");
                         });

}  // namespace
