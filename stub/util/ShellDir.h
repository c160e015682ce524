#pragma once
// The special folders of the running system (module ShellDir): the shell's answers, with the
// fallbacks of shelldir::ShellFolders where a function is missing or a folder does not exist.
#include <string>

#include "stub/util/ShellDirRules.h"

// The system's source: SHGetSpecialFolderPathA of shell32.dll and SHGetFolderPathA of
// SHFolder.dll, bound by name; the Windows folder; the registered owner.
shelldir::ShellFolderSource& SystemShellFolderSource();
shelldir::ShellFolders& SystemShellFolders();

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
