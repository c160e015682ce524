#pragma once
// Path macros: a settings text may name folders as "<Application Folder>", "<WinSysDir>",
// "<UserDesktopDir>" ... and the date as "<Date=6>". The expander is pure: the folders, names,
// clock and full-path expansion come from a MacroSource, and only the values of macros that
// occur in the text are asked for.
//
// A value put into the text is never searched for macros again, so a registered owner or a
// folder that itself looks like a macro stays as it is, and the result is at most the text
// plus one value per macro occurrence.
#include <cstdint>
#include <functional>
#include <string>

namespace runtimedir {

enum class NameValue { LoggedUserName, RegisteredOwner, RegisteredOrganization, ComputerName, CurrentDomainName };

// Folders, each without a trailing backslash.
enum class FolderValue {
  Application, Common, Auxiliary,  // the install folders
  Windows, System, System16, Origin, Source, Temp,
  StartMenu, ProgramFiles, CommonFiles, Font,
  UserProfile, UserAppData, UserLocalAppData, MyDocuments, UserStartMenu, UserPrograms, UserDesktop,
  ProfilesRoot, AllUsersProfile, AllUsersAppData, AllUsersDocuments, AllUsersStartMenu, AllUsersPrograms,
  AllUsersDesktop
};

struct LocalDateTime {
  int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

class MacroSource {
 public:
  virtual ~MacroSource() = default;
  virtual std::string Name(NameValue which) = 0;
  virtual std::string Folder(FolderValue which) = 0;
  virtual LocalDateTime Now() = 0;
  virtual std::string DateSeparator() = 0;
  virtual std::string TimeSeparator() = 0;
  virtual std::string LongMonthName(int month) = 0;  // 1..12
  // The full path form of a path (resolving "." and ".." against the current folder).
  virtual std::string FullPath(const std::string& path) = 0;
  virtual bool IsLeadByte(unsigned char c) = 0;
};

// Expands text; suffix follows folder values (the agent passes "\"). Without folderMacros only
// the date and the name macros are expanded; with expandRelative a path with "\.." or "..\" (or
// each such item of a "," or "|" list) becomes its full path form.
std::string ExpandMacrosWith(MacroSource& source, const std::string& text, const std::string& suffix,
                             bool expandRelative, bool folderMacros);

// Whether the suffix is left off a folder macro that occurs at position at (0-based) of text:
// at the end of the text, before a blank, or just before the closing character of a text that
// begins and ends with the same character (neither "<" nor a letter).
bool SuffixDropped(const std::string& text, std::size_t at, std::size_t macroLength);

// Collapses every doubled backslash after the first character, so "C:\App\\run.exe" becomes
// "C:\App\run.exe" while "\\server\share" keeps its network prefix. A pair after a lead byte of
// a double-byte character, or after the enclosing character of a text that begins and ends
// with the same character, stays.
std::string CollapseDoubleBackslashes(const std::string& text, const std::function<bool(unsigned char)>& isLeadByte);

// The text of a date code ("#", "0" ... "7"); empty for any other code.
std::string DateCodeText(char code, const LocalDateTime& now, const std::string& dateSeparator,
                         const std::string& timeSeparator, const std::string& longMonthName);

// The folder of the 16-bit system files: the system folder without its last "32" when that
// exists, else the Windows folder's "System", else the system folder.
std::string System16FolderFrom(const std::string& systemFolder, const std::string& windowsFolder,
                               const std::function<bool(const std::string&)>& folderExists);

}  // namespace runtimedir
