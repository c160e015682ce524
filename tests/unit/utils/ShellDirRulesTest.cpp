// The special folders' fallbacks, over a made-up system whose shell functions answer or not.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "stub/util/ShellDirRules.h"

using namespace shelldir;

namespace {

// Answers and existence are kept apart, so a shell function can name a folder that is not there. A
// newly made one answers nothing, like a system without these functions.
class System : public ShellFolderSource {
 public:
  std::string FolderPath(int csidl) override {
    // Stores the id with its flags as it was passed, while the lookup below removes the create
    // flag so that the tables can use plain ids.
    created.insert(csidl);
    const auto found = folderPaths.find(csidl & ~kFlagCreate);
    return found == folderPaths.end() ? std::string() : found->second;
  }
  std::string SpecialFolderPath(int csidl) override {
    // No flag is removed here: an id passed with the create flag would not be found.
    const auto found = specialPaths.find(csidl);
    return found == specialPaths.end() ? std::string() : found->second;
  }
  bool FolderExists(const std::string& path) override { return existing.count(path) > 0; }
  std::string WindowsFolder() override { return "C:\\WINDOWS"; }
  std::string RegisteredOwner() override { return "Ann"; }
  bool IsLeadByte(unsigned char c) override { return c == 0x81; }

  std::map<int, std::string> folderPaths, specialPaths;
  std::set<std::string> existing;
  std::set<int> created;
};

// A current system: both shell functions answer and every folder exists.
System Current() {
  // The ids are split over two tables by the function that must answer them. Documents and
  // application data come from FolderPath, while start menus, programs and desktops come from
  // SpecialFolderPath.
  System s;
  s.folderPaths = {{kPersonal, "C:\\Users\\ann\\Documents"},
                   {kCommonAppData, "C:\\ProgramData"},
                   {kLocalAppData, "C:\\Users\\ann\\AppData\\Local"},
                   {kAppData, "C:\\Users\\ann\\AppData\\Roaming"},
                   {kCommonDocuments, "C:\\Users\\Public\\Documents"}};
  s.specialPaths = {{kStartMenu, "C:\\Users\\ann\\SM"},   {kCommonStartMenu, "C:\\ProgramData\\SM"},
                    {kPrograms, "C:\\Users\\ann\\SM\\P"}, {kCommonPrograms, "C:\\ProgramData\\SM\\P"},
                    {kDesktopDirectory, "C:\\Users\\ann\\Desktop"}, {kCommonDesktopDirectory, "C:\\Users\\Public\\Desktop"}};
  for (const auto& p : s.folderPaths) s.existing.insert(p.second);
  for (const auto& p : s.specialPaths) s.existing.insert(p.second);
  // Parents that are derived and not answered: the profile is the parent of Documents, the
  // profiles root is the parent of the profile, and "C:" is the parent of C:\ProgramData. They
  // have to exist, or the getters would fall back.
  s.existing.insert({"C:\\Users\\ann", "C:\\Users", "C:"});
  return s;
}

using Getter = std::string (ShellFolders::*)(bool);

TEST(ShellFolders, ACurrentSystemAnswersEverything) {
  System s = Current();
  ShellFolders folders(s);
  // Pointers to members let one loop call each getter twice, without and with the trailing
  // backslash.
  const struct {
    Getter get;
    const char* expected;
  } rows[] = {
      {&ShellFolders::ProfilesRootDir, "C:\\Users"},
      {&ShellFolders::UserProfileDir, "C:\\Users\\ann"},
      {&ShellFolders::AllUsersProfileDir, "C:"},  // the drive of C:\ProgramData
      {&ShellFolders::UserLocalAppDataDir, "C:\\Users\\ann\\AppData\\Local"},
      {&ShellFolders::UserAppDataDir, "C:\\Users\\ann\\AppData\\Roaming"},
      {&ShellFolders::AllUsersAppDataDir, "C:\\ProgramData"},
      {&ShellFolders::MyDocumentsDir, "C:\\Users\\ann\\Documents"},
      {&ShellFolders::AllUsersDocumentsDir, "C:\\Users\\Public\\Documents"},
      {&ShellFolders::UserStartMenuDir, "C:\\Users\\ann\\SM"},
      {&ShellFolders::AllUsersStartMenuDir, "C:\\ProgramData\\SM"},
      {&ShellFolders::UserProgramsDir, "C:\\Users\\ann\\SM\\P"},
      {&ShellFolders::AllUsersProgramsDir, "C:\\ProgramData\\SM\\P"},
      {&ShellFolders::UserDesktopDir, "C:\\Users\\ann\\Desktop"},
      {&ShellFolders::AllUsersDesktopDir, "C:\\Users\\Public\\Desktop"},
  };
  for (const auto& row : rows) {
    // The parentheses are needed because a call binds more tightly than the member pointer
    // operator.
    EXPECT_EQ(row.expected, (folders.*row.get)(false));
    EXPECT_EQ(std::string(row.expected) + "\\", (folders.*row.get)(true));
  }
  // Runs after the loop, when the set holds the ids of all FolderPath calls made by the getters
  // above.
  for (const int csidl : s.created) EXPECT_NE(0, csidl & kFlagCreate) << "SHGetFolderPath creates the folder";
}

// An old system without the shell functions: the profile folders under the Windows folder.
TEST(ShellFolders, WithoutShellFunctionsTheProfileFallbacks) {
  System s;
  // Few folders exist on purpose. The profile is Profiles plus the registered owner under the
  // Windows folder, and it is used because it is listed here.
  s.existing = {"C:\\WINDOWS", "C:\\WINDOWS\\Profiles\\Ann", "C:\\WINDOWS\\Profiles\\Ann\\Start Menu"};
  ShellFolders folders(s);
  // The last resort is returned without having to exist: the Application Data paths are not in the
  // set. The user's Programs folder is checked, and because it is missing the one for all users
  // takes its place.
  const struct {
    Getter get;
    const char* expected;
  } rows[] = {
      {&ShellFolders::ProfilesFallback, "C:\\WINDOWS\\Profiles\\Ann"},
      {&ShellFolders::ProfilesRootDir, "C:\\WINDOWS\\Profiles\\Ann"},
      {&ShellFolders::UserProfileDir, "C:\\WINDOWS\\Profiles\\Ann"},
      {&ShellFolders::AllUsersProfileDir, "C:\\WINDOWS"},
      {&ShellFolders::UserLocalAppDataDir, "C:\\WINDOWS\\Profiles\\Ann\\Application Data"},
      {&ShellFolders::UserAppDataDir, "C:\\WINDOWS\\Profiles\\Ann\\Application Data"},
      {&ShellFolders::AllUsersAppDataDir, "C:\\WINDOWS\\Application Data"},
      {&ShellFolders::MyDocumentsDir, "C:\\WINDOWS\\Profiles\\Ann\\My Documents"},
      {&ShellFolders::AllUsersDocumentsDir, "C:\\WINDOWS\\Documents"},
      {&ShellFolders::UserStartMenuDir, "C:\\WINDOWS\\Profiles\\Ann\\Start Menu"},
      {&ShellFolders::AllUsersStartMenuDir, "C:\\WINDOWS\\Start Menu"},
      {&ShellFolders::UserProgramsDir, "C:\\WINDOWS\\Start Menu\\Programs"},  // the user's is missing
      {&ShellFolders::AllUsersProgramsDir, "C:\\WINDOWS\\Start Menu\\Programs"},
      {&ShellFolders::UserDesktopDir, "C:\\WINDOWS\\Desktop"},
      {&ShellFolders::AllUsersDesktopDir, "C:\\WINDOWS\\Desktop"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.expected, (folders.*row.get)(false));

  // Without the owner's folder the Windows folder itself serves as the profile. The same
  // ShellFolders object gives the new answer, so the source is asked again at each call.
  s.existing.erase("C:\\WINDOWS\\Profiles\\Ann");
  EXPECT_EQ("C:\\WINDOWS", folders.ProfilesFallback(false));
  EXPECT_EQ("C:\\WINDOWS\\", folders.ProfilesFallback(true));
}

// The source is changed while one ShellFolders object is in use, and each call has to follow the
// change.
TEST(ShellFolders, AnAnswerThatDoesNotExistFallsBack) {
  System s = Current();
  s.existing.erase("C:\\Users\\ann\\Desktop");
  ShellFolders folders(s);
  // The all-users profile is "C:", the parent of C:\ProgramData, which makes C:\Desktop. That
  // folder is not in the set and is returned all the same.
  EXPECT_EQ("C:\\Desktop", folders.UserDesktopDir(false)) << "then the all-users profile's Desktop";
  s.existing.insert("C:\\Users\\ann\\Desktop");
  EXPECT_EQ("C:\\Users\\ann\\Desktop", folders.UserDesktopDir(false));
  // Documents missing: the profile is its parent only while it exists.
  s.existing.erase("C:\\Users\\ann\\Documents");
  // C:\Users\ann still exists, but without Documents there is nothing to derive it from. The
  // profile fallback finds no Profiles\Ann either, so it ends at C:\WINDOWS, and My Documents is
  // added to that.
  EXPECT_EQ("C:\\WINDOWS\\My Documents", folders.MyDocumentsDir(false));
  EXPECT_EQ("C:\\WINDOWS", folders.UserProfileDir(false));
}

// The flag sets the form of the ending: false takes one backslash off, true adds one unless it is
// there already.
TEST(ShellFolders, TrailingBackslashRule) {
  const auto lead = [](unsigned char c) { return c == 0x81; };
  EXPECT_EQ("C:", WithTrailingBackslash("C:", false, lead));
  EXPECT_EQ("C:", WithTrailingBackslash("C:\\", false, lead));
  EXPECT_EQ("\\", WithTrailingBackslash("\\", false, lead));  // two characters or less keep it
  EXPECT_EQ("C:\\a", WithTrailingBackslash("C:\\a\\", false, lead));
  EXPECT_EQ("C:\\a\\", WithTrailingBackslash("C:\\a", true, lead));
  EXPECT_EQ("C:\\a\\", WithTrailingBackslash("C:\\a\\", true, lead));
  // The last byte is the second half of a double-byte character, not a separator; cutting it off
  // would leave half a character.
  EXPECT_EQ(std::string("C:\\\x81\\"), WithTrailingBackslash(std::string("C:\\\x81\\"), false, lead));
  // An empty path is not treated specially when the backslash is wanted, so the result is a lone
  // backslash.
  EXPECT_EQ("\\", WithTrailingBackslash("", true, lead));
}

}  // namespace
