// Path macros and special folders on the Wine prefix, each compared with what Windows itself
// answers when asked directly.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "stub/util/ExecPipe.h"
#include "stub/util/Files.h"
#include "stub/util/ProcessViewer.h"
#include "stub/util/RunTimeDir.h"
#include "stub/util/ShellDir.h"
#include "stub/util/SystemNames.h"
#include "stub/util/UtilsWin.h"
#include "stub/util/WinHandle.h"
#include "tests/win/process/ProcessTestSupport.h"

namespace {

// The backslash suffix goes between a folder and the text after it. The third argument is false
// here; the tests that expand relative paths pass true.
std::string Expand(const std::string& text) { return ExpandMacros(text, "\\", false, true); }

// Only S_OK counts: SHGetFolderPathA answers S_FALSE for a valid folder that does not exist, and
// that gives an empty string here too.
std::string ShellFolder(int csidl) {
  char path[MAX_PATH + 1] = {};
  return ::SHGetFolderPathA(nullptr, csidl, nullptr, 0, path) == S_OK ? std::string(path) : std::string();
}

// Any failure returns absent, including a text too long for the buffer. A value that exists but is
// empty returns an empty string instead, so callers can tell the two apart when absent is not
// empty.
std::string RegistryText(HKEY root, const char* key, const char* value, const std::string& absent = std::string()) {
  char data[1024] = {};
  DWORD size = sizeof(data) - 1;
  if (::RegGetValueA(root, key, value, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS) return absent;
  return data;
}

// A path without a backslash comes back whole, because substr then gets npos as its length.
std::string Parent(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }

TEST(PathMacros, FoldersOfThisSystem) {
  char windows[MAX_PATH + 1] = {}, system[MAX_PATH + 1] = {}, temp[MAX_PATH + 1] = {};
  ::GetWindowsDirectoryA(windows, MAX_PATH);
  ::GetSystemDirectoryA(system, MAX_PATH);
  ::GetTempPathA(MAX_PATH, temp);
  // GetTempPathA ends its answer with a backslash. It is cut off here because the expected text
  // adds its own.
  const std::string tempFolder = std::string(temp).substr(0, std::string(temp).size() - 1);
  const std::string windowsSystem = std::string(windows) + "\\system";
  const std::string programFiles =
      RegistryText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir");
  // With an empty folder the expected text would shrink to "\x", so the test stops here.
  ASSERT_FALSE(programFiles.empty());
  // The rows also fix when the suffix appears: "<WinDir>x" gets a backslash before the x, while a
  // macro at the end of the text or before a closing quote gets none. A drive macro includes its
  // backslash (C:\), a disk macro does not (C:).
  const struct {
    std::string text, expected;
  } rows[] = {
      {"<WinDir>x", std::string(windows) + "\\x"},
      {"<Windows Directory>", windows},
      {"<WinSysDir>x", std::string(system) + "\\x"},
      {"<System16 Directory>x", (FolderExists(windowsSystem) ? windowsSystem : std::string(system)) + "\\x"},
      {"<TempDir>x", tempFolder + "\\x"},
      {"<WinDrive>x", std::string(windows).substr(0, 3) + "x"},
      {"<WinSysDisk>", std::string(system).substr(0, 2)},
      {"<ProgramFilesDir>x", programFiles + "\\x"},
      {"<CommonFilesDir>x",
       RegistryText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "CommonFilesDir") + "\\x"},
      {"<SrcDir>x", ExeDir(false) + "\\x"},
      {"<OriginDir>x", ExeDir(false) + "\\x"},  // no /OriginExe= here: the running executable
      {"\"<WinDir>\"", std::string("\"") + windows + "\""},
  };
  for (const auto& row : rows) EXPECT_EQ(row.expected, Expand(row.text)) << row.text;
}

TEST(PathMacros, SpecialFoldersAreTheShellsAnswers) {
  const struct {
    const char* macro;
    int csidl;
  } rows[] = {
      {"<UserDesktopDir>", CSIDL_DESKTOPDIRECTORY},     {"<MyDocumentsDir>", CSIDL_PERSONAL},
      {"<UserAppDataDir>", CSIDL_APPDATA},              {"<UserLocalAppDataDir>", CSIDL_LOCAL_APPDATA},
      {"<AllUsersAppDataDir>", CSIDL_COMMON_APPDATA},   {"<AllUsersDocumentsDir>", CSIDL_COMMON_DOCUMENTS},
      {"<AllUsersDesktopDir>", CSIDL_COMMON_DESKTOPDIRECTORY}, {"<UserStartMenuDir>", CSIDL_STARTMENU},
      {"<UserStartProgramMenuDir>", CSIDL_PROGRAMS},   {"<AllUsersStartMenuDir>", CSIDL_COMMON_STARTMENU},
      {"<AllUsersStartProgramMenuDir>", CSIDL_COMMON_PROGRAMS},
  };
  // Counts the rows really checked against the shell. At least 8 of the 11 must be, so a system
  // where most folders are missing cannot pass by skipping them.
  int compared = 0;
  for (const auto& row : rows) {
    const std::string shell = ShellFolder(row.csidl);
    const std::string expanded = Expand(std::string(row.macro) + "x");
    // This holds for skipped rows as well: whatever folder a fallback supplies, the text after the
    // macro must survive.
    EXPECT_EQ('x', expanded.back()) << row.macro;
    if (shell.empty() || !FolderExists(shell)) continue;  // then a fallback answers
    EXPECT_EQ(shell + "\\x", expanded) << row.macro;
    ++compared;
  }
  EXPECT_GE(compared, 8);
  const std::string documents = ShellFolder(CSIDL_PERSONAL);
  EXPECT_EQ(Parent(documents), UserProfileDir(false));
  EXPECT_EQ(Parent(documents) + "\\", UserProfileDir(true));
  EXPECT_EQ(Parent(Parent(documents)), ProfilesRootDir(false));
  EXPECT_EQ(Parent(ShellFolder(CSIDL_COMMON_APPDATA)), AllUsersProfileDir(false));
  EXPECT_EQ(UserProfileDir(false) + "\\x", Expand("<UserDir>x"));
  EXPECT_EQ(AllUsersProfileDir(false) + "\\x", Expand("<AllUsersDir>x"));
  EXPECT_EQ(ProfilesRootDir(false) + "\\x", Expand("<DocumentsAndSettingsDir>x"));
}

TEST(PathMacros, NamesOfThisMachineAndUser) {
  char user[257] = {}, computer[257] = {};
  // One less than the arrays, so the last byte stays zero.
  DWORD userSize = 256, computerSize = 256;
  ::GetUserNameA(user, &userSize);
  ::GetComputerNameA(computer, &computerSize);
  // The logged-on user stands in for an owner value that is absent (not for an empty one).
  const std::string owner = RegistryText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                         "RegisteredOwner", user);
  // No substitute is given here, so a missing organization is expected to expand to nothing,
  // giving "[]".
  const std::string organization = RegistryText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                                "RegisteredOrganization");
  // The brackets show that a name gets no backslash suffix even when text follows it, and they
  // make an empty name visible.
  EXPECT_EQ(std::string("[") + user + "]", Expand("[<LoggedUserName>]"));
  EXPECT_EQ(std::string("[") + computer + "]", Expand("[<ComputerName>]"));
  EXPECT_EQ("[" + owner + "]", Expand("[<UserName>]"));
  EXPECT_EQ("[" + organization + "]", Expand("[<CompanyName>]"));
  EXPECT_EQ("[" + AccountDomain(user) + "]", Expand("[<CurrentDomainName>]"));
  EXPECT_FALSE(AccountDomain(user).empty());
  EXPECT_EQ("", AccountDomain("no such account 7f3a"));
}

