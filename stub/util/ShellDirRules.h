#pragma once
// The special folders (desktop, start menu, documents, application data ...) with the
// fallbacks for systems that lack the shell's folder functions. The lookups come from a
// ShellFolderSource; the Win32 side (ShellDir.h) binds the shell functions by name.
#include <functional>
#include <string>

namespace shelldir {

// Shell folder identifiers (CSIDL values).
constexpr int kPrograms = 0x0002;
constexpr int kPersonal = 0x0005;
constexpr int kStartMenu = 0x000B;
constexpr int kDesktopDirectory = 0x0010;
constexpr int kCommonStartMenu = 0x0016;
constexpr int kCommonPrograms = 0x0017;
constexpr int kCommonDesktopDirectory = 0x0019;
constexpr int kAppData = 0x001A;
constexpr int kLocalAppData = 0x001C;
constexpr int kCommonAppData = 0x0023;
constexpr int kCommonDocuments = 0x002E;
constexpr int kFlagCreate = 0x8000;

class ShellFolderSource {
 public:
  virtual ~ShellFolderSource() = default;
  // SHGetFolderPath (no owner, no token, current path); empty when unbound or failing.
  virtual std::string FolderPath(int csidl) = 0;
  // SHGetSpecialFolderPath (no owner, not created); empty when unbound or failing.
  virtual std::string SpecialFolderPath(int csidl) = 0;
  virtual bool FolderExists(const std::string& path) = 0;
  virtual std::string WindowsFolder() = 0;  // without trailing backslash
  virtual std::string RegisteredOwner() = 0;
  virtual bool IsLeadByte(unsigned char c) = 0;  // of a double-byte character
};

// Every operation returns its folder with one trailing backslash when trailing is set, and
// without one otherwise.
class ShellFolders {
 public:
  explicit ShellFolders(ShellFolderSource& source) : source_(source) {}

  std::string ProfilesFallback(bool trailing);
  std::string ProfilesRootDir(bool trailing);
  std::string UserProfileDir(bool trailing);
  std::string AllUsersProfileDir(bool trailing);
  std::string UserLocalAppDataDir(bool trailing);
  std::string UserAppDataDir(bool trailing);
  std::string AllUsersAppDataDir(bool trailing);
  std::string MyDocumentsDir(bool trailing);
  std::string AllUsersDocumentsDir(bool trailing);
  std::string UserStartMenuDir(bool trailing);
  std::string AllUsersStartMenuDir(bool trailing);
  std::string UserProgramsDir(bool trailing);
  std::string AllUsersProgramsDir(bool trailing);
  std::string UserDesktopDir(bool trailing);
  std::string AllUsersDesktopDir(bool trailing);

 private:
  std::string Slash(const std::string& path, bool trailing);
  std::string Created(int csidl) { return source_.FolderPath(csidl | kFlagCreate); }
  // The path without its last component, if the path exists; else the path itself.
  std::string ParentIfExists(const std::string& path);
  std::string WindowsBelow(const std::string& name);
  ShellFolderSource& source_;
};

// One trailing backslash or none: a path longer than two characters loses one trailing
// backslash unless it is the second byte of a double-byte character; with trailing one is added.
std::string WithTrailingBackslash(const std::string& path, bool trailing,
                                  const std::function<bool(unsigned char)>& isLeadByte);

}  // namespace shelldir
