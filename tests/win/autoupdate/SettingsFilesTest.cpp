// The agent's settings on real INI files through the Windows profile functions: missing and
// empty files, values that do not parse or are too long, the shadow keys as written to disk,
// and the local clock.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "stub/autoupdate/AgentSettingsFiles.h"
#include "stub/autoupdate/UpdateDecision.h"
#include "stub/autoupdate/UpdateDecisionWin.h"
#include "stub/util/Files.h"
#include "tests/win/process/ProcessTestSupport.h"

using namespace autoupdate;

namespace {

class FixedClock : public AgentClock {
 public:
  double NowDateTime() override { return now; }
  // 43164 is the number of days since 1899-12-30, and 14:03:59 is 50639 seconds, divided by 86400
  // to give the fraction of the day.
  double now = 43164.0 + (14 * 3600 + 3 * 60 + 59) / 86400.0;  // 2018-03-05 14:03:59
};

// Holds everything the settings are built on. A test below changes transient after calling
// Settings() and expects the settings to notice, so this object has to outlive the settings it
// hands out.
struct Files {
  explicit Files(const std::string& name) : scratch(name) {
    files.info = scratch.Path() + "Product.Setup.info";
    files.original = scratch.Path() + "Product.original";
  }
  void Write(const std::string& path, const std::string& text) const {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, file);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
  proctest::Scratch scratch;
  SettingsFiles files;
  TransientSettings transient;
  FixedClock clock;
  AutoUpdateSettings Settings() { return AutoUpdateSettings(ProfileIniStore(), clock, transient, files); }
};

// What the decision sees when nothing can be measured.
class Offline : public DecisionEnvironment {
 public:
  bool FileExists(const std::string&) override { return false; }
  std::int64_t FileSize(const std::string&) override { return 0; }
  bool InternetConnected() override { return false; }
  // The same -1 that stands for a size the server does not announce.
  std::int32_t WebFileSize(const std::string&) override { return -1; }
  void Debug(const std::string&) override {}
  void Trace(const std::string&) override {}
};

TEST(SettingsFiles, MissingAndEmptyFilesReadAsDefaultsAndTheDecisionRefuses) {
  Files f("au_settings_missing");
  // The order matters: the first pass needs the files to be absent, and the second creates them
  // with no content. Both passes must give the same results.
  for (bool empty : {false, true}) {
    if (empty) {
      f.Write(f.files.info, "");
      f.Write(f.files.original, "");
    }
    AutoUpdateSettings settings = f.Settings();
    EXPECT_EQ(0, settings.ReadVersionOriginal());
    EXPECT_EQ("Tahoma", settings.ReadFontName());
    EXPECT_EQ(8, settings.ReadFontSize());
    EXPECT_EQ("|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|", settings.ReadBtnText());
    EXPECT_EQ(360, settings.ReadAutoInformW());
    EXPECT_FALSE(settings.ReadRequestConfirmationBeforeDownload());
    EXPECT_EQ("File not Found!", settings.ReadAutoUpdateText("s4"));
    Offline offline;
    UpdateDecision decision(settings, offline, ProbeState());
    int code = -1;
    std::string reason;
    EXPECT_FALSE(decision.GetOkToPerformAU(true, code, reason));
    EXPECT_EQ(1, code);
    // The reason names the original file, so the refusal comes from there and not from what
    // Offline answers.
    EXPECT_EQ("Error reading .ORIGINAL file", reason);
  }
}

TEST(SettingsFiles, ValuesAsTheFilesHoldThem) {
  Files f("au_settings_values");
  // Both long values exceed the 32,769-byte read buffer, which has room for 32768 characters and
  // the terminating zero.
  const std::string longDigits(40000, '7');
  const std::string longText(40000, 'x');
  f.Write(f.files.original,
          "[OriginalSetup]\r\nVersionOriginal = 12 \r\nStamp=5000000000\r\nProbeSecondsInterval=abc\r\n"
          "ReAskSecondsInterval=" + longDigits + "\r\nProgramName=  Kavro Tool  \r\n"
          "[MsgBox]\r\nFontName=\r\nFontSize=-1\r\n"
          "[Directories]\r\nTargetDir=" + longText + "\r\n"
          "[AutoUpdate]\r\ns34=Neue Version\r\n");
  f.Write(f.files.info,
          "[NewSetup]\r\nRequestConfirmationBeforeDownload=yes\r\nRequestConfirmationBeforeInstall=1\r\n"
          "BackgroundUpdate=1\r\nVersionNew=13\r\nValidVersions=11, 12\r\n"
          "[General]\r\nAutoInform=1\r\n");
  AutoUpdateSettings settings = f.Settings();
  EXPECT_EQ(12, settings.ReadVersionOriginal());      // the profile functions trim the value
  // 5000000000 - 4294967296 = 705032704, which is below 2^31 and so stays positive as a signed
  // 32-bit number.
  EXPECT_EQ(705032704, settings.ReadOriginalStamp());  // the low 32 bits of 5000000000
  EXPECT_EQ(0, settings.ReadProbeSecondsInterval());   // not a number
  EXPECT_EQ(0, settings.ReadReAskSecondsInterval());   // cut at the buffer and far beyond 64 bits
  EXPECT_EQ("Kavro Tool", settings.ReadOriginalProgramName());
  EXPECT_EQ("Tahoma", settings.ReadFontName());  // an empty value reads as the default
  EXPECT_EQ(-1, settings.ReadFontSize());
  EXPECT_EQ(32768u, settings.ReadTargetDir().size()) << "bounded by the 32,769-byte buffer";
  EXPECT_EQ("Neue Version", settings.ReadAutoUpdateText("s34"));
  EXPECT_EQ("Download", settings.ReadAutoUpdateText("s35"));
  // The file does hold a value here, but "yes" is not a number and reads as false. The "1" of the
  // next key reads as true.
  EXPECT_FALSE(settings.ReadRequestConfirmationBeforeDownload());
  EXPECT_TRUE(settings.ReadRequestConfirmationBeforeInstall());
  EXPECT_EQ(13, settings.ReadVersionNew());
  EXPECT_EQ(1, settings.ReadAutoInform());
  // A transient slot wins over the file.
  f.transient.FromText("|255|1|0|0|");
  // The file holds yes, 1 and 1 for these three keys, which alone would give false, true and true.
  // The slots turn each answer round, so none of them can have come from the file.
  EXPECT_TRUE(settings.ReadRequestConfirmationBeforeDownload());
  EXPECT_FALSE(settings.ReadRequestConfirmationBeforeInstall());
  EXPECT_FALSE(settings.ReadBackgroundUpdate());
}

TEST(SettingsFiles, TimesAreWrittenWithTheirShadowKeys) {
  Files f("au_settings_write");
  f.Write(f.files.original, "[OriginalSetup]\r\nVersionOriginal=3\r\n");
  AutoUpdateSettings settings = f.Settings();
  // With the fixed clock this is 43164 * 86400 + 50639 = 3729420239. That is more than a signed
  // 32-bit number can hold, so the value has to stay 64 bits wide on its way to the file and back.
  settings.WriteProbeSecondsLast(settings.NowSeconds());
  settings.WriteReAskSecondsInterval(-1);
  settings.WriteVersionOriginal(4);
  const std::string text = proctest::ReadText(f.files.original);
  EXPECT_NE(std::string::npos, text.find("ProbeSecondsLast=3729420239")) << text;
  // The shadow key contains the name of the real key, but a date follows its equals sign, so the
  // search for the number above cannot match this line by mistake.
  EXPECT_NE(std::string::npos, text.find("__ProbeSecondsLast=05-MAR-2018 14:03:59")) << text;
  EXPECT_NE(std::string::npos, text.find("ReAskSecondsInterval=-1")) << text;
  EXPECT_NE(std::string::npos, text.find("VersionOriginal=4")) << text;
  // The old value must be replaced in place; a second key added beside it would leave this text in
  // the file.
  EXPECT_EQ(std::string::npos, text.find("VersionOriginal=3")) << text;
  EXPECT_FALSE(FileExists(f.files.info)) << "the agent never writes the INFO file";
  EXPECT_EQ(3729420239, settings.ReadProbeSecondsLast());
}

TEST(AgentClockNow, IsTheLocalTimeInSeconds) {
  // The clock is read between two system times, so the test holds even when the second changes in
  // the middle.
  SYSTEMTIME before, after;
  ::GetLocalTime(&before);
  const std::int64_t now = NowSeconds();
  ::GetLocalTime(&after);
  const auto seconds = [](const SYSTEMTIME& t) {
    // Days from 1899-12-30 by the civil calendar, as a reader of the file would count them.
    int y = t.wYear, m = t.wMonth;
    // January and February count as the last months of the year before, which puts the leap day at
    // the end of the counted year.
    if (m <= 2) --y;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    // Days since 1 March, with March as month 0. For 5 March this is (153 * 0 + 2) / 5 + 5 - 1 =
    // 4.
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + t.wDay - 1;
    // 146097 is the number of days in 400 years, and 693899 moves the start from 1 March of year 0
    // to 1899-12-30. For 2018-03-05, era is 5 and yoe 18: 730485 + 6570 + 4 - 0 + 4 - 693899 =
    // 43164, the day FixedClock uses.
    const long long days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 693899;
    return days * 86400 + t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
  };
  EXPECT_GE(now, seconds(before));
  // seconds() drops the milliseconds, so a time rounded to the nearest second may lie one above
  // it.
  EXPECT_LE(now, seconds(after) + 1);
}

}  // namespace
