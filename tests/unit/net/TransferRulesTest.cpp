/*
 * Pins the pure rules behind a download with tables of inputs and exact results, from the progress
 * step to the packed file time. Redirects are split between two functions: ResolveRedirect makes a
 * full address of the location, whatever its scheme, and RedirectRefusal says whether it may be
 * followed. The last test feeds sizes and times of finished reads to a ReadSizer, whose state is
 * the size of the next read.
 */
#include "stub/net/TransferRules.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(DownloadChunkSize, IsATenthOfTheFileBetweenOneAndEightKilobytes) {
  struct Case {
    std::uint32_t size, chunk, maximum;
  };
  const std::vector<Case> cases = {
      {5, 1, 6},          {0, 1, 1},          {10, 1, 11},          {1000000, 8192, 124},
      {81920, 8192, 11},  {81930, 8192, 12},  {819, 81, 12},        {kUnknownSize, 8192, 524289},
  };
  for (const Case& c : cases) {
    // The chunk is size / 10 held within 1 to 8192, and the maximum is the number of chunks
    // rounded up, plus one: 81930 / 8192 is just over 10, so 11 + 1 = 12. An empty file still gets
    // a chunk of 1, which keeps the division valid.
    const std::uint32_t chunk = DownloadChunkSize(c.size);
    EXPECT_EQ(c.chunk, chunk) << c.size;
    EXPECT_EQ(c.maximum, ProgressMaximum(c.size, chunk)) << c.size;
  }
}

TEST(DownloadDisplayName, IsTheTextAfterTheLastSlashOrBackslash) {
  EXPECT_EQ("Full.exe", DownloadDisplayName("http://host:81/a/b/Full.exe"));
  EXPECT_EQ("y.exe", DownloadDisplayName("C:\\x\\y.exe"));
  EXPECT_EQ("", DownloadDisplayName("http://host/"));
  EXPECT_EQ("plain", DownloadDisplayName("plain"));
}

TEST(PartialFileName, AddsSizeAndStampModulo2To32) {
  EXPECT_EQ("C:\\t\\Full.exe.1000005", PartialFileName("C:\\t\\Full.exe", 1000000, 5));
  // 0xFFFFFFF0 + 0x20 is 0x100000010; the low 32 bits are 0x10, written in decimal as 16.
  EXPECT_EQ("f.16", PartialFileName("f", 0xFFFFFFF0u, 0x20));
}

