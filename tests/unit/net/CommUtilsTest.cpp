/*
 * These tests cover the helpers around a download: spotting an HTML error page that arrived in
 * place of a file, wording the resulting message, and formatting the progress line.
 * MakeFileNotFoundMessage depends on the same page test as IsHtmlErrorPage and otherwise returns
 * the caller's text. TBytesRate takes its ticks from a function, so the tests move time by hand
 * and can expect exact speeds.
 */
#include "stub/net/CommUtils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <vector>

namespace {

struct PageCase {
  const char* name;
  // A std::string and not a C string, because the binary case contains zero bytes and needs its
  // full length.
  std::string body;
  bool errorPage;
};

TEST(IsHtmlErrorPage, RecognisesTitlesWith404AndTheUsualPageOpening) {
  // A page counts as an error page when "404" stands inside its title, or when html, head and
  // title open it directly, even without "404". Just the start of the content is examined: in the
  // last case "<title>404" fills bytes 990 to 999 and the closing tag would take 1000 to 1007, so
  // the title is not seen as complete.
  const std::vector<PageCase> cases = {
      {"nginx 404 page", "<html>\r\n<head><title>404 Not Found</title></head>\r\n<body>", true},
      {"404 in a title without head", "<body><TITLE>Error 404</TITLE>", true},
      {"letter case ignored", "<TiTlE>not 404 here</tItLe>", true},
      {"any page opening html-head-title", "<HTML><HEAD><TITLE>Welcome</TITLE></HEAD>", true},
      {"404 before the title", "Code 404 <title>Oops</title>", false},
      {"404 after the title", "<title>Oops</title> 404", false},
      {"title before head", "<html><title>x</title><head>", false},
      {"head with attributes is no plain head", "<html><head lang=en><title>x</title>", false},
      {"binary package", std::string("MZ\x90\0\x03\0\0\0", 8) + "404", false},
      {"empty", "", false},
      {"title beyond the sample", std::string(1000, ' ') + "<title>404</title>", false},
      {"closing tag beyond the sample", std::string(990, ' ') + "<title>404</title>", false},
  };
  // The empty path names no file, so the body argument is what gets examined.
  for (const PageCase& c : cases) EXPECT_EQ(c.errorPage, IsHtmlErrorPage("", c.body)) << c.name;
}

// Keeps a file on disk for the length of a scope. The name is fixed, so a second object overwrites
// the first one's file; a test must finish with one before creating the next.
class TempFile {
 public:
  explicit TempFile(const std::string& bytes) : path_(std::string(testing::TempDir()) + "net_error_page.bin") {
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // before the code under test opens the file.
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(IsHtmlErrorPage, ReadsTheFileWhenItExistsAndTheContentOtherwise) {
  TempFile page("<html><head><title>404 Not Found</title>");
  EXPECT_TRUE(IsHtmlErrorPage(page.path(), "plain content"));
  TempFile package("MZ package bytes <title>fine</title>");
  // The file exists and is harmless, so the 404 title in the content argument must be ignored.
  EXPECT_FALSE(IsHtmlErrorPage(package.path(), "<title>404</title>"));
  EXPECT_TRUE(IsHtmlErrorPage(package.path() + ".missing", "<title>404</title>"));
}

TEST(MakeFileNotFoundMessage, NamesTheUrlOnlyForAnErrorPage) {
  const std::string url = "http://example.test/pkg/Full.exe";
  EXPECT_EQ(
      "<B>404 File Not Found...</B><P><P>URL:  http://example.test/pkg/Full.exe.<P><P>Please make sure the file is "
      "available and access is allowed to this file.",
      MakeFileNotFoundMessage("", "<title>404 Not Found</title>", url, "Bad Secret Token!"));
  EXPECT_EQ("Bad Secret Token!", MakeFileNotFoundMessage("", "MZ", url, "Bad Secret Token!"));
}

TEST(GroupThousands, PutsACommaEveryThreeDigitsLeftOfThePoint) {
  // "999.9" has three digits before the point and gets no comma; a number without a point is
  // grouped from its end.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0.5", "0.5"}, {"999.9", "999.9"}, {"1000.0", "1,000.0"}, {"1234567.0", "1,234,567.0"},
      {"123456.7", "123,456.7"}, {"12345", "12,345"}};
  for (const auto& c : cases) EXPECT_EQ(c.second, GroupThousands(c.first)) << c.first;
}

TEST(TBytesRate, WritesTheAmountInBytesKilobytesOrMegabytes) {
  struct AmountCase {
    bool kb, mb;
    std::uint32_t total, received;
    const char* line;
  };
  // When both flags are set, megabytes win. Plain byte counts are not grouped, as 5000 shows,
  // while 1234567 * 1024 bytes appear as 1,234,567.0 KB.
  const std::vector<AmountCase> cases = {
      {true, false, 1000000, 8192, "8.0/976.6 KB"},
      {false, true, 20971520, 1572864, "1.5/20.0 MB"},
      {true, true, 20971520, 1572864, "1.5/20.0 MB"},
      {false, false, 5000, 100, "100/5000 BytesArr"},
      {true, false, 4000000000u, 1234567u * 1024u, "1,234,567.0/3,906,250.0 KB"},
  };
  for (const AmountCase& c : cases) {
    // A fixed tick and a single update keep the speed part out of the line.
    TBytesRate meter(c.kb, c.mb, [] { return 1000u; });
    EXPECT_EQ(c.line, meter.Update(c.total, c.received, 100)) << c.line;
  }
}

// A tick source that a test moves by hand.
struct FakeClock {
  std::uint32_t now = 1000;
  TickSource source() {
    // The function keeps a pointer to this clock, so the clock has to outlive the meter that uses
    // it.
    return [this] { return now; };
  }
};

// A speed needs the ticks of five updates, since they enclose four intervals. The chunk of the
// oldest update arrived before the first interval and is not counted.
TEST(TBytesRate, ShowsTheSpeedOfTheLastFourChunksFromTheFifthUpdateOn) {
  FakeClock clock;
  TBytesRate meter(false, false, clock.source());
  std::string line;
  for (std::uint32_t i = 1; i <= 4; ++i) {
    line = meter.Update(100000, i * 1024, 1024);
    EXPECT_EQ(std::to_string(i * 1024) + "/100000 BytesArr", line) << "update " << i;
    clock.now += 100;
  }
  // Fifth update: four chunks of 1 KiB over 400 ms.
  EXPECT_EQ("5120/100000 BytesArr   -   10.00 KB/Sec", meter.Update(100000, 5120, 1024));
}

TEST(TBytesRate, KeepsTheLastSpeedForHalfASecond) {
  FakeClock clock;
  TBytesRate meter(false, false, clock.source());
  for (int i = 0; i < 5; ++i) {
    meter.Update(100000, 0, 1024);
    clock.now += 100;
  }
  clock.now += 100;  // 200 ms after the speed was shown, with much faster chunks
  EXPECT_EQ("0/100000 BytesArr   -   10.00 KB/Sec", meter.Update(100000, 0, 65536));
  clock.now += 400;  // 600 ms after: refreshed (1024 + 1024 + 65536 + 8192 bytes over 800 ms)
  // The last five updates came at ticks 1200, 1300, 1400, 1600 and 2000. The bytes of the latter
  // four make 75776, or 74 KB, and 74 KB / 0.8 s = 92.50 KB/Sec.
  EXPECT_EQ("0/100000 BytesArr   -   92.50 KB/Sec", meter.Update(100000, 0, 8192));
}

TEST(TBytesRate, ShowsNoSpeedWhenTheFiveChunksCameAtOneTick) {
  FakeClock clock;
  TBytesRate meter(false, false, clock.source());
  std::string line;
  // The sixth update is the second one with a full window; with zero elapsed time there is nothing
  // to divide by, so the speed is left out.
  for (int i = 0; i < 6; ++i) line = meter.Update(10, 1, 1);
  EXPECT_EQ("1/10 BytesArr", line);
}

}  // namespace

namespace {

// The amounts are written without the C library; every quotient, halfway cases included, must
// read as "%.1f" writes it.
TEST(TBytesRate, WritesEveryAmountAsTheCLibraryWouldWithOneDecimal) {
  for (const bool mb : {false, true}) {
    TBytesRate meter(!mb, mb, [] { return 1000u; });
    const double unit = mb ? 1048576.0 : 1024.0;
    // The values sit at rounding edges. 51 and 52 bytes are just below and above 0.05 KB; 256 and
    // 768 are exactly 0.25 and 0.75 KB, as 262144 and 786432 are in MB, so these are true ties.
    // 1023 bytes must carry over to 1.0.
    std::vector<std::uint32_t> amounts = {0,     1,      51,     52,     256,    768,    1023,       1024,
                                          1075,  52428,  104857, 157286, 262144, 786432, 4294967295u};
    for (std::uint32_t bytes = 0; bytes < 300000; bytes += 13) amounts.push_back(bytes);
    // 52429 bytes are just over 0.05 MB, so this sweep moves by about half a displayed decimal at
    // a time.
    for (std::uint32_t bytes = 0; bytes < 40000000; bytes += 52429) amounts.push_back(bytes);
    for (const std::uint32_t bytes : amounts) {
      char expected[64];
      std::snprintf(expected, sizeof(expected), "%.1f", bytes / unit);
      const std::string line = meter.Update(4294967295u, bytes, 0);
      // The text before "/" is the received amount; snprintf writes no commas, so its result is
      // grouped before the comparison.
      EXPECT_EQ(GroupThousands(expected), line.substr(0, line.find('/'))) << bytes << (mb ? " MB" : " KB");
    }
  }
}

}  // namespace