TEST(PathMacros, InstallFoldersDatesAndRelativePaths) {
  // The folders are kept between calls and shared by the tests in this process, so the test clears
  // them at its end. The third one already ends in a backslash, and its expansion must still
  // contain only one.
  SetInstallFolders("C:\\App", "\\\\server\\share", "D:\\Aux\\");
  EXPECT_EQ("C:\\App\\bin\\run.exe", Expand("<Application Folder>bin\\run.exe"));
  EXPECT_EQ("C:\\App", Expand("<InstallDir>"));
  EXPECT_EQ("\\\\server\\share\\x", Expand("<InstallCommonDir>x"));
  // The text brings its own backslash, so no second one is added.
  EXPECT_EQ("\\\\server\\share\\x", Expand("<Common Folder>\\x"));
  EXPECT_EQ("D:\\Aux\\x", Expand("<Auxiliary Folder>x"));
  EXPECT_EQ("C:\\x", Expand("<InstallDrive>x"));

  // The clock is read on both sides of the expansion, so a run across midnight still matches one
  // of the two dates.
  SYSTEMTIME before, after;
  ::GetLocalTime(&before);
  const std::string date = Expand("<Date=6>");
  ::GetLocalTime(&after);
  char first[16], second[16];
  std::snprintf(first, sizeof(first), "%04d-%02d-%02d", before.wYear, before.wMonth, before.wDay);
  std::snprintf(second, sizeof(second), "%04d-%02d-%02d", after.wYear, after.wMonth, after.wDay);
  EXPECT_TRUE(date == first || date == second) << date;
  // A date format that is not known leaves the macro text as it was.
  EXPECT_EQ("<Date=9>", Expand("<Date=9>"));

  proctest::Scratch scratch("au_macros");
  // The old current directory is restored before scratch is destroyed, because Windows does not
  // remove a folder that is a process's current directory.
  char previous[MAX_PATH + 1] = {};
  ::GetCurrentDirectoryA(MAX_PATH, previous);
  ForceFolders(scratch.Path() + "work");
  ASSERT_TRUE(::SetCurrentDirectoryA((scratch.Path() + "work").c_str()));
  const std::string relative = ExpandMacros("..\\bin\\tool.exe", "\\", true, true);
  // Entries between bars are handled one by one: "..\a.exe" is resolved from the work folder to
  // its parent, while the bare name b.exe stays unchanged.
  const std::string list = ExpandMacros("|..\\a.exe|b.exe|", "\\", true, true);
  ::SetCurrentDirectoryA(previous);
  EXPECT_EQ(scratch.Path() + "bin\\tool.exe", relative);
  EXPECT_EQ("|" + scratch.Path() + "a.exe|b.exe|", list);
  SetInstallFolders("", "", "");
}

