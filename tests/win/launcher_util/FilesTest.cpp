// File helpers: partial reads, block-wise writes with a progress callback, appends with a stored
// time, free space and recursive deletion.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stub/util/Files.h"
#include "stub/util/UtilsWin.h"

namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time out of each other's folders.
    // TempDir(true) already ends in a backslash.
    folder_ = TempDir(true) + "launcher_files_" + std::to_string(::GetCurrentProcessId());
    ASSERT_TRUE(ForceFolders(folder_ + "\\sub\\deeper"));
  }
  void TearDown() override { DeleteTree(folder_, true); }
  std::string Path(const std::string& name) const { return folder_ + "\\" + name; }
  std::string folder_;
};

TEST_F(FilesTest, ReadFilePartHonoursOffsetAndLimit) {
  std::string hundred;
  // The byte at offset n is the digit n % 10, so a part that is read shows where it came from:
  // offset 95 starts with '5'.
  for (int i = 0; i < 100; ++i) hundred += static_cast<char>('0' + i % 10);
  ASSERT_TRUE(WriteFileData(Path("h.bin"), hundred, 0, WriteProgress(), false));
  // Ten bytes are asked for but only five remain after offset 95, so the result is cut short. An
  // offset at the end or below zero gives an empty text, as does a missing file, and a limit of 0
  // means the whole rest.
  EXPECT_EQ("56789", ReadFilePart(Path("h.bin"), 10, false, 95));
  EXPECT_EQ("", ReadFilePart(Path("h.bin"), 0, false, 100));
  EXPECT_EQ("", ReadFilePart(Path("h.bin"), 0, false, -1));
  EXPECT_EQ(hundred, ReadFilePart(Path("h.bin"), 0, false, 0));
  EXPECT_EQ("", ReadFilePart(Path("missing.bin"), 0, false, 0));
  ASSERT_TRUE(WriteFileData(Path("t.txt"), "  padded \r\n", 0, WriteProgress(), false));
  // The third argument trims blanks and the line end on both sides.
  EXPECT_EQ("padded", ReadFilePart(Path("t.txt"), 0, true, 0));
}

struct BlockCase {
  std::size_t size;
  std::vector<std::int64_t> reported;  // the written counts the callback sees
};

TEST_F(FilesTest, WritesInBlocksAndReportsEachOne) {
  std::vector<std::int64_t> twenty{0};
  for (int i = 1; i <= 20; ++i) twenty.push_back(i * 1048576LL);
  // The callback is first called with 0, before any data. The block size grows with the data: 5000
  // bytes go out as four blocks of 1024 and a rest of 904, 20 MiB as twenty blocks of 1 MiB, and
  // 700 bytes as one block.
  const BlockCase cases[] = {{5000, {0, 1024, 2048, 3072, 4096, 5000}}, {20 * 1048576, twenty}, {700, {0, 700}}};
  for (const BlockCase& c : cases) {
    std::vector<std::int64_t> seen;
    const WriteProgress progress = [&](int, int, std::int64_t total, std::int64_t written, int, bool&) {
      EXPECT_EQ(static_cast<std::int64_t>(c.size), total);
      seen.push_back(written);
    };
    ASSERT_TRUE(WriteFileData(Path("blocks.bin"), std::string(c.size, 'b'), 0, progress, false));
    EXPECT_EQ(c.reported, seen) << c.size;
    EXPECT_EQ(static_cast<std::int64_t>(c.size), FileSizeByName(Path("blocks.bin")));
  }
}

TEST_F(FilesTest, ACallbackCanStopTheWrite) {
  const WriteProgress stopAfterFirst = [](int, int, std::int64_t, std::int64_t written, int, bool& stop) {
    // The opening call with 0 written lets the write go on; the next one, after 1024 bytes, stops
    // it. The file keeps that first block, and the write returns false.
    stop = written > 0;
  };
  EXPECT_FALSE(WriteFileData(Path("stopped.bin"), std::string(5000, 's'), 0, stopAfterFirst, false));
  EXPECT_EQ(1024, FileSizeByName(Path("stopped.bin")));
}

TEST_F(FilesTest, AppendKeepsWhatIsThereAndSetsTheDosTime) {
  // The DOS format counts years from 1980, so 46 is 2026, and stores seconds in steps of two, so
  // 29 is 58. An odd second could not be read back unchanged.
  const std::uint32_t stamp = (46u << 25) | (3u << 21) | (5u << 16) | (14u << 11) | (3u << 5) | 29u;  // 2026-03-05 14:03:58
  // The last argument selects appending, which also creates the file when it is not there yet.
  ASSERT_TRUE(WriteFileData(Path("a.txt"), "first|", 0, WriteProgress(), true));
  ASSERT_TRUE(WriteFileData(Path("a.txt"), "second", stamp, WriteProgress(), true));
  EXPECT_EQ("first|second", ReadFilePart(Path("a.txt"), 0, false, 0));
  // The time is checked before the next append, which writes to the file again without passing a
  // time.
  EXPECT_EQ(stamp, FileDosTime(Path("a.txt")));
  ASSERT_TRUE(AppendText(Path("a.txt"), "!", true, 0));
  EXPECT_EQ("first|second!\r\n", ReadFilePart(Path("a.txt"), 0, false, 0));
}

TEST_F(FilesTest, DeleteTreeRemovesEverythingAndSaysWhetherItExisted) {
  ASSERT_TRUE(WriteFileData(Path("sub\\deeper\\x.txt"), "x", 0, WriteProgress(), false));
  ASSERT_TRUE(WriteFileData(Path("sub\\ro.txt"), "r", 0, WriteProgress(), false));
  ::SetFileAttributesA(Path("sub\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  // The read-only file must not stop the removal. The result is true only when there was something
  // to remove, so the second call and the empty path give false.
  EXPECT_TRUE(DeleteTree(folder_, true));
  EXPECT_FALSE(FolderExists(folder_));
  EXPECT_FALSE(DeleteTree(folder_, true));
  EXPECT_FALSE(DeleteTree(std::string(), true));
}

TEST_F(FilesTest, DeleteFilesSaysWhetherAnythingMatched) {
  ASSERT_TRUE(WriteFileData(Path("one.tmp"), "1", 0, WriteProgress(), false));
  ASSERT_TRUE(WriteFileData(Path("two.tmp"), "2", 0, WriteProgress(), false));
  EXPECT_TRUE(DeleteFiles(Path("*.tmp"), false));
  EXPECT_FALSE(FileExists(Path("one.tmp")));
  // Nothing matches any more, so the same call now gives false. The subfolder stays, because the
  // pattern is applied to files only.
  EXPECT_FALSE(DeleteFiles(Path("*.tmp"), false));
  EXPECT_TRUE(FolderExists(Path("sub")));
}

TEST_F(FilesTest, FreeSpaceOfTheTempDriveIsPositive) {
  EXPECT_GT(DiskFreeBytes(folder_), 0.0);
  // An empty path gives 0 rather than the space of some default drive.
  EXPECT_EQ(0.0, DiskFreeBytes(std::string()));
  // A folder that does not exist falls back to its drive's root (the values themselves move
  // with whatever else writes to the disk meanwhile).
  EXPECT_GT(DiskFreeBytes(folder_.substr(0, 3) + "nonexistent\\x"), 0.0);
}

}  // namespace
