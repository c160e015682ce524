// Path macros over a made-up machine: every macro, the suffix rule, the collapsing of doubled
// backslashes, the date codes, relative paths and texts that are no macros at all.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "stub/util/RunTimeDirRules.h"

using namespace runtimedir;

namespace {

// Answers from fixed tables in place of a real system and notes in asked whether a name or a
// folder was requested. Tests change its public fields to set up special cases.
class Machine : public MacroSource {
 public:
  Machine() {
    // Every folder has a path of its own, so a macro tied to the wrong FolderValue shows up in the
    // result. None ends with a backslash; the expansion has to add it.
    folders = {
        {FolderValue::Application, "C:\\App"},
        {FolderValue::Common, "C:\\Common"},
        {FolderValue::Auxiliary, "D:\\Aux"},
        {FolderValue::Windows, "C:\\WINDOWS"},
        {FolderValue::System, "C:\\WINDOWS\\system32"},
        {FolderValue::System16, "C:\\WINDOWS\\system"},
        {FolderValue::Origin, "E:\\Downloads"},
        {FolderValue::Source, "F:\\Agent"},
        {FolderValue::Temp, "C:\\Temp"},
        {FolderValue::StartMenu, "C:\\SM"},
        {FolderValue::ProgramFiles, "C:\\Program Files"},
        {FolderValue::CommonFiles, "C:\\Program Files\\Common Files"},
        {FolderValue::Font, "C:\\WINDOWS\\Fonts"},
        {FolderValue::UserProfile, "C:\\Users\\ann"},
        {FolderValue::UserAppData, "C:\\Users\\ann\\AppData\\Roaming"},
        {FolderValue::UserLocalAppData, "C:\\Users\\ann\\AppData\\Local"},
        {FolderValue::MyDocuments, "C:\\Users\\ann\\Documents"},
        {FolderValue::UserStartMenu, "C:\\Users\\ann\\Start Menu"},
        {FolderValue::UserPrograms, "C:\\Users\\ann\\Start Menu\\Programs"},
        {FolderValue::UserDesktop, "C:\\Users\\ann\\Desktop"},
        {FolderValue::ProfilesRoot, "C:\\Users"},
        {FolderValue::AllUsersProfile, "C:"},
        {FolderValue::AllUsersAppData, "C:\\ProgramData"},
        {FolderValue::AllUsersDocuments, "C:\\Users\\Public\\Documents"},
        {FolderValue::AllUsersStartMenu, "C:\\ProgramData\\Start Menu"},
        {FolderValue::AllUsersPrograms, "C:\\ProgramData\\Start Menu\\Programs"},
        {FolderValue::AllUsersDesktop, "C:\\Users\\Public\\Desktop"},
    };
    names = {{NameValue::LoggedUserName, "ann"},
             {NameValue::RegisteredOwner, "Ann Owner"},
             {NameValue::RegisteredOrganization, "Kavro Ltd"},
             {NameValue::ComputerName, "HOST1"},
             {NameValue::CurrentDomainName, "WORK"}};
  }
  std::string Name(NameValue which) override {
    asked.insert("name");
    return names[which];
  }
  std::string Folder(FolderValue which) override {
    asked.insert("folder");
    // Indexing gives an empty string for a value that is not in the table.
    return folders[which];
  }
  LocalDateTime Now() override { return now; }
  std::string DateSeparator() override { return "."; }
  std::string TimeSeparator() override { return ":"; }
  // Month 1 alone has a real name; the others would come out as Month2 and so on.
  std::string LongMonthName(int month) override { return month == 1 ? "January" : "Month" + std::to_string(month); }
  // Wraps the path visibly, so an expected text shows which parts were made absolute and with what
  // input.
  std::string FullPath(const std::string& path) override { return "FULL(" + path + ")"; }
  // Treats one byte value as the first half of a double-byte character, whose second half may look
  // like a backslash.
  bool IsLeadByte(unsigned char c) override { return c == 0x81; }

