/*
 * Connects the folder rules of shelldir::ShellFolders to the running Windows. SystemSource answers
 * their questions with shell functions bound by name at run time, and turns a missing function or
 * a failed call into an empty string, which the rules treat as no candidate. The free functions at
 * the end forward to one shared ShellFolders object, built on first use over one shared source.
 */
#include "stub/util/ShellDir.h"

#include <windows.h>

#include "stub/util/Files.h"
#include "stub/util/SafeDll.h"
#include "stub/util/SystemNames.h"
#include "stub/util/UtilsWin.h"

namespace {

// Both functions write at most MAX_PATH characters: the size their callers must provide.
constexpr std::size_t kShellPathBuffer = MAX_PATH + 1;

class SystemSource : public shelldir::ShellFolderSource {
 public:
  std::string FolderPath(int csidl) override {
    using Proc = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);
    // Bound on the first call and kept, a null result too. The pointer stays valid because
    // SystemProc never unloads the library.
    static const auto getFolderPath = BindSystemProc<Proc>("SHFolder.dll", "SHGetFolderPathA");
    if (!getFolderPath) return std::string();
    char buffer[kShellPathBuffer] = {};
    // Anything but S_OK counts as no answer, including S_FALSE, which is a success code but means
    // that the folder does not exist.
    if (getFolderPath(nullptr, csidl, nullptr, 0, buffer) != S_OK) return std::string();
    return std::string(buffer);
  }
  std::string SpecialFolderPath(int csidl) override {
    using Proc = BOOL(WINAPI*)(HWND, LPSTR, int, BOOL);
    static const auto getSpecialPath = BindSystemProc<Proc>("shell32.dll", "SHGetSpecialFolderPathA");
    if (!getSpecialPath) return std::string();
    char buffer[kShellPathBuffer] = {};
    // The last argument, FALSE, asks the shell not to create the folder.
    if (!getSpecialPath(nullptr, buffer, csidl, FALSE)) return std::string();
    return std::string(buffer);
  }
  // The "::" is needed: without it the member would call itself without end.
  bool FolderExists(const std::string& path) override { return ::FolderExists(path); }
  std::string WindowsFolder() override { return WindowsDir(false); }
  std::string RegisteredOwner() override { return GetRegisteredOwner(); }
  bool IsLeadByte(unsigned char c) override { return ::IsDBCSLeadByte(c) != FALSE; }
};

}  // namespace

shelldir::ShellFolderSource& SystemShellFolderSource() {
  static SystemSource source;
  return source;
}

shelldir::ShellFolders& SystemShellFolders() {
  // Calling the function here, rather than using a global object, ensures that the source exists
  // before the folders that refer to it.
  static shelldir::ShellFolders folders(SystemShellFolderSource());
  return folders;
}

// In this and the following functions, trailing tells whether the result ends with a backslash.
std::string ProfilesRootDir(bool trailing) { return SystemShellFolders().ProfilesRootDir(trailing); }
std::string UserProfileDir(bool trailing) { return SystemShellFolders().UserProfileDir(trailing); }
std::string AllUsersProfileDir(bool trailing) { return SystemShellFolders().AllUsersProfileDir(trailing); }
std::string UserLocalAppDataDir(bool trailing) { return SystemShellFolders().UserLocalAppDataDir(trailing); }
std::string UserAppDataDir(bool trailing) { return SystemShellFolders().UserAppDataDir(trailing); }
std::string AllUsersAppDataDir(bool trailing) { return SystemShellFolders().AllUsersAppDataDir(trailing); }
std::string MyDocumentsDir(bool trailing) { return SystemShellFolders().MyDocumentsDir(trailing); }
std::string AllUsersDocumentsDir(bool trailing) { return SystemShellFolders().AllUsersDocumentsDir(trailing); }
std::string UserStartMenuDir(bool trailing) { return SystemShellFolders().UserStartMenuDir(trailing); }
std::string AllUsersStartMenuDir(bool trailing) { return SystemShellFolders().AllUsersStartMenuDir(trailing); }
std::string UserProgramsDir(bool trailing) { return SystemShellFolders().UserProgramsDir(trailing); }
std::string AllUsersProgramsDir(bool trailing) { return SystemShellFolders().AllUsersProgramsDir(trailing); }
std::string UserDesktopDir(bool trailing) { return SystemShellFolders().UserDesktopDir(trailing); }
std::string AllUsersDesktopDir(bool trailing) { return SystemShellFolders().AllUsersDesktopDir(trailing); }