// What the agent does with RunningProcess: expand it with the install folders, then look for it.
TEST(PathMacros, AnExpandedPathFindsTheRunningProgram) {
  proctest::Scratch scratch("au_running_macro");
  const std::string program = scratch.Place("au_windowchild.exe", "Installed\\au_macro_app.exe");
  // Declared after scratch and so destroyed first: the program must have ended before its folder
  // is deleted, since Windows does not delete a running executable.
  proctest::Child child;
  ASSERT_TRUE(child.Start(program, "/mode=close /ready=" + program + ".ready"));
  ASSERT_TRUE(child.WaitReady(program + ".ready"));
  // Set only after the ASSERT lines, which leave the test early on failure and would skip the
  // reset below.
  SetInstallFolders(scratch.Path() + "Installed", "", "");
  const std::string expanded = ExpandMacros("\"<Application Folder>au_macro_app.exe\"", "\\", true, true);
  SetInstallFolders("", "", "");
  EXPECT_EQ("\"" + program + "\"", expanded);
  EXPECT_TRUE(IsProcessRunning(expanded));
}

TEST(PathMacros, TheOriginComesFromTheCommandLine) {
  DWORD exitCode = 0;
  std::string output, errors;
  // The origin is read from a process's own command line, so a separate program has to be started
  // with the switch. Each argument is quoted as a whole because its value contains blanks.
  ASSERT_TRUE(ExecAndCapture(proctest::BinFolder() + "au_environmentprobe.exe",
                             "\"/OriginExe=C:\\Some Dir\\Setup.exe\" \"/expand=<OriginDir>x <OriginDrive>|<OriginDisk>\"",
                             SW_HIDE, exitCode, output, errors, 1, nullptr))
      << "exit code " << exitCode << "\noutput:\n" << output << "\nerrors:\n" << errors;
  std::map<std::string, std::string> values;
  for (const std::string& line : proctest::Lines(output)) {
    // Splits at the first equals sign only, so a value may contain more of them.
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  // A key the probe did not print reads as an empty string here and fails the comparison.
  EXPECT_EQ("C:\\Some Dir\\Setup.exe", values["originexe"]);
  EXPECT_EQ("C:\\Some Dir", values["origindir"]);
  EXPECT_EQ("C:\\Some Dir\\x C:\\|C:", values["expand"]) << "output:\n" << output << "\nerrors:\n" << errors;
}

}  // namespace