TEST(NormaliseDownloadUrl, AddsHttpOnlyWhenNoSchemeIsNamed) {
  // A scheme counts only at the front and with a name before the ://, so one inside a query does
  // not keep the prefix away. The letter case of a scheme that is there stays as it was.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"host/path/file.exe", "http://host/path/file.exe"},
      {"127.0.0.1:8080/f", "http://127.0.0.1:8080/f"},
      {"http://host/x", "http://host/x"},
      {"HTTP://host/x", "HTTP://host/x"},
      {"https://host/x", "https://host/x"},
      {"HttpS://host/x", "HttpS://host/x"},
      {"host/get?from=http://other/x", "http://host/get?from=http://other/x"},
      {"://host/x", "http://://host/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, NormaliseDownloadUrl(c.first)) << c.first;
}

TEST(DosDateTime, PacksDateHighAndTimeLowAndGivesZeroForWhatCannotBePacked) {
  // 2024-03-05 10:20:30: date (44 << 9 | 3 << 5 | 5) = 0x5865, time (10 << 11 | 20 << 5 | 15) = 0x528F.
  EXPECT_EQ(0x5865528Fu, DosDateTime(2024, 3, 5, 10, 20, 30));
  // The smallest date that packs: year 0 counted from 1980, then 1 << 5 | 1 = 0x21 in the high
  // half. It is not zero, so zero is free to mean no time.
  EXPECT_EQ(0x00210000u, DosDateTime(1980, 1, 1, 0, 0, 0));
  EXPECT_EQ(0u, DosDateTime(0, 0, 0, 0, 0, 0));  // the zeroed SYSTEMTIME of a missing header
  EXPECT_EQ(0u, DosDateTime(1979, 12, 31, 23, 59, 59));
  EXPECT_EQ(0u, DosDateTime(2023, 2, 29, 0, 0, 0));
  EXPECT_NE(0u, DosDateTime(2024, 2, 29, 0, 0, 0));
}

TEST(ResolveRedirect, TakesTheLocationAgainstTheAnsweringAddress) {
  // A relative name replaces what follows the last slash of the path, and the old query goes with
  // it. Dot segments are left standing, blanks around the location are cut, and a file: address
  // comes back unchanged, since refusing is the job of RedirectRefusal.
  const std::string from = "http://dl.example:8080/pkg/v2/Full.exe?x=1";
  const std::pair<const char*, const char*> cases[] = {
      {"https://cdn.example/Full.exe", "https://cdn.example/Full.exe"},
      {"//mirror.example/a/Full.exe", "http://mirror.example/a/Full.exe"},
      {"/other/Full.exe", "http://dl.example:8080/other/Full.exe"},
      {"Full2.exe", "http://dl.example:8080/pkg/v2/Full2.exe"},
      {"../v3/Full.exe", "http://dl.example:8080/pkg/v2/../v3/Full.exe"},
      {"  /spaced  ", "http://dl.example:8080/spaced"},
      {"file:///C:/Windows/win.ini", "file:///C:/Windows/win.ini"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, ResolveRedirect(from, c.first)) << c.first;
  EXPECT_EQ("http://host/x.exe", ResolveRedirect("http://host", "x.exe"));
}

TEST(RedirectRefusal, FollowsOnlyHttpAndHttpsAndNeverFromHttpsToHttp) {
  struct Case {
    const char* from;
    const char* to;
    const char* reason;  // part of the refusal, or empty when followed
  } cases[] = {
      {"http://a/x", "http://a/y", ""},
      {"http://a/x", "https://b/y", ""},
      {"https://a/x", "HTTPS://b/y", ""},
      {"https://a/x", "http://a/y", "an https transfer does not go on over http"},
      {"HTTPS://a/x", "Http://a/y", "an https transfer does not go on over http"},
      {"http://a/x", "file:///C:/Windows/win.ini", "only http and https are followed"},
      {"http://a/x", "ftp://a/x", "only http and https are followed"},
      {"https://a/x", "javascript:alert(1)", "only http and https are followed"},
      {"http://a/x", "C:\\Windows\\win.ini", "only http and https are followed"},
  };
  for (const Case& c : cases) {
    const std::string refusal = RedirectRefusal(c.from, c.to);
    if (*c.reason == '\0') {
      EXPECT_EQ("", refusal) << c.from << " -> " << c.to;
    } else {
      EXPECT_NE(std::string::npos, refusal.find(c.reason)) << c.from << " -> " << c.to << ": " << refusal;
      EXPECT_NE(std::string::npos, refusal.find(c.to)) << refusal;
    }
  }
}

}  // namespace

namespace {

TEST(ReadSizer, GrowsWhileFullReadsAreQuickAndShrinksWhenOneKeepsTheWindowWaiting) {
  ReadSizer sizer;
  EXPECT_EQ(8192u, sizer.Size());
  std::vector<std::uint32_t> sizes;
  for (int i = 0; i < 9; ++i) {
    // Seven doublings lead from 8192 to 1048576; the last two rounds must leave it there.
    sizer.Completed(sizer.Size(), 2);
    sizes.push_back(sizer.Size());
  }
  const std::vector<std::uint32_t> doubling = {16384,  32768,   65536,   131072, 262144,
                                               524288, 1048576, 1048576, 1048576};
  EXPECT_EQ(doubling, sizes) << "up to 1 MiB and no further";

  sizer.Completed(sizer.Size(), 41);
  EXPECT_EQ(524288u, sizer.Size()) << "a slow read halves the size";
  sizer.Completed(1000, 2);
  EXPECT_EQ(524288u, sizer.Size()) << "a short read (the end of the body) is no reason to grow";
  // 10 is no longer quick enough to grow and 40 not yet slow enough to shrink, while 41 above was.
  sizer.Completed(sizer.Size(), 10);
  sizer.Completed(sizer.Size(), 40);
  EXPECT_EQ(524288u, sizer.Size()) << "between quick and slow the size stays";
  // Six halvings lead from 524288 to 8192 and the other rounds press on the floor. A slow read
  // shrinks the size even when it brought no bytes.
  for (int i = 0; i < 20; ++i) sizer.Completed(0, 500);
  EXPECT_EQ(8192u, sizer.Size()) << "never below 8 KiB";
}

}  // namespace