  std::map<FolderValue, std::string> folders;
  std::map<NameValue, std::string> names;
  // Year, month, day, hour, minute, second. Single digits show the padding with zeros, and a day
  // that differs from the month shows their order.
  LocalDateTime now{2016, 1, 7, 9, 5, 3};
  // Filled by Name and Folder alone; the date, the separators and FullPath leave no trace here.
  std::set<std::string> asked;
};

// Fixes the suffix put after a folder to one backslash. With relative set, paths containing ".."
// are made absolute; with folders cleared, folder macros stay as they are.
std::string Expand(Machine& m, const std::string& text, bool relative = false, bool folders = true) {
  return ExpandMacrosWith(m, text, "\\", relative, folders);
}

// Most folder rows put an x after the macro because the suffix is left out at the end of the text;
// without the x a missing suffix would go unnoticed.
TEST(PathMacros, EveryMacroAndItsValue) {
  Machine m;
  // The Drive macros take the suffix and the Disk macros do not: C:\App gives "C:\x" for one and
  // "C:x" for the other. Brackets surround macros with an empty value, so that "[]" proves the
  // macro was removed, while "[\]" shows an empty folder that still got its suffix.
  const struct {
    const char* text;
    const char* expected;
  } rows[] = {
      {"<LoggedUserName>", "ann"},
      {"<UserName>", "Ann Owner"},
      {"<CompanyName>", "Kavro Ltd"},
      {"<ComputerName>", "HOST1"},
      {"<CurrentDomainName>", "WORK"},
      {"<LastExecutableExitCode>", "0"},
      {"<ReqFreeDiskSpaceMB>", "0"},
      {"[<EnteredUserName><EnteredCompanyName><EnteredSerialNum><EnteredStartProgramMenu>]", "[]"},
      {"[<VendorCompanyName><ProjectName><ProgramDescriptiveName><ProgramVersion><SelectedLanguage>]", "[]"},
      {"[<UnInstallExePath>]", "[]"},
      {"<Application Folder>x", "C:\\App\\x"},
      {"<Common Folder>x", "C:\\Common\\x"},
      {"<Auxiliary Folder>x", "D:\\Aux\\x"},
      {"<Windows Directory>x", "C:\\WINDOWS\\x"},
      {"<System Directory>x", "C:\\WINDOWS\\system32\\x"},
      {"<System16 Directory>x", "C:\\WINDOWS\\system\\x"},
      {"<InstallDir>x", "C:\\App\\x"},
      {"<InstallCommonDir>x", "C:\\Common\\x"},
      {"<InstallAuxDir>x", "D:\\Aux\\x"},
      {"[<AbsoluteDir>]", "[]"},
      {"<WinDir>x", "C:\\WINDOWS\\x"},
      {"<WinSysDir>x", "C:\\WINDOWS\\system32\\x"},
      {"<WinSys32Dir>x", "C:\\WINDOWS\\system32\\x"},
      {"<WinSys16Dir>x", "C:\\WINDOWS\\system\\x"},
      {"<InstallDrive>x", "C:\\x"},
      {"<WinDrive>x", "C:\\x"},
      {"<WinSysDrive>x", "C:\\x"},
      {"<OriginDrive>x", "E:\\x"},
      {"<InstallDisk>x", "C:x"},
      {"<WinDisk>x", "C:x"},
      {"<WinSysDisk>x", "C:x"},
      {"<OriginDisk>x", "E:x"},
      {"<StartMenuDir>x", "C:\\SM\\x"},
      {"<ProgramFilesDir>x", "C:\\Program Files\\x"},
      {"<CommonFilesDir>x", "C:\\Program Files\\Common Files\\x"},
      {"<FontDir>x", "C:\\WINDOWS\\Fonts\\x"},
      {"<SrcDir>x", "F:\\Agent\\x"},
      {"<OriginDir>x", "E:\\Downloads\\x"},
      {"<TempDir>x", "C:\\Temp\\x"},
      {"<ServiceDir>x", "F:\\Agent\\x"},
      {"<UserDir>x", "C:\\Users\\ann\\x"},
      {"<UserAppDataDir>x", "C:\\Users\\ann\\AppData\\Roaming\\x"},
      {"<UserLocalAppDataDir>x", "C:\\Users\\ann\\AppData\\Local\\x"},
      {"<MyDocumentsDir>x", "C:\\Users\\ann\\Documents\\x"},
      {"<UserStartMenuDir>x", "C:\\Users\\ann\\Start Menu\\x"},
      {"<UserStartProgramMenuDir>x", "C:\\Users\\ann\\Start Menu\\Programs\\x"},
      {"<UserDesktopDir>x", "C:\\Users\\ann\\Desktop\\x"},
      {"<DocumentsAndSettingsDir>x", "C:\\Users\\x"},
      {"<AllUsersDir>x", "C:\\x"},
      {"<AllUsersAppDataDir>x", "C:\\ProgramData\\x"},
      {"<AllUsersDocumentsDir>x", "C:\\Users\\Public\\Documents\\x"},
      {"<AllUsersStartMenuDir>x", "C:\\ProgramData\\Start Menu\\x"},
      {"<AllUsersStartProgramMenuDir>x", "C:\\ProgramData\\Start Menu\\Programs\\x"},
      {"<AllUsersDesktopDir>x", "C:\\Users\\Public\\Desktop\\x"},
      {"<RunTimeDir_3>x", "\\x"},  // an empty folder: only the suffix
      {"[<RunTimeDir_8>]", "[\\]"},
      {"<RunTimeDir_9>x", "<RunTimeDir_9>x"},
      {"<WINDIR>x", "C:\\WINDOWS\\x"},  // letter case ignored
      {"<windir>\\a;<WinDir>\\b", "C:\\WINDOWS\\a;C:\\WINDOWS\\b"},  // every occurrence
  };
  for (const auto& row : rows) EXPECT_EQ(row.expected, Expand(m, row.text)) << row.text;
}

// The suffix is left out when the macro ends the text, stands before a blank, or sits directly
// between two equal quote marks. In other places it is added, even before a backslash, and the
// doubling is removed later.
TEST(PathMacros, TheSuffixRule) {
  Machine m;
  // In the last row the first macro is followed by a letter, so both occurrences get the suffix
  // and the second ends in a backslash although nothing follows it. Had the first one been at the
  // end or before a blank, neither would have it.
  const struct {
    const char* text;
    const char* expected;
  } rows[] = {
      {"<Application Folder>bin\\run.exe", "C:\\App\\bin\\run.exe"},
      {"<application folder>", "C:\\App"},                       // at the end
      {"<Application Folder> /x", "C:\\App /x"},                 // before a blank
      {"\"<Application Folder>\"", "\"C:\\App\""},                // just before the closing mark
      {"'<Application Folder>'", "'C:\\App'"},
      {"x<Application Folder>x", "xC:\\App\\x"},               // a letter never encloses
      {"<<Application Folder><", "<C:\\App\\<"},                 // "<" never encloses
      {"\"<Application Folder>x\"", "\"C:\\App\\x\""},
      {"<Application Folder>\\run.exe", "C:\\App\\run.exe"},     // doubled, then collapsed
      {"<Application Folder>a <Application Folder>", "C:\\App\\a C:\\App\\"},  // the first occurrence decides
  };
  for (const auto& row : rows) EXPECT_EQ(row.expected, Expand(m, row.text)) << row.text;
}

// Once a long folder macro has been expanded, the short install macros are removed instead of
// replaced: the first line without one gives the folder, the second gives it once and not twice.
TEST(PathMacros, ShortInstallMacrosGoAfterALongOne) {
  Machine m;
  EXPECT_EQ("C:\\App", Expand(m, "<InstallDir>"));
  EXPECT_EQ("C:\\App\\x", Expand(m, "<InstallDir><Application Folder>x"));
  // The removed macro need not mean the same folder as the long one; the auxiliary folder D:\Aux
  // leaves no trace.
  EXPECT_EQ("C:\\WINDOWS\\x", Expand(m, "<InstallAuxDir><Windows Directory>x"));
  // Taking out <AbsoluteDir> leaves <InstallDir>x, which is then expanded as usual. So the order
  // of the macros matters: the removal has to come before the search for <InstallDir>.
  EXPECT_EQ("C:\\App\\x", Expand(m, "<Install<AbsoluteDir>Dir>x"));  // a macro closed up by a removal
}

TEST(PathMacros, DoubledBackslashesCollapseButANetworkPrefixStays) {
  Machine m;
  // The two backslashes at the start mark a network path and are kept, while those further on are
  // reduced to one.
  EXPECT_EQ("\\\\server\\share\\C:\\App\\x", Expand(m, "\\\\server\\share\\<Application Folder>x"));
  // Suffix and text each bring a backslash, and one remains.
  EXPECT_EQ("C:\\App\\", Expand(m, "<Application Folder>\\"));
  // Nothing expanded: the text stays as it is, doubled backslashes included.
  EXPECT_EQ("C:\\\\a\\\\b", Expand(m, "C:\\\\a\\\\b"));
  // Angle brackets alone do not count as an expansion, so the doubled backslashes remain here too.
  EXPECT_EQ("C:\\\\a<x>", Expand(m, "C:\\\\a<x>"));

  const auto lead = [](unsigned char c) { return c == 0x81; };
  // A run of any length shrinks to one backslash, but at the start to two: three before server
  // become two, and four between a and b become one. An opening quote moves the start by one
  // character.
  const struct {
    std::string text, expected;
  } rows[] = {
      {"C:\\App\\\\run.exe", "C:\\App\\run.exe"},
      {"\\\\server\\x", "\\\\server\\x"},
      {"\\\\\\server", "\\\\server"},
      {"a\\\\\\\\b", "a\\b"},
      {"\"\\\\server\\x\"", "\"\\\\server\\x\""},                 // after the opening mark of an enclosed text
      {"\"C:\\a\\\\b\"", "\"C:\\a\\b\""},
      {"C:\\a\\\\", "C:\\a\\"},                                   // at the very end too
      {std::string("C:\\\x81\\\\b"), std::string("C:\\\x81\\\\b")},  // second byte of a double-byte character
      {"\\\\", "\\\\"},
      {"ab", "ab"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.expected, CollapseDoubleBackslashes(row.text, lead)) << row.text;
}

// Code 0 counts days from 1 January 2000: 16 years of 365 days, 4 leap days and 6 days of January
// make 5850. The numeric codes print "-" although this machine's date separator is ".".
TEST(PathMacros, DateCodes) {
  Machine m;
  const struct {
    const char* text;
    const char* expected;
  } rows[] = {
      {"<Date=#>", "07.January.2016"},
      {"<Date=0>", "5850"},
      {"<Date=1>", "07-01-16"},
      {"<Date=2>", "01-07-16"},
      {"<Date=3>", "16-01-07"},
      {"<Date=4>", "07-01-2016"},
      {"<Date=5>", "01-07-2016"},
      {"<Date=6>", "2016-01-07"},
      {"<Date=7>", "2016-01-07 09:05:03"},
      {"log_<date=6>.txt", "log_2016-01-07.txt"},
      {"<Date=9>", "<Date=9>"},
      {"<Date=6", "<Date=6"},
      {"<Date=>", "<Date=>"},
      {"<Date=6x>", "<Date=6x>"},
      {"<Date=6><Date=1>", "2016-01-07<Date=1>"},  // handled once
  };
  for (const auto& row : rows) EXPECT_EQ(row.expected, Expand(m, row.text)) << row.text;
  // The starting day of the count itself, so the result is 0 and not 1.
  m.now = {2000, 1, 1, 0, 0, 0};
  EXPECT_EQ("0", Expand(m, "<Date=0>"));
}

// A path is made absolute when it contains "..", at the front, in the middle or at the end;
// plain.exe has none and stays as it is even with the flag set.
TEST(PathMacros, RelativePathsAndLists) {
  Machine m;
  EXPECT_EQ("FULL(..\\bin\\tool.exe)", Expand(m, "..\\bin\\tool.exe", true));
  EXPECT_EQ("..\\bin\\tool.exe", Expand(m, "..\\bin\\tool.exe", false));
  // Macros are expanded first, so the full path is built from the finished folder and not from the
  // macro's name.
  EXPECT_EQ("FULL(C:\\App\\..\\x)", Expand(m, "<Application Folder>..\\x", true));
  // A separator as first character makes the text a list, and each item is judged by itself. The
  // separators, also those at both ends, are kept.
  EXPECT_EQ(",a.exe,FULL(..\\b.exe),FULL(c\\..),", Expand(m, ",a.exe,..\\b.exe,c\\..,", true));
  EXPECT_EQ("|FULL(..\\b)|x", Expand(m, "|..\\b|x", true));  // an unclosed list keeps its last item
  EXPECT_EQ("plain.exe", Expand(m, "plain.exe", true));
}

// Both flags are off: names and dates are still replaced, and <WinDir> stays although the machine
// knows its folder.
TEST(PathMacros, WithoutFolderMacrosOnlyNamesAndDates) {
  Machine m;
  EXPECT_EQ("ann <WinDir> 2016-01-07", Expand(m, "<LoggedUserName> <WinDir> <Date=6>", false, false));
}

TEST(PathMacros, TextsWithoutMacrosStayAsTheyAre) {
  Machine m;
  // Broken, nested and unknown brackets, and doubled backslashes that must survive because nothing
  // is expanded.
  for (const std::string text : {"", "<", ">", "<<>>", "<WinDir", "WinDir>", "<Win<Dir>>", "<<WinDir", "<Date=",
                                 "C:\\App\\run.exe", "<>", "<Unknown Macro>x", "\\\\srv\\\\x<"}) {
    EXPECT_EQ(text, Expand(m, text)) << text;
  }
  // Checked after the whole loop, so one lookup for any of the texts would show. It has to come
  // before the next line, which does expand a macro and fills the set.
  EXPECT_TRUE(m.asked.empty()) << "no value is looked up for a text without its macro";
  // The outer brackets are plain text and do not enclose like quotes, so the folder keeps its
  // suffix before the last one.
  EXPECT_EQ("<C:\\WINDOWS\\>", Expand(m, "<<WinDir>>"));
}

// A value is never searched for macros again: an owner named like a macro stays as it is.
TEST(PathMacros, ValuesAreNotExpandedAgain) {
  // The owner's value names the company macro and the company's value names the folder macro.
  // Repeated searching of the results would end in C:\WINDOWS; instead each macro of the original
  // text is replaced once and its value is left alone.
  Machine m;
  m.names[NameValue::RegisteredOwner] = "<CompanyName><CompanyName>";
  m.names[NameValue::RegisteredOrganization] = "<WinDir>";
  m.folders[FolderValue::Application] = "C:\\<WinDir>";
  EXPECT_EQ("<CompanyName><CompanyName> <WinDir>", Expand(m, "<UserName> <CompanyName>"));
  // The suffix depends on the x after the macro in the text, not on the bracket that ends the
  // value.
  EXPECT_EQ("C:\\<WinDir>\\x", Expand(m, "<Application Folder>x"));
}

// Three candidates in order: the system folder without its "32", then System under the Windows
// folder, and at last the system folder itself, which is returned without being looked for.
TEST(PathMacros, System16Folder) {
  std::set<std::string> existing;
  // The set compares letter case, unlike the Windows file system, so System and system are two
  // entries and show which candidate answered.
  const auto exists = [&](const std::string& path) { return existing.count(path) > 0; };
  EXPECT_EQ("C:\\WINDOWS\\system32", System16FolderFrom("C:\\WINDOWS\\system32", "C:\\WINDOWS", exists));
  existing.insert("C:\\WINDOWS\\System");
  EXPECT_EQ("C:\\WINDOWS\\System", System16FolderFrom("C:\\WINDOWS\\system32", "C:\\WINDOWS", exists));
  // Both spellings exist now, and the one made from the system folder comes first.
  existing.insert("C:\\WINDOWS\\system");
  EXPECT_EQ("C:\\WINDOWS\\system", System16FolderFrom("C:\\WINDOWS\\system32", "C:\\WINDOWS", exists));
  // Cutting at the first "32" would damage the parent folder W32.
  existing = {"C:\\W32\\SYSTEM"};
  EXPECT_EQ("C:\\W32\\SYSTEM", System16FolderFrom("C:\\W32\\SYSTEM32", "C:\\W32", exists));  // the last "32"
}

}  // namespace
