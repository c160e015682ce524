/*
 * Supplies the values that macros in a text are replaced with: names, folders, date parts and
 * locale texts of the running system. ExpandMacros hands the text and the one SystemSource object
 * to runtimedir::ExpandMacrosWith, which asks that object for the values. The three install
 * folders are shared state and stay empty until SetInstallFolders is called, so that call has to
 * come before a text using them is expanded. The origin program and folder are worked out on first
 * use and then kept.
 */
#include "stub/util/RunTimeDir.h"

#include <windows.h>

#include <vector>

#include "stub/util/Files.h"
#include "stub/util/ShellDir.h"
#include "stub/util/Switches.h"
#include "stub/util/SystemNames.h"
#include "stub/util/TextBits.h"
#include "stub/util/UtilsWin.h"

namespace {

constexpr const char* kShellFoldersKey =
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr const char* kCurrentVersionKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

struct InstallFolders {
  std::string application, common, auxiliary;
};

// Created on first use, so it is ready even for a call made during static initialization. Access
// is not locked: set the folders before other threads expand macros.
InstallFolders& Installed() {
  static InstallFolders folders;
  return folders;
}

std::string LocaleText(LCTYPE type, const char* fallback) {
  char buffer[96] = {};
  // The returned count includes the terminating zero: 0 is a failure and 1 an empty text, and both
  // give the fallback. A separator "/" counts 2.
  return ::GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buffer, sizeof(buffer)) > 1 ? std::string(buffer) : fallback;
}

std::string NoSlash(const std::string& folder) { return SetTrailingBackslash(folder, false); }

class SystemSource : public runtimedir::MacroSource {
 public:
  std::string Name(runtimedir::NameValue which) override {
    using runtimedir::NameValue;
    // There is no default label, so a compiler can warn about an enumerator without a case; a
    // value outside the enumeration falls through to the empty text.
    switch (which) {
      case NameValue::LoggedUserName: return GetUserNameText();
      case NameValue::RegisteredOwner: return GetRegisteredOwner();
      case NameValue::RegisteredOrganization: return GetRegisteredOrganization();
      case NameValue::ComputerName: return GetComputerNameText();
      case NameValue::CurrentDomainName: return CurrentDomainName();
    }
    return std::string();
  }

  // Folders come without a closing backslash: some functions are asked for that form with false,
  // the results of the others go through NoSlash.
  std::string Folder(runtimedir::FolderValue which) override {
    using runtimedir::FolderValue;
    switch (which) {
      case FolderValue::Application: return NoSlash(Installed().application);
      case FolderValue::Common: return NoSlash(Installed().common);
      case FolderValue::Auxiliary: return NoSlash(Installed().auxiliary);
      case FolderValue::Windows: return WindowsDir(false);
      case FolderValue::System: return SystemDir(false);
      case FolderValue::System16: return NoSlash(GetSystem16Dir());
      case FolderValue::Origin: return NoSlash(GetOriginDir());
      case FolderValue::Source: return ExeDir(false);
      case FolderValue::Temp: return TempDir(false);
      case FolderValue::StartMenu: return NoSlash(GetStartMenuDir());
      case FolderValue::ProgramFiles: return NoSlash(GetProgramFilesDir());
      case FolderValue::CommonFiles: return NoSlash(GetCommonFilesDir());
      case FolderValue::Font: return NoSlash(GetFontDir());
      case FolderValue::UserProfile: return UserProfileDir(false);
      case FolderValue::UserAppData: return UserAppDataDir(false);
      case FolderValue::UserLocalAppData: return UserLocalAppDataDir(false);
      case FolderValue::MyDocuments: return MyDocumentsDir(false);
      case FolderValue::UserStartMenu: return UserStartMenuDir(false);
      case FolderValue::UserPrograms: return UserProgramsDir(false);
      case FolderValue::UserDesktop: return UserDesktopDir(false);
      case FolderValue::ProfilesRoot: return ProfilesRootDir(false);
      case FolderValue::AllUsersProfile: return AllUsersProfileDir(false);
      case FolderValue::AllUsersAppData: return AllUsersAppDataDir(false);
      case FolderValue::AllUsersDocuments: return AllUsersDocumentsDir(false);
      case FolderValue::AllUsersStartMenu: return AllUsersStartMenuDir(false);
      case FolderValue::AllUsersPrograms: return AllUsersProgramsDir(false);
      case FolderValue::AllUsersDesktop: return AllUsersDesktopDir(false);
    }
    return std::string();
  }

