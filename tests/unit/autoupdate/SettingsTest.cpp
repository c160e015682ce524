// The agent's settings: every key's file, section, type and default; the int32 and flag rules;
// the transient slots and their text form; the agent clock and the "__" shadow keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "stub/autoupdate/AutoUpdateSettings.h"
#include "stub/package/ByteSource.h"
#include "stub/package/PackX.h"
#include "tests/unit/autoupdate/AutoUpdateFakes.h"
#include "tests/unit/package/PackageImage.h"

using namespace autoupdate;
using autoupdatetest::kInfoFile;
using autoupdatetest::kOriginalFile;
using autoupdatetest::SettingsFixture;

namespace {

// Gives the name under which the fake store keeps a key's file; OtherFileOf gives the opposite
// one, where the tests put decoy values.
const char* FileOf(SettingsFile file) { return file == SettingsFile::Original ? kOriginalFile : kInfoFile; }
const char* OtherFileOf(SettingsFile file) { return file == SettingsFile::Original ? kInfoFile : kOriginalFile; }

// The expected section, name and default are written out as literals, not taken from key, so a
// changed key definition fails the test.
struct IntegerRow {
  const IntegerKey& key;
  std::int64_t (*read)(const AutoUpdateSettings&);
  const char* section;
  const char* name;
  std::int64_t fallback;
  // True where the accessor narrows the stored 64-bit value to a signed 32-bit one; false where
  // the full value comes through.
  bool int32;
};

// The captureless lambda turns an accessor into a plain function pointer. Its return type is
// spelled out because a type deduced from a narrower accessor would not convert to the pointer
// type of read.
#define INTEGER_ROW(key, accessor, section, name, fallback, int32) \
  IntegerRow { keys::key, [](const AutoUpdateSettings& s) -> std::int64_t { return s.accessor(); }, section, name, fallback, int32 }

// Two rows share the name Stamp and differ by section, so the name alone does not identify a key.
const IntegerRow kIntegerRows[] = {
    INTEGER_ROW(kProbeSecondsInterval, ReadProbeSecondsInterval, "OriginalSetup", "ProbeSecondsInterval", 0, false),
    INTEGER_ROW(kProbeSecondsLast, ReadProbeSecondsLast, "OriginalSetup", "ProbeSecondsLast", 0, false),
    INTEGER_ROW(kReAskSecondsInterval, ReadReAskSecondsInterval, "OriginalSetup", "ReAskSecondsInterval", 0, false),
    INTEGER_ROW(kReAskSecondsLast, ReadReAskSecondsLast, "OriginalSetup", "ReAskSecondsLast", 0, false),
    INTEGER_ROW(kVersionOriginal, ReadVersionOriginal, "OriginalSetup", "VersionOriginal", 0, true),
    INTEGER_ROW(kOriginalStamp, ReadOriginalStamp, "OriginalSetup", "Stamp", 0, true),
    INTEGER_ROW(kCharSet, ReadCharSet, "MsgBox", "CharSet", 0, true),
    INTEGER_ROW(kFontSize, ReadFontSize, "MsgBox", "FontSize", 8, true),
    INTEGER_ROW(kSizeOfUpdateFile, ReadSizeOfUpdateFile, "NewSetup", "SizeOfUpdateFile", 0, true),
    INTEGER_ROW(kVersionNew, ReadVersionNew, "NewSetup", "VersionNew", 0, true),
    INTEGER_ROW(kInfoStamp, ReadInfoStamp, "NewSetup", "Stamp", 0, true),
    INTEGER_ROW(kAutoInform, ReadAutoInform, "General", "AutoInform", 0, false),
    INTEGER_ROW(kSizeOfInformFile, ReadSizeOfInformFile, "AutoInform", "SizeOfInformFile", 0, true),
    INTEGER_ROW(kAutoInformW, ReadAutoInformW, "AutoInform", "AutoInformW", 360, true),
    INTEGER_ROW(kAutoInformH, ReadAutoInformH, "AutoInform", "AutoInformH", 360, true),
};

// Each reader takes its own key of its own file; a value under the same name in the other file
// or another section changes nothing; int32 keys keep the low 32 bits, signed.
TEST(SettingsKeys, IntegersReadTheirOwnKeyWithTheirDefault) {
  for (const IntegerRow& row : kIntegerRows) {
    SCOPED_TRACE(row.name);
    SettingsFixture f;
    EXPECT_EQ(row.section, std::string(row.key.section));
    EXPECT_EQ(row.name, std::string(row.key.name));
    EXPECT_EQ(row.fallback, row.read(f.settings));
    // Decoys: the right section and name in the other file, then the right file and name in
    // another section. A reader that ignored either part would return 77 or 78 instead of the
    // default.
    f.ini.Write(OtherFileOf(row.key.file), row.section, row.name, "77");
    f.ini.Write(FileOf(row.key.file), "Elsewhere", row.name, "78");
    EXPECT_EQ(row.fallback, row.read(f.settings));
    f.ini.Write(FileOf(row.key.file), row.section, row.name, "5000000000");
    // 5000000000 is 4294967296 + 705032704, so keeping the low 32 bits leaves 705032704, while a
    // 64-bit key returns the number unchanged. The next value, -1, is the same in both widths.
    EXPECT_EQ(row.int32 ? 705032704 : 5000000000, row.read(f.settings));
    f.ini.Write(FileOf(row.key.file), row.section, row.name, "-1");
    EXPECT_EQ(-1, row.read(f.settings));
  }
}

// AutoInformW serves here because its default, 360, cannot be mistaken for a failed parse that
// yields 0, or for a number cut off at the first bad character, such as 12 from 12abc.
TEST(SettingsKeys, IntegerTextsThatDoNotParseGiveTheDefault) {
  const struct {
    std::string text;
    std::int64_t expected;
  } cases[] = {
      {"42", 42},
      {" -7 ", -7},
      {"+12", 12},
      {"yes", 360},
      {"12abc", 360},
      {"0x10", 360},
      {"9223372036854775807", 9223372036854775807},
      {"9223372036854775808", 360},  // beyond 64 bits
      {std::string(32768, '9'), 360},
      {"", 360},
  };
  for (const auto& c : cases) {
    SettingsFixture f;
    f.Info("AutoInform", "AutoInformW", c.text);
    // ReadInteger works below the narrowing done by the accessor: 9223372036854775807 must come
    // back whole although this is an int32 key. The message is cut to 30 characters because one
    // case is 32768 digits long.
    EXPECT_EQ(c.expected, f.settings.ReadInteger(keys::kAutoInformW)) << c.text.substr(0, 30);
  }
}

struct TextRow {
  const TextKey& key;
  std::string (*read)(const AutoUpdateSettings&);
  const char* section;
  const char* name;
  const char* fallback;
};

#define TEXT_ROW(key, accessor, section, name, fallback) \
  TextRow { keys::key, [](const AutoUpdateSettings& s) { return s.accessor(); }, section, name, fallback }

const TextRow kTextRows[] = {
    TEXT_ROW(kOriginalProgramName, ReadOriginalProgramName, "OriginalSetup", "ProgramName", ""),
    TEXT_ROW(kTargetDir, ReadTargetDir, "Directories", "TargetDir", ""),
    TEXT_ROW(kSharedDir, ReadSharedDir, "Directories", "SharedDir", ""),
    TEXT_ROW(kAuxiliaryDir, ReadAuxiliaryDir, "Directories", "AuxiliaryDir", ""),
    TEXT_ROW(kStartUpLink, ReadStartUpLink, "UnInstall", "StartUpLink", ""),
    TEXT_ROW(kCheckforNewUpdateLink, ReadCheckforNewUpdateLink, "UnInstall", "CheckforNewUpdateLink", ""),
    TEXT_ROW(kBtnText, ReadBtnText, "MsgBox", "BtnText", "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|"),
    TEXT_ROW(kErrorTitle, ReadErrorTitle, "MsgBox", "Error", "Error"),
    TEXT_ROW(kConfirmTitle, ReadConfirmTitle, "MsgBox", "Confirm", "Confirm"),
    TEXT_ROW(kAttentionTitle, ReadAttentionTitle, "MsgBox", "Attention", "Attention"),
    TEXT_ROW(kFontName, ReadFontName, "MsgBox", "FontName", "Tahoma"),
    TEXT_ROW(kDownloadUrlUpdate, ReadDownloadUrlUpdate, "NewSetup", "DownloadURL_UPDATE", ""),
    TEXT_ROW(kNameOfUpdateFile, ReadNameOfUpdateFile, "NewSetup", "NameOfUpdateFile", ""),
    TEXT_ROW(kShutDownMethod, ReadShutDownMethod, "NewSetup", "ShutDownMethod", ""),
    TEXT_ROW(kRunningProcess, ReadRunningProcess, "NewSetup", "RunningProcess", ""),
    TEXT_ROW(kInfoProgramName, ReadInfoProgramName, "NewSetup", "ProgramName", ""),
    TEXT_ROW(kValidVersions, ReadValidVersions, "NewSetup", "ValidVersions", ""),
    TEXT_ROW(kDownloadUrlInform, ReadDownloadUrlInform, "AutoInform", "DownloadURL_INFORM", ""),
    TEXT_ROW(kNameOfInformFile, ReadNameOfInformFile, "AutoInform", "NameOfInformFile", ""),
};

TEST(SettingsKeys, TextsReadTheirOwnKeyWithTheirDefault) {
  for (const TextRow& row : kTextRows) {
    SCOPED_TRACE(row.name);
    SettingsFixture f;
    EXPECT_EQ(row.section, std::string(row.key.section));
    EXPECT_EQ(row.name, std::string(row.key.name));
    EXPECT_EQ(row.fallback, row.read(f.settings));
    f.ini.Write(OtherFileOf(row.key.file), row.section, row.name, "elsewhere");
    EXPECT_EQ(row.fallback, row.read(f.settings));
    // Blanks at both ends must survive here, whereas the integer reader accepts " -7 " as -7.
    f.ini.Write(FileOf(row.key.file), row.section, row.name, " as stored ");
    EXPECT_EQ(" as stored ", row.read(f.settings));
  }
}

TEST(SettingsKeys, AutoUpdateTextsHaveTheirBuiltInDefaults) {
  SettingsFixture f;
  const struct {
    const char* key;
    const char* fallback;
  } rows[] = {{"s2", ""},
              {"s3", "File Download Aborted!"},
              {"s4", "File not Found!"},
              {"s5", "Unable to Download File!"},
              {"s11", ""},
              {"s21", ""},
              {"s31", "Downloading INFO File..."},
              {"s32", "Downloading UPDATE File..."},
              {"s33", "Downloading INFORM File..."},
              {"s34", "New Version"},
              {"s35", "Download"}};
  for (const auto& row : rows) EXPECT_EQ(row.fallback, f.settings.ReadAutoUpdateText(row.key)) << row.key;
  // A text stored in the original file replaces the default, while one stored in the info file is
  // not seen. Nothing is stored for s99, so the fallback passed by the caller is returned.
  f.Original("AutoUpdate", "s34", "Neue Version");
  f.Info("AutoUpdate", "s35", "from the wrong file");
  EXPECT_EQ("Neue Version", f.settings.ReadAutoUpdateText("s34"));
  EXPECT_EQ("Download", f.settings.ReadAutoUpdateText("s35"));
  EXPECT_EQ("given", f.settings.ReadAutoUpdateText("s99", "given"));
}

struct FlagRow {
  const FlagKey& key;
  bool (*read)(const AutoUpdateSettings&);
  const char* name;
  // Index of the transient slot that can override the flag, or -1 for none. No row has slot 0, so
  // setting that slot must leave all these flags as the file has them.
  int slot;
};

#define FLAG_ROW(key, accessor, name, slot) \
  FlagRow { keys::key, [](const AutoUpdateSettings& s) { return s.accessor(); }, name, slot }

const FlagRow kFlagRows[] = {
    FLAG_ROW(kRequestConfirmationBeforeDownload, ReadRequestConfirmationBeforeDownload,
             "RequestConfirmationBeforeDownload", 1),
    FLAG_ROW(kRequestConfirmationBeforeInstall, ReadRequestConfirmationBeforeInstall,
             "RequestConfirmationBeforeInstall", 2),
    FLAG_ROW(kBackgroundUpdate, ReadBackgroundUpdate, "BackgroundUpdate", 3),
    FLAG_ROW(kInformFinish, ReadInformFinish, "InformFinish", 4),
    FLAG_ROW(kRestartProcess, ReadRestartProcess, "RestartProcess", 5),
    FLAG_ROW(kRequestConfirmationBeforeDownloadForce, ReadRequestConfirmationBeforeDownloadForce,
             "RequestConfirmationBeforeDownloadForce", 6),
    FLAG_ROW(kRequestConfirmationBeforeInstallForce, ReadRequestConfirmationBeforeInstallForce,
             "RequestConfirmationBeforeInstallForce", 7),
    FLAG_ROW(kRemoveStartUpShortcut, ReadRemoveStartUpShortcut, "RemoveStartUpShortcut", -1),
    FLAG_ROW(kRemoveCheckForNewUpdateShortcut, ReadRemoveCheckForNewUpdateShortcut,
             "RemoveCheckForNewUpdateShortcut", -1),
};

TEST(SettingsFlags, OnlyExactlyOneIsTrue) {
  // "01" is the telling case: read as a number it would be 1, yet the flag is false, so the stored
  // text has to be exactly "1".
  const struct {
    const char* text;
    bool expected;
  } cases[] = {{"1", true}, {"0", false}, {"yes", false}, {"true", false}, {"01", false}, {"2", false}, {"", false}};
  for (const FlagRow& row : kFlagRows) {
    for (const auto& c : cases) {
      SettingsFixture f;
      f.Info("NewSetup", row.name, c.text);
      EXPECT_EQ(c.expected, row.read(f.settings)) << row.name << "=" << c.text;
    }
  }
}

// Each transient slot decides its own flag only: 255 reads the file, 1 is true, anything else
// false; the shortcut flags have no slot.
TEST(SettingsFlags, EachSlotOverridesItsOwnFlag) {
  for (int slot = 0; slot < TransientSettings::kSlots; ++slot) {
    for (const std::uint8_t value : {0, 1, 2}) {
      SettingsFixture f;
      // With 1 stored for each flag, an untouched flag reads true. Slot values 0 and 2 show the
      // override, because the flag turns false against its file; value 1 merely agrees with the
      // file.
      for (const FlagRow& row : kFlagRows) f.Info("NewSetup", row.name, "1");
      f.transient.Set(slot, value);
      for (const FlagRow& row : kFlagRows) {
        // A row with slot -1 matches no value of the loop and therefore stays true throughout.
        const bool expected = row.slot == slot ? value == 1 : true;
        EXPECT_EQ(expected, row.read(f.settings)) << row.name << " slot " << slot << " = " << int(value);
      }
    }
  }
}

TEST(SettingsFlags, ASlotSetByTheCommandLineWinsOverTheInfoFile) {
  SettingsFixture f;
  f.Info("NewSetup", "RequestConfirmationBeforeDownload", "1");
  // Field 0 is 255 and leaves its slot unset; field 1 is 0 and beats the 1 in the info file.
  // Another switch may follow on the same line.
  ApplyTransientSwitch(f.transient, "/TRANSIENTx=|255|0| /SleepX=5");
  EXPECT_FALSE(f.settings.ReadRequestConfirmationBeforeDownload());
  EXPECT_FALSE(f.settings.AskBeforeProbe());
  f.transient.Set(TransientSettings::kAskBeforeProbe, 1);
  EXPECT_TRUE(f.settings.AskBeforeProbe());
}

TEST(TransientText, RoundTripAndPartialTexts) {
  TransientSettings transient;
  EXPECT_EQ("|255|255|255|255|255|255|255|255|", transient.ToText());
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"|1|x|0|", "|1|255|0|255|255|255|255|255|"},
      {"|7|", "|7|255|255|255|255|255|255|255|"},
      {"|256|-1|", "|0|255|255|255|255|255|255|255|"},  // the low byte
      {"|1|0", "|1|0|255|255|255|255|255|255|"},         // not closed
      {"3|4|", "|3|4|255|255|255|255|255|255|"},         // no opening bar
      {"|||5|", "|255|255|5|255|255|255|255|255|"},      // empty fields
      {"|1|2|3|4|5|6|7|8|9|10|", "|1|2|3|4|5|6|7|8|"},   // more than eight
      {"| 9 |1a|", "|9|255|255|255|255|255|255|255|"},
      {"", "|255|255|255|255|255|255|255|255|"},
  };
  // A field that parses is stored as its low byte in the slot of its position, so -1 becomes 255
  // and looks the same as not set. A field that does not parse still uses up its position: in
  // |||5| the 5 lands in slot 2. Fields after the eighth are dropped.
  for (const auto& c : cases) {
    TransientSettings t;
    t.FromText(c.text);
    EXPECT_EQ(c.expected, t.ToText()) << c.text;
  }
  // FromText updates the object rather than resetting it. After |1|0|1| the text |x|1| leaves slot
  // 0 at 1, sets slot 1 to 1 and does not reach slot 2, which keeps its 1.
  TransientSettings changed;
  changed.FromText("|1|0|1|");
  changed.FromText("|x|1|");  // only the second field parses
  EXPECT_EQ("|1|1|1|255|255|255|255|255|", changed.ToText());
}

