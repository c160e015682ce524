/*
 * Works out the special folders of a user and of all users from what a ShellFolderSource reports.
 * Each lookup builds a chain of candidates, beginning with the shell's answer and going on to
 * paths put together from a profile or the Windows folder. FirstExistingOf picks from the chain,
 * and Slash gives the result its ending. The last candidate is returned unchecked, so a returned
 * folder need not exist.
 */
#include "stub/util/ShellDirRules.h"

#include "stub/util/TextBits.h"

namespace shelldir {

// Takes off one closing backslash, then adds one if wanted, so the input may come with or without
// it: "C:\App\" and "C:\App" both give "C:\App" when trailing is false. A backslash byte after a
// lead byte is half of a character and is not removed.
std::string WithTrailingBackslash(const std::string& path, bool trailing,
                                  const std::function<bool(unsigned char)>& isLeadByte) {
  std::string result = path;
  if (result.size() > 2 && result.back() == '\\' &&
      !(isLeadByte && isLeadByte(static_cast<unsigned char>(result[result.size() - 2]))))
    result.pop_back();
  // An empty path with trailing set becomes a single backslash; the empty test also guards back().
  if (trailing && (result.empty() || result.back() != '\\')) result += '\\';
  return result;
}

std::string ShellFolders::Slash(const std::string& path, bool trailing) {
  return WithTrailingBackslash(path, trailing, [this](unsigned char c) { return source_.IsLeadByte(c); });
}

// An empty or missing path comes back unchanged rather than as its parent. The callers depend on
// this: FirstExistingOf then rejects that path and moves on to the fallback. The closing backslash
// is taken off first, so that the folder's own name is the last part when FolderPart cuts.
std::string ShellFolders::ParentIfExists(const std::string& path) {
  if (path.empty() || !source_.FolderExists(path)) return path;
  return textbits::FolderPart(Slash(path, false));
}

// Slash supplies the separator: "C:\Windows" and "Documents" give "C:\Windows\Documents".
std::string ShellFolders::WindowsBelow(const std::string& name) {
  return Slash(source_.WindowsFolder(), true) + name;
}

namespace {

// The first candidate that exists, or the last one; later candidates are computed only when
// needed.
inline std::string FirstExistingOf(ShellFolderSource&, const std::string& last) { return last; }

// Each step tests one candidate and calls the next function only when that one is empty or
// missing. The recursion ends in the overload with a single candidate, which returns it without a
// test.
template <typename Next, typename... Rest>
std::string FirstExistingOf(ShellFolderSource& source, const std::string& candidate, Next next, Rest... rest) {
  if (!candidate.empty() && source.FolderExists(candidate)) return candidate;
  return FirstExistingOf(source, next(), rest...);
}

}  // namespace

// The profile folder under Windows named after the registered owner, or the Windows folder itself
// when that does not exist.
std::string ShellFolders::ProfilesFallback(bool trailing) {
  return Slash(
      FirstExistingOf(source_, WindowsBelow("Profiles\\" + source_.RegisteredOwner()),
                      [this] { return source_.WindowsFolder(); }),
      trailing);
}

std::string ShellFolders::ProfilesRootDir(bool trailing) {
  // Two levels up from the personal folder: "C:\Users\me\Documents" leads to "C:\Users\me" and
  // then "C:\Users". If the personal folder is missing, both calls hand it back unchanged and the
  // fallback below takes over.
  const std::string root = ParentIfExists(ParentIfExists(Created(kPersonal)));
  return Slash(FirstExistingOf(source_, root, [this] { return ProfilesFallback(false); }), trailing);
}

std::string ShellFolders::UserProfileDir(bool trailing) {
  const std::string profile = ParentIfExists(Created(kPersonal));
  return Slash(FirstExistingOf(source_, profile, [this] { return ProfilesFallback(false); }),
                               trailing);
}

// The common folders have no owner, so this falls back straight to the Windows folder and not to
// ProfilesFallback.
std::string ShellFolders::AllUsersProfileDir(bool trailing) {
  const std::string profile = ParentIfExists(Created(kCommonAppData));
  return Slash(FirstExistingOf(source_, profile, [this] { return source_.WindowsFolder(); }),
                               trailing);
}

// The fallback is the same "Application Data" folder that UserAppDataDir falls back to, so the two
// can return one path. ProfilesFallback is called with true because the name is appended directly.
std::string ShellFolders::UserLocalAppDataDir(bool trailing) {
  return Slash(FirstExistingOf(source_, Created(kLocalAppData),
                                               [this] { return ProfilesFallback(true) + "Application Data"; }),
                               trailing);
}

std::string ShellFolders::UserAppDataDir(bool trailing) {
  return Slash(
      FirstExistingOf(source_, Created(kAppData), [this] { return ProfilesFallback(true) + "Application Data"; }),
      trailing);
}

std::string ShellFolders::AllUsersAppDataDir(bool trailing) {
  return Slash(
      FirstExistingOf(source_, Created(kCommonAppData), [this] { return WindowsBelow("Application Data"); }),
      trailing);
}

std::string ShellFolders::MyDocumentsDir(bool trailing) {
  return Slash(
      FirstExistingOf(source_, Created(kPersonal), [this] { return ProfilesFallback(true) + "My Documents"; }),
      trailing);
}

std::string ShellFolders::AllUsersDocumentsDir(bool trailing) {
  return Slash(
      FirstExistingOf(source_, Created(kCommonDocuments), [this] { return WindowsBelow("Documents"); }), trailing);
}

// Tries the shell's answer, then the user's own profile, then the all-users profile.
// UserProfileDir and AllUsersProfileDir run their own fallback chains, but only if the candidates
// before them fail.
std::string ShellFolders::UserStartMenuDir(bool trailing) {
  return Slash(FirstExistingOf(source_, source_.SpecialFolderPath(kStartMenu),
                                               [this] { return UserProfileDir(true) + "Start Menu"; },
                                               [this] { return AllUsersProfileDir(true) + "Start Menu"; }),
                               trailing);
}

// Does not look in the current user's profile, so a folder meant for everyone is not swapped for a
// private one.
std::string ShellFolders::AllUsersStartMenuDir(bool trailing) {
  return Slash(FirstExistingOf(source_, source_.SpecialFolderPath(kCommonStartMenu),
                                               [this] { return AllUsersProfileDir(true) + "Start Menu"; }),
                               trailing);
}

std::string ShellFolders::UserProgramsDir(bool trailing) {
  return Slash(FirstExistingOf(source_, source_.SpecialFolderPath(kPrograms),
                                               [this] { return UserProfileDir(true) + "Start Menu\\Programs"; },
                                               [this] { return AllUsersProfileDir(true) + "Start Menu\\Programs"; }),
                               trailing);
}

std::string ShellFolders::AllUsersProgramsDir(bool trailing) {
  return Slash(FirstExistingOf(source_, source_.SpecialFolderPath(kCommonPrograms),
                                               [this] { return AllUsersProfileDir(true) + "Start Menu\\Programs"; }),
                               trailing);
}

// Same order as UserStartMenuDir: a user without a desktop folder of their own ends up with the
// shared one.
std::string ShellFolders::UserDesktopDir(bool trailing) {
  return Slash(FirstExistingOf(source_, source_.SpecialFolderPath(kDesktopDirectory),
                                               [this] { return UserProfileDir(true) + "Desktop"; },
                                               [this] { return AllUsersProfileDir(true) + "Desktop"; }),
                               trailing);
}

// The path below the all-users profile is returned even if it is missing, so a caller that needs
// the folder has to check for it.
std::string ShellFolders::AllUsersDesktopDir(bool trailing) {
  return Slash(FirstExistingOf(source_, source_.SpecialFolderPath(kCommonDesktopDirectory),
                                               [this] { return AllUsersProfileDir(true) + "Desktop"; }),
                               trailing);
}

}  // namespace shelldir