  runtimedir::LocalDateTime Now() override {
    // One call fills all the fields, so date and time belong together even at midnight.
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
  }
  std::string DateSeparator() override { return LocaleText(LOCALE_SDATE, "/"); }
  std::string TimeSeparator() override { return LocaleText(LOCALE_STIME, ":"); }
  std::string LongMonthName(int month) override {
    if (month < 1 || month > 12) return std::string();
    // The twelve month constants follow one another, so month 3 reads LOCALE_SMONTHNAME1 + 2. The
    // range check above keeps other numbers from reaching unrelated locale values.
    return LocaleText(LOCALE_SMONTHNAME1 + static_cast<LCTYPE>(month - 1), "");
  }

  // Resolves a relative path against the current directory without checking that it exists. A
  // result that does not fit returns the size needed and is asked for again; on failure the path
  // comes back unchanged.
  std::string FullPath(const std::string& path) override {
    std::vector<char> buffer(MAX_PATH + 1);
    for (;;) {
      const DWORD length = ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
      if (length == 0) return path;
      if (length < buffer.size()) return std::string(buffer.data(), length);
      buffer.resize(length + 1);
    }
  }

  // In double-byte code pages a trail byte can have the value of a backslash, so code that scans a
  // path has to recognize lead bytes and skip the pair.
  bool IsLeadByte(unsigned char c) override { return ::IsDBCSLeadByte(c) != FALSE; }
};

}  // namespace

// Replaces all three folders together; an argument left empty clears the earlier value.
void SetInstallFolders(const std::string& application, const std::string& common, const std::string& auxiliary) {
  Installed() = {application, common, auxiliary};
}

runtimedir::MacroSource& SystemMacroSource() {
  static SystemSource source;
  return source;
}

std::string ExpandMacros(const std::string& text, const std::string& suffix, bool expandRelative, bool folderMacros) {
  return runtimedir::ExpandMacrosWith(SystemMacroSource(), text, suffix, expandRelative, folderMacros);
}

// The /OriginExe= switch takes precedence over the path of the running program. The first answer
// is kept, so a later change of the switch has no effect.
std::string GetOriginExe() {
  static const std::string origin = [] {
    const std::string given = SwitchValue("/OriginExe=", std::string());
    return given.empty() ? ExePath(false) : given;
  }();
  return origin;
}

std::string GetOriginDir() {
  static const std::string folder = [] {
    const std::string fromOrigin = textbits::FolderPart(GetOriginExe());
    // A switch value that is a bare file name has no folder part; the folder of the running
    // program then takes its place.
    return fromOrigin.empty() ? ExeDir(false) : fromOrigin;
  }();
  return folder;
}

std::string GetSystem16Dir() {
  // The folder test is passed in as a function, so the rule itself does not touch the disk.
  return runtimedir::System16FolderFrom(SystemDir(false), WindowsDir(false),
                                        [](const std::string& path) { return FolderExists(path); });
}

std::string GetFontDir() {
  const std::string fonts = ReadRegString(kShellFoldersKey, "Fonts", std::string(), false);
  // A registered folder that no longer exists is passed over in favour of "Fonts" in the Windows
  // folder.
  if (!fonts.empty() && FolderExists(fonts)) return fonts;
  return WindowsDir(true) + "Fonts";
}

// The default handed over is empty, so callers must be ready for an empty folder here and in the
// two functions below.
std::string GetProgramFilesDir() { return ReadRegString(kCurrentVersionKey, "ProgramFilesDir", std::string(), false); }
std::string GetCommonFilesDir() { return ReadRegString(kCurrentVersionKey, "CommonFilesDir", std::string(), false); }

std::string GetStartMenuDir() {
  // Read for the current user and, unlike the font folder, returned without checking that it
  // exists.
  return ReadRegString(kShellFoldersKey, "Start Menu", std::string(), false);
}