TEST(TransientText, OnlyTheAgentCopysSwitchIsApplied) {
  const struct {
    const char* arguments;
    const char* expected;
  } cases[] = {
      {"/TRANSIENTx=|1|0|", "|1|0|255|255|255|255|255|255|"},
      {"/transientX=|0|", "|0|255|255|255|255|255|255|255|"},
      {"/TRANSIENT=|1|0|", "|255|255|255|255|255|255|255|255|"},  // the plain program's switch
      {"/SleepX=3", "|255|255|255|255|255|255|255|255|"},
  };
  // The switch is matched without regard to case, but the X before the equals sign is required. A
  // line with a different switch leaves the slots at 255.
  for (const auto& c : cases) {
    TransientSettings t;
    ApplyTransientSwitch(t, c.arguments);
    EXPECT_EQ(c.expected, t.ToText()) << c.arguments;
  }
}

TEST(AgentClock, SecondsSince1899RoundedAndTheirShadowText) {
  // The date is 43164 whole days after 30 December 1899: 43164 * 86400 = 3729369600, and 14:03:59
  // adds 50639 seconds, which makes 3729420239.
  EXPECT_EQ(3729420239, SecondsFromDateTime(EncodeDateTime(2018, 3, 5, 14, 3, 59)));
  // A date-time counts in days, so one second is 1/86400. Adding 0.4 and 0.6 of it shows that the
  // result goes to the nearest second and is not cut off.
  const double second = 1.0 / 86400.0;
  EXPECT_EQ(3729420239, SecondsFromDateTime(EncodeDateTime(2018, 3, 5, 14, 3, 59) + 0.4 * second));
  EXPECT_EQ(3729420240, SecondsFromDateTime(EncodeDateTime(2018, 3, 5, 14, 3, 59) + 0.6 * second));
  EXPECT_EQ(0, SecondsFromDateTime(0.0));
  EXPECT_EQ("05-MAR-2018 14:03:59", ShadowText(3729420239));
  EXPECT_EQ("30-DEC-1899 00:00:00", ShadowText(0));
  EXPECT_EQ("30-DEC-1899 00:00:00", ShadowText(-86400));  // never read as "now"
  EXPECT_EQ("01-JAN-2000 00:00:01", ShadowText(3155846401));
}

