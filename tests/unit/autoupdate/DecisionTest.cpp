// The update decision as a whole: the six tests in order over memory INI files, a fixed clock
// and a recording environment for files, the connection and the web size.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "stub/autoupdate/UpdateDecision.h"
#include "tests/unit/autoupdate/AutoUpdateFakes.h"

using namespace autoupdate;
using autoupdatetest::kNow;
using autoupdatetest::SettingsFixture;

namespace {

// Notes each question about a file's existence or a web size in the order asked, so a test can
// prove which sources were consulted and which were not. Size and connection queries leave no
// note.
class RecordingEnvironment : public DecisionEnvironment {
 public:
  bool FileExists(const std::string& path) override {
    asked.push_back("file " + path);
    return files.count(path) > 0;
  }
  // Throws for a path that is not in the map, so the code under test has to ask FileExists first.
  std::int64_t FileSize(const std::string& path) override { return files.at(path); }
  bool InternetConnected() override { return connected; }
  std::int32_t WebFileSize(const std::string& url) override {
    asked.push_back("web " + url);
    const auto found = web.find(url);
    // A URL without an entry answers -1, the same value that stands for an unknown size.
    return found == web.end() ? -1 : found->second;
  }
  void Debug(const std::string& line) override { debug.push_back(line); }
  void Trace(const std::string& line) override { trace.push_back(line); }

  std::map<std::string, std::int64_t> files;
  std::map<std::string, std::int32_t> web;
  bool connected = true;
  std::vector<std::string> asked, debug, trace;
};


// A probe that passes every test: version 10 installed, 11 offered under a new stamp, the
// server's file of the expected size.
struct Probe : SettingsFixture {
  RecordingEnvironment env;
  ProbeState state;
  Probe() {
    OfferElevenOverTen();
    // The offer carries stamp 2, so a recorded stamp of 1 makes it a new one and the re-ask time
    // does not matter.
    Original("OriginalSetup", "Stamp", "1");
    env.web["http://upd.example/pkg/Setup.exe"] = 1000;
  }
  // Runs the whole chain and checks on each call that success and code 6 go together and that the
  // reason is the text of the code. Tests then need to compare only the code.
  int Decide(bool infoDownloaded = true) {
    UpdateDecision decision(settings, env, state);
    // No test has the code -1, so a decision that left the code unset would not pass for one of
    // the expected results.
    int code = -1;
    std::string reason;
    const bool ok = decision.GetOkToPerformAU(infoDownloaded, code, reason);
    EXPECT_EQ(code == 6, ok);
    EXPECT_EQ(DecisionReason(code), reason);
    return code;
  }
  // Runs the size test by itself, outside the chain, so the stamp and version values have no
  // influence on the answer.
  bool SizeMatches() {
    UpdateDecision decision(settings, env, state);
    return decision.CheckDownloadFileSize(settings.ReadDownloadUrlUpdate(), settings.ReadNameOfUpdateFile(),
                                          settings.ReadNameOfInformFile());
  }
};

TEST(UpdateDecision, ReasonTexts) {
  // The position in the array is the code, from 0 for the failed download to 6 for the pass.
  const char* const texts[] = {"Error downloading .INFO file", "Error reading .ORIGINAL file",
                               "Too early for retesting",      "New version is not higher then old version",
                               "\"Valid for version\" mismatch", "Download file size error",
                               "OK"};
  for (int code = 0; code <= 6; ++code) EXPECT_EQ(texts[code], DecisionReason(code)) << code;
}

// The chain as a table: each row changes the passing probe so that one test fails, and the code
// reached names that test.
TEST(UpdateDecision, TheCodeNamesTheFirstTestThatFailed) {
  struct Row {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything; whatever they
    // change must be reached through the probe they are given.
    void (*change)(Probe&);
    bool infoDownloaded;
    int code;
  };
  // The rows follow the order of the tests in the chain. Two of them rest on 32-bit values:
  // 2147483648 turns into -2147483648 and is no valid version, and the stamp 4294967297 is 2^32 +
  // 1, whose low 32 bits equal the recorded 1.
  const Row rows[] = {
      {"every test passes", [](Probe&) {}, true, 6},
      {"the INFO download failed", [](Probe&) {}, false, 0},
      {"no VersionOriginal", [](Probe& p) { p.Original("OriginalSetup", "VersionOriginal", ""); }, true, 1},
      {"VersionOriginal 0", [](Probe& p) { p.Original("OriginalSetup", "VersionOriginal", "0"); }, true, 1},
      {"VersionOriginal beyond 31 bits is negative",
       [](Probe& p) { p.Original("OriginalSetup", "VersionOriginal", "2147483648"); }, true, 1},
      {"same stamp, no re-ask interval", [](Probe& p) { p.Info("NewSetup", "Stamp", "1"); }, true, 2},
      {"same stamp, re-ask time ahead",
       [](Probe& p) {
         p.Info("NewSetup", "Stamp", "1");
         // The re-ask time is kNow - 100 + 100 = kNow. Being reached is not enough, it must have
         // passed, so the code is 2.
         p.Original("OriginalSetup", "ReAskSecondsLast", std::to_string(kNow - 100));
         p.Original("OriginalSetup", "ReAskSecondsInterval", "100");
       },
       true, 2},
      {"same stamp, re-ask time passed",
       [](Probe& p) {
         p.Info("NewSetup", "Stamp", "1");
         // One second earlier than in the row above: the re-ask time is kNow - 1, which has
         // passed, so the same stamp is let through.
         p.Original("OriginalSetup", "ReAskSecondsLast", std::to_string(kNow - 101));
         p.Original("OriginalSetup", "ReAskSecondsInterval", "100");
       },
       true, 6},
      {"same stamp on a manual check",
       [](Probe& p) {
         p.Info("NewSetup", "Stamp", "1");
         // A manual check skips the wait for the same stamp, though no re-ask interval is set.
         p.state.manualCheck = true;
       },
       true, 6},
      {"stamps equal after their low 32 bits", [](Probe& p) { p.Info("NewSetup", "Stamp", "4294967297"); }, true, 2},
      {"VersionNew equal", [](Probe& p) { p.Info("NewSetup", "VersionNew", "10"); }, true, 3},
      {"VersionNew lower", [](Probe& p) { p.Info("NewSetup", "VersionNew", "9"); }, true, 3},
      {"VersionNew missing", [](Probe& p) { p.Info("NewSetup", "VersionNew", ""); }, true, 3},
      {"ValidVersions without 10", [](Probe& p) { p.Info("NewSetup", "ValidVersions", "100,101"); }, true, 4},
      {"ValidVersions with 10", [](Probe& p) { p.Info("NewSetup", "ValidVersions", "9,10"); }, true, 6},
      {"server file 100 bytes short", [](Probe& p) { p.env.web["http://upd.example/pkg/Setup.exe"] = 900; }, true, 5},
      {"an INFO file read as all defaults",
       [](Probe& p) {
         // An empty value reads as the fallback, so this stands for an INFO file without content.
         // The chain gets past the stamp test and stops at the version.
         for (const char* key : {"Stamp", "VersionNew", "DownloadURL_UPDATE", "NameOfUpdateFile", "SizeOfUpdateFile"})
           p.Info("NewSetup", key, "");
       },
       true, 3},
  };
  for (const Row& row : rows) {
    Probe probe;
    row.change(probe);
    EXPECT_EQ(row.code, probe.Decide(row.infoDownloaded)) << row.what;
    // Exactly one debug line for each decision. The assertion stops the test here because the next
    // check indexes the list.
    ASSERT_EQ(1u, probe.env.debug.size()) << row.what;
    EXPECT_EQ("GetOkToPerformAU=" + std::to_string(row.code), probe.env.debug[0]);
    ASSERT_FALSE(probe.env.trace.empty()) << row.what;
    // The result has to be the last trace line, as a failed size test adds lines of its own before
    // it.
    EXPECT_EQ("GetOkToPerformAU = " + std::to_string(row.code) + " - " + DecisionReason(row.code),
              probe.env.trace.back())
        << row.what;
  }
}

TEST(UpdateDecision, AFailedDownloadRefusesWhateverTheFilesHold) {
  Probe probe;
  EXPECT_EQ(0, probe.Decide(false));
  EXPECT_TRUE(probe.env.asked.empty());
  // The counter covers reads only, so the writes that set up the probe do not disturb it.
  EXPECT_EQ(0, probe.ini.reads) << "no test runs once the chain has stopped";
}

TEST(UpdateDecision, AStoppedChainNeverMeasuresTheServerFile) {
  Probe probe;
  probe.Info("NewSetup", "Stamp", "1");
  EXPECT_EQ(2, probe.Decide());
  // The server does hold a matching file here; an empty list shows that the size test was not
  // reached, which spares a web request on each refused probe.
  EXPECT_TRUE(probe.env.asked.empty());
}

TEST(UpdateDecision, ReAskIsDueStrictlyAfterLastPlusInterval) {
  // At 1500 the sum 1000 + 500 is only reached, at 1501 it has passed. An interval of zero or less
  // means no re-asking at all. In the last case the sum exceeds the largest 64-bit value; if it
  // wrapped to a negative number, the re-ask would wrongly be due.
  const struct {
    std::int64_t last, interval, now;
    bool due;
  } cases[] = {
      {1000, 500, 1500, false}, {1000, 500, 1501, true},  {1000, 0, 999999, false},
      {1000, -5, 999999, false}, {-100, 50, 0, true},     {9223372036854775000, 10000, 3729420239, false},
  };
  for (const auto& c : cases) {
    Probe probe;
    probe.Original("OriginalSetup", "ReAskSecondsLast", std::to_string(c.last));
    probe.Original("OriginalSetup", "ReAskSecondsInterval", std::to_string(c.interval));
    // Comes after the probe is built, because its constructor sets the clock to kNow.
    probe.clock.SetSeconds(c.now);
    UpdateDecision decision(probe.settings, probe.env, probe.state);
    EXPECT_EQ(c.due, decision.ReAskDue()) << c.last << "+" << c.interval << " at " << c.now;
  }
}

TEST(UpdateDecision, ValidVersionsMatchAsTextWithoutTrimming) {
  // An empty list accepts any version, but a list of nothing except commas accepts none. Items are
  // compared whole and as they stand: 10 is not found in 100,101, the item " 101" with its blank
  // is not 101, and 0010 is not 10.
  const struct {
    const char* valid;
    const char* installed;
    bool ok;
  } cases[] = {
      {"", "10", true},          {"100,101", "10", false}, {"100,101", "101", true}, {"100, 101", "101", false},
      {"100,101", "100", true},  {"10", "10", true},       {"-3,7", "-3", true},     {",,", "10", false},
      {"0010", "10", false},
  };
  for (const auto& c : cases) {
    Probe probe;
    probe.Info("NewSetup", "ValidVersions", c.valid);
    probe.Original("OriginalSetup", "VersionOriginal", c.installed);
    UpdateDecision decision(probe.settings, probe.env, probe.state);
    EXPECT_EQ(c.ok, decision.VersionIsValid()) << c.valid << " / " << c.installed;
  }
}

TEST(UpdateFileSize, WithinOneHundredBytesEitherWay) {
  // The expected size is 1000 and the difference must stay below 100: 1099 and 901 pass, 1100 and
  // 900 do not. An unanswered request counts as -1, which is 1001 away.
  const struct {
    std::int32_t served;
    bool ok;
  } cases[] = {{1000, true}, {1099, true}, {901, true}, {1100, false}, {900, false}, {-1, false}};
  for (const auto& c : cases) {
    Probe probe;
    probe.env.web["http://upd.example/pkg/Setup.exe"] = c.served;
    EXPECT_EQ(c.ok, probe.SizeMatches()) << c.served;
  }
}

TEST(UpdateFileSize, AFileAtTheBasePathComesFirst) {
  Probe probe;
  probe.Info("NewSetup", "DownloadURL_UPDATE", "\\\\server\\share");
  probe.Info("NewSetup", "NameOfUpdateFile", "sub/Setup.exe");  // only the file-name part counts
  probe.env.files["\\\\server\\share\\Setup.exe"] = 1050;
  EXPECT_TRUE(probe.SizeMatches());
  // One question only: once the file is found at the base path, the web is not asked.
  EXPECT_EQ(std::vector<std::string>{"file \\\\server\\share\\Setup.exe"}, probe.env.asked);
  // The low 32 bits of a file's size count: 4 GiB + 1000 bytes reads as 1000.
  probe.env.files["\\\\server\\share\\Setup.exe"] = (std::int64_t{1} << 32) + 1000;
  EXPECT_TRUE(probe.SizeMatches());
}

TEST(UpdateFileSize, OfflineOrUnansweredTheSizeIsMinusOne) {
  // An unknown size of -1 goes through the same comparison as a real one. 98 is 99 away and
  // passes, -100 is 99 away as well, and 99 is 100 away and fails.
  const struct {
    bool connected;
    const char* expected;
    bool ok;
  } cases[] = {{false, "98", true}, {false, "-100", true}, {false, "99", false}, {true, "98", true}};
  for (const auto& c : cases) {
    Probe probe;
    probe.env.connected = c.connected;
    // With no entry left the connected case gets -1 from the server too, so it has to end like the
    // offline one.
    probe.env.web.clear();
    probe.Info("NewSetup", "SizeOfUpdateFile", c.expected);
    EXPECT_EQ(c.ok, probe.SizeMatches()) << c.expected;
  }
  // Sizes are 32-bit, but their difference is taken whole: a missing file never matches the
  // largest size by a wrapped difference.
  Probe wrap;
  wrap.env.web.clear();
  // The difference is 2147483647 + 1 = 2147483648. In 32 bits it would become negative and so fall
  // below the limit of 100.
  wrap.Info("NewSetup", "SizeOfUpdateFile", "2147483647");
  EXPECT_FALSE(wrap.SizeMatches());
}

TEST(UpdateFileSize, TestModeLooksInItsFolderOnly) {
  Probe probe;
  probe.state.testMode = true;
  probe.state.testModeFolder = "D:\\Test";
  // The web server still has a file of the right size from the constructor, so a fallback to it
  // would make this check pass by mistake.
  EXPECT_FALSE(probe.SizeMatches());
  EXPECT_EQ(std::vector<std::string>{"file D:\\Test\\Setup.exe"}, probe.env.asked) << "never the web server";
  probe.env.files["D:\\Test\\Setup.exe"] = 1000;
  EXPECT_TRUE(probe.SizeMatches());
}

TEST(UpdateFileSize, InformOnlyMeasuresTheInformPage) {
  Probe probe;
  probe.Info("General", "AutoInform", "1");
  probe.Info("AutoInform", "NameOfInformFile", "News.rtf");
  probe.Info("AutoInform", "SizeOfInformFile", "300");
  // The page is looked for under the base address of the update, and 320 is within the limit of
  // the announced 300.
  probe.env.web["http://upd.example/pkg/News.rtf"] = 320;
  EXPECT_TRUE(probe.SizeMatches());
  probe.Info("General", "AutoInform", "2");  // exactly 1 informs
  EXPECT_TRUE(probe.SizeMatches());
  // The last question shows which file was measured. The true result alone would not, as both
  // files have a fitting size.
  EXPECT_EQ("web http://upd.example/pkg/Setup.exe", probe.env.asked.back());
}

TEST(UpdateFileSize, AMismatchIsTracedWithTheLastAddress) {
  Probe probe;
  probe.env.web["http://upd.example/pkg/Setup.exe"] = 5000;
  EXPECT_FALSE(probe.SizeMatches());
  // The whole trace is compared, so the two sizes and the address must come in this order with
  // nothing else around them.
  EXPECT_EQ((std::vector<std::string>{"  InfoSize=1000", "  HttpSize=5000", "  URL=http://upd.example/pkg/Setup.exe"}),
            probe.env.trace);
  Probe offline;
  offline.env.connected = false;
  EXPECT_FALSE(offline.SizeMatches());
  // Offline the web address is not tried, so the last address is the one used for the file lookup,
  // with the name joined to the base by a backslash instead of a slash.
  EXPECT_EQ("  URL=http://upd.example/pkg\\Setup.exe", offline.env.trace.back());
}

}  // namespace