TEST(AgentClock, TimeWritersAddTheirShadowKey) {
  SettingsFixture f;
  EXPECT_EQ(3729420239, f.settings.NowSeconds());
  f.settings.WriteProbeSecondsLast(f.settings.NowSeconds());
  EXPECT_EQ("3729420239", f.ini.Stored(kOriginalFile, "OriginalSetup", "ProbeSecondsLast"));
  EXPECT_EQ("05-MAR-2018 14:03:59", f.ini.Stored(kOriginalFile, "OriginalSetup", "__ProbeSecondsLast"));
  // One day and 61 seconds on: 3729420239 + 86461 = 3729506700, and 14:03:59 becomes 14:05:00 on
  // the next day.
  f.clock.SetSeconds(3729420239 + 86400 + 61);
  f.settings.WriteReAskSecondsLast(f.settings.NowSeconds());
  EXPECT_EQ("3729506700", f.ini.Stored(kOriginalFile, "OriginalSetup", "ReAskSecondsLast"));
  EXPECT_EQ("06-MAR-2018 14:05:00", f.ini.Stored(kOriginalFile, "OriginalSetup", "__ReAskSecondsLast"));

  f.settings.WriteProbeSecondsInterval(-1);
  f.settings.WriteReAskSecondsInterval(600);
  f.settings.WriteVersionOriginal(12);
  f.settings.WriteOriginalStamp(-5);
  EXPECT_EQ(-1, f.settings.ReadProbeSecondsInterval());
  EXPECT_EQ(600, f.settings.ReadReAskSecondsInterval());
  EXPECT_EQ(12, f.settings.ReadVersionOriginal());
  EXPECT_EQ(-5, f.settings.ReadOriginalStamp());
  // Only the two times have shadows, and nothing went into the INFO file.
  EXPECT_EQ("<missing>", f.ini.Stored(kOriginalFile, "OriginalSetup", "__ProbeSecondsInterval"));
  // Eight entries: two times, their two shadows, two intervals, the version and the stamp. The
  // total also catches a stray key that no line above asks for.
  EXPECT_EQ(8u, f.ini.Size());
}

TEST(SettingsFiles, NamedByTheFirstItemOfThePackageInfo) {
  const struct {
    const char* item;
    const char* info;
    const char* original;
  } rows[] = {
      {"updates/Product.Setup.info", "C:\\Agent\\Product.Setup.info", "C:\\Agent\\Product.original"},
      {"Product.info", "C:\\Agent\\Product.info", "C:\\Agent\\Product.original"},
      {"http://upd.example/v1.2/App.info", "C:\\Agent\\App.info", "C:\\Agent\\App.original"},
  };
  // The folder part of the item is dropped, so the dot in v1.2 does not disturb the name. The rest
  // names the info file as it stands; for the original file, .info or .Setup.info gives way to
  // .original.
  for (const auto& row : rows) {
    testpkg::Image image;
    // The item goes into the second field of the second table. The first literal is split before
    // English because E is a hexadecimal digit and would otherwise become part of the escape in
    // front of it.
    image.tables = {"\x02\x01" "English\x01\x02", std::string("|http://upd.example/|") + row.item + "|Upd.exe|T|0|"};
    const std::string bytes = image.Bytes();
    const TGFileInfo package{MemorySource(bytes)};
    ASSERT_TRUE(package.HasPackage());
    // A folder given with or without its closing backslash must lead to the same paths, with one
    // separator.
    for (const std::string folder : {"C:\\Agent", "C:\\Agent\\"}) {
      const SettingsFiles files = SettingsFilesFor(folder, package);
      EXPECT_EQ(row.info, files.info) << row.item;
      EXPECT_EQ(row.original, files.original) << row.item;
    }
  }
}

}  // namespace
