/*
 * Expands the "<...>" macros of a text in two phases, asking a MacroSource for their values.
 * ExpandMacrosWith loads the text into a PieceText, which keeps text that may still be searched
 * apart from values already filled in. The date and name macros go first, then the folder macros
 * if wanted, on the same pieces. The order of the steps matters, because later ones see what
 * earlier ones removed or changed. Doubled backslashes from the folder phase are then collapsed,
 * and relative parts are resolved last, on the finished string.
 */
#include "stub/util/RunTimeDirRules.h"

#include <algorithm>
#include <vector>

#include "stub/util/TextBits.h"
#include "stub/util/Utils.h"

namespace runtimedir {
namespace {

// The text under expansion: literal pieces come from the caller's text and are searched for
// macros; value pieces were put in by the expander and are not.
class PieceText {
 public:
  // The whole text starts as one literal piece, so until the first replacement flat positions and
  // piece positions are the same.
  explicit PieceText(const std::string& text) { pieces_.push_back({text, true}); }

  // Joins literal and value pieces alike. The piece borders are lost here, so a search in the
  // result can also hit text that came from a value.
  std::string Flat() const {
    std::string flat;
    for (const Piece& piece : pieces_) flat += piece.text;
    return flat;
  }

  // Flat position of the first occurrence of macro in a literal piece; npos when none.
  std::size_t Find(const std::string& macro) const {
    std::size_t offset = 0;
    for (const Piece& piece : pieces_) {
      if (piece.literal) {
        const std::size_t at = textbits::FindNoCase(piece.text, macro);
        if (at != std::string::npos) return offset + at;
      }
      // Value pieces are not searched but still count towards the offset; otherwise SuffixDropped
      // would look at the wrong character of the flat text.
      offset += piece.text.size();
    }
    return std::string::npos;
  }
  bool Contains(const std::string& macro) const { return Find(macro) != std::string::npos; }

  // Replaces every occurrence of macro in the literal pieces by value.
  void Replace(const std::string& macro, const std::string& value) {
    std::vector<Piece> out;
    for (const Piece& piece : pieces_) {
      if (!piece.literal) {
        // A value piece got here through Append and so is not empty; it can be copied as it
        // stands.
        out.push_back(piece);
        continue;
      }
      std::size_t from = 0;
      for (std::size_t at = textbits::FindNoCase(piece.text, macro); at != std::string::npos;
           at = textbits::FindNoCase(piece.text, macro, from)) {
        Append(out, {piece.text.substr(from, at - from), true});
        Append(out, {value, false});
        // The scan goes on behind the macro in the old piece, not in the output, so a value that
        // contains the same macro cannot make the loop run on.
        from = at + macro.size();
      }
      // The rest after the last hit, or the whole piece when there was none. Going through Append
      // lets it join the text before it when the value was empty.
      Append(out, {piece.text.substr(from), true});
    }
    pieces_ = std::move(out);
  }

  // Replaces the flat range [at, at + length), which lies inside one literal piece.
  void ReplaceRange(std::size_t at, std::size_t length, const std::string& value) {
    std::vector<Piece> out;
    std::size_t offset = 0;
    for (const Piece& piece : pieces_) {
      const std::size_t end = offset + piece.text.size();
      // Only a literal piece that holds the whole range is cut; a range that touches a value piece
      // or crosses a border changes nothing.
      if (piece.literal && at >= offset && at + length <= end) {
        Append(out, {piece.text.substr(0, at - offset), true});
        Append(out, {value, false});
        Append(out, {piece.text.substr(at - offset + length), true});
      } else {
        Append(out, piece);
      }
      offset = end;
    }
    pieces_ = std::move(out);
  }

 private:
  struct Piece {
    std::string text;
    bool literal;
  };
  // Empty pieces go and neighbouring literal pieces join, so a macro that a removal closes up
  // ("<Install<AbsoluteDir>Dir>") is found like one written whole.
  static void Append(std::vector<Piece>& pieces, Piece piece) {
    if (piece.text.empty()) return;
    if (!pieces.empty() && pieces.back().literal && piece.literal) {
      pieces.back().text += piece.text;
    } else {
      pieces.push_back(std::move(piece));
    }
  }
  // In text order. After a replacement there are no empty pieces and no two literal pieces side by
  // side; Find relies on this, since it searches each piece on its own and would miss a macro
  // split over two.
  std::vector<Piece> pieces_;
};

struct NameMacro {
  const char* macro;
  NameValue value;
};
const NameMacro kNameMacros[] = {{"<LoggedUserName>", NameValue::LoggedUserName},
                                 {"<UserName>", NameValue::RegisteredOwner},
                                 {"<CompanyName>", NameValue::RegisteredOrganization},
                                 {"<ComputerName>", NameValue::ComputerName},
                                 {"<CurrentDomainName>", NameValue::CurrentDomainName}};
// Macros with a constant value. Those with an empty one vanish, and the text on both sides closes
// up into one literal piece.
const char* const kFixedMacros[][2] = {
    {"<LastExecutableExitCode>", "0"}, {"<ReqFreeDiskSpaceMB>", "0"},  {"<EnteredUserName>", ""},
    {"<EnteredCompanyName>", ""},      {"<EnteredSerialNum>", ""},     {"<EnteredStartProgramMenu>", ""},
    {"<VendorCompanyName>", ""},       {"<ProjectName>", ""},          {"<ProgramDescriptiveName>", ""},
    {"<ProgramVersion>", ""},          {"<SelectedLanguage>", ""},
};

struct FolderMacro {
  const char* macro;
  FolderValue folder;
};

// These are replaced before the short install macros. A hit here changes the text, and that
// decides whether ExpandFolderMacros still fills in "<InstallDir>" and its kin.
const FolderMacro kInstallFolderMacros[] = {{"<Application Folder>", FolderValue::Application},
                                            {"<Common Folder>", FolderValue::Common},
                                            {"<Auxiliary Folder>", FolderValue::Auxiliary},
                                            {"<Windows Directory>", FolderValue::Windows},
                                            {"<System Directory>", FolderValue::System},
                                            {"<System16 Directory>", FolderValue::System16}};
const FolderMacro kInstallDirMacros[] = {{"<InstallDir>", FolderValue::Application},
                                         {"<InstallCommonDir>", FolderValue::Common},
                                         {"<InstallAuxDir>", FolderValue::Auxiliary}};
// Replaced after the short install macros have been settled, so a hit here does not make those
// vanish: "<WinDir>" and "<InstallDir>" can both be filled in within one text.
const FolderMacro kLaterFolderMacros[] = {
    {"<WinDir>", FolderValue::Windows},
    {"<WinSysDir>", FolderValue::System},
    {"<WinSys32Dir>", FolderValue::System},
    {"<WinSys16Dir>", FolderValue::System16},
};
const FolderMacro kDriveMacros[] = {{"<InstallDrive>", FolderValue::Application},
                                    {"<WinDrive>", FolderValue::Windows},
                                    {"<WinSysDrive>", FolderValue::System},
                                    {"<OriginDrive>", FolderValue::Origin}};
const FolderMacro kDiskMacros[] = {{"<InstallDisk>", FolderValue::Application},
                                   {"<WinDisk>", FolderValue::Windows},
                                   {"<WinSysDisk>", FolderValue::System},
                                   {"<OriginDisk>", FolderValue::Origin}};
const FolderMacro kShellFolderMacros[] = {
    {"<StartMenuDir>", FolderValue::StartMenu},
    {"<ProgramFilesDir>", FolderValue::ProgramFiles},
    {"<CommonFilesDir>", FolderValue::CommonFiles},
    {"<FontDir>", FolderValue::Font},
    {"<SrcDir>", FolderValue::Source},
    {"<OriginDir>", FolderValue::Origin},
    {"<TempDir>", FolderValue::Temp},
    {"<ServiceDir>", FolderValue::Source},
    {"<UserDir>", FolderValue::UserProfile},
    {"<UserAppDataDir>", FolderValue::UserAppData},
    {"<UserLocalAppDataDir>", FolderValue::UserLocalAppData},
    {"<MyDocumentsDir>", FolderValue::MyDocuments},
    {"<UserStartMenuDir>", FolderValue::UserStartMenu},
    {"<UserStartProgramMenuDir>", FolderValue::UserPrograms},
    {"<UserDesktopDir>", FolderValue::UserDesktop},
    {"<DocumentsAndSettingsDir>", FolderValue::ProfilesRoot},
    {"<AllUsersDir>", FolderValue::AllUsersProfile},
    {"<AllUsersAppDataDir>", FolderValue::AllUsersAppData},
    {"<AllUsersDocumentsDir>", FolderValue::AllUsersDocuments},
    {"<AllUsersStartMenuDir>", FolderValue::AllUsersStartMenu},
    {"<AllUsersStartProgramMenuDir>", FolderValue::AllUsersPrograms},
    {"<AllUsersDesktopDir>", FolderValue::AllUsersDesktop},
};

// Without the closing ">", because the one-character code comes between: "<Date=6>".
constexpr const char* kDateMacro = "<Date=";
constexpr const char* kRunTimeDirPrefix = "<RunTimeDir_";

// Explicit ranges keep the answer independent of the locale, and bytes above 127, which can be
// negative as char, simply count as no letter.
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Suffix rule: the decision is taken at the first occurrence and applies to every occurrence.
void ReplaceFolderMacro(PieceText& text, const std::string& macro, const std::string& value,
                        const std::string& suffix) {
  // For example, with "\" as the suffix, "<WinDir>a;<WinDir>" has an "a" after the first
  // occurrence, so both get the suffix, the one at the end of the text too.
  const std::size_t at = text.Find(macro);
  if (at == std::string::npos) return;
  const bool dropped = SuffixDropped(text.Flat(), at, macro.size());
  text.Replace(macro, dropped ? value : value + suffix);
}

void ReplaceFolderMacros(PieceText& text, MacroSource& source, const FolderMacro* macros, std::size_t count,
                         const std::string& suffix) {
  // Contains is asked again for each macro, because an earlier replacement may have closed up a
  // later one. It also keeps the source from looking up folders the text does not name.
  for (std::size_t i = 0; i < count; ++i)
    if (text.Contains(macros[i].macro))
      ReplaceFolderMacro(text, macros[i].macro, source.Folder(macros[i].folder), suffix);
}

template <std::size_t N>
void ReplaceFolderMacros(PieceText& text, MacroSource& source, const FolderMacro (&macros)[N],
                         const std::string& suffix) {
  ReplaceFolderMacros(text, source, macros, N, suffix);
}

// Drive ("C:\") and disk ("C:") macros take the first characters of a folder, never a suffix.
template <std::size_t N>
void ReplacePrefixMacros(PieceText& text, MacroSource& source, const FolderMacro (&macros)[N], std::size_t length) {
  // With length 3 "C:\Windows" gives "C:\", with length 2 it gives "C:". A folder shorter than
  // that is taken whole, so an empty one removes the macro.
  for (const FolderMacro& m : macros)
    if (text.Contains(m.macro)) text.Replace(m.macro, source.Folder(m.folder).substr(0, length));
}

// Must run before the other expansions: it searches the flat text, which at this point is still a
// single literal piece, so the position found is valid for ReplaceRange. It handles the first
// "<Date=" of the text.
void ExpandDateMacro(PieceText& text, MacroSource& source) {
  const std::string flat = text.Flat();
  const std::size_t at = textbits::FindNoCase(flat, kDateMacro);
  if (at == std::string::npos) return;
  const std::size_t codeAt = at + std::string(kDateMacro).size();
  if (flat.find('>', codeAt) == std::string::npos) return;
  // The code is exactly one character, followed at once by ">"; anything else leaves the macro as
  // written. The size test comes first and keeps the index inside the text.
  if (codeAt + 1 >= flat.size() || flat[codeAt + 1] != '>') return;
  const char code = flat[codeAt];
  const LocalDateTime now = source.Now();
  const std::string date = DateCodeText(code, now, source.DateSeparator(), source.TimeSeparator(),
                                        code == '#' ? source.LongMonthName(now.month) : std::string());
  // The range covers the prefix, the code and the ">": for "<Date=6>" at position 0, codeAt is 6
  // and the length 8. An unknown code yields an empty date, and the macro then stays in the text.
  if (!date.empty()) text.ReplaceRange(at, codeAt + 2 - at, date);
}

void ExpandNameMacros(PieceText& text, MacroSource& source) {
  for (const NameMacro& name : kNameMacros)
    if (text.Contains(name.macro)) text.Replace(name.macro, source.Name(name.value));
  for (const auto& fixed : kFixedMacros)
    if (text.Contains(fixed[0])) text.Replace(fixed[0], fixed[1]);
}

void ExpandFolderMacros(PieceText& text, MacroSource& source, const std::string& suffix,
                        const std::string& phaseOne) {
  text.Replace("<UnInstallExePath>", "");
  // The shared prefix is tested once, so that most texts skip eight searches. The numbers 1 to 8
  // have an empty value here, but the suffix rule still applies: "<RunTimeDir_1>app" with the
  // suffix "\" becomes "\app".
  if (text.Contains(kRunTimeDirPrefix)) {
    for (int n = 1; n <= 8; ++n)
      ReplaceFolderMacro(text, std::string(kRunTimeDirPrefix) + std::to_string(n) + ">", "", suffix);
  }
  ReplaceFolderMacros(text, source, kInstallFolderMacros, suffix);
  // A text that already named a folder by its long macro drops the short install macros.
  if (text.Flat() != phaseOne) {
    // The test compares with the text before the folder phase, so any change so far counts, a
    // removed "<UnInstallExePath>" included. "<Application Folder>\<InstallDir>" thus keeps the
    // long macro's folder and loses the short macro, instead of naming the folder twice.
    for (const FolderMacro& m : kInstallDirMacros) text.Replace(m.macro, "");
  }
  // Comes after the drop above and before the next search, so an install macro closed up by this
  // removal is still filled in.
  text.Replace("<AbsoluteDir>", "");
  ReplaceFolderMacros(text, source, kInstallDirMacros, suffix);
  ReplaceFolderMacros(text, source, kLaterFolderMacros, suffix);
  ReplacePrefixMacros(text, source, kDriveMacros, 3);
  ReplacePrefixMacros(text, source, kDiskMacros, 2);
  ReplaceFolderMacros(text, source, kShellFolderMacros, suffix);
}

// A test on the characters alone: a lone ".." without a backslash does not count, nor does a
// single "\.".
bool HasRelativePart(const std::string& text) {
  return text.find("\\..") != std::string::npos || text.find("..\\") != std::string::npos;
}

std::string ExpandRelative(MacroSource& source, const std::string& text) {
  if (!HasRelativePart(text)) return text;
  // The text is not empty here, since an empty one has no relative part and has already been
  // returned.
  const char delimiter = text[0];
  if (delimiter != ',' && delimiter != '|') return source.FullPath(text);
  // Item by item, keeping every delimiter where it was (also an unclosed last item).
  std::string list(1, delimiter);
  std::size_t from = 1;
  // The bound includes size(), so a closing delimiter is followed by one empty last item. For
  // "|x|" the items are "x" (from 1, end 2) and "" (from 3, end 3); the second adds no delimiter,
  // and the list comes out as "|x|".
  while (from <= text.size()) {
    const std::size_t end = std::min(text.find(delimiter, from), text.size());
    const std::string item = text.substr(from, end - from);
    list += HasRelativePart(item) ? source.FullPath(item) : item;
    if (end < text.size()) list += delimiter;
    from = end + 1;
  }
  return list;
}

}  // namespace

bool SuffixDropped(const std::string& text, std::size_t at, std::size_t macroLength) {
  const std::size_t after = at + macroLength;
  // Also ensures that the text is not empty before front() and back() are read below.
  if (after >= text.size()) return true;
  const char next = text[after];
  if (IsBlank(next)) return true;
  const char enclosing = text.front();
  // Next need only equal the enclosing character, so in "|<WinDir>|<TempDir>|" the first item
  // loses its suffix as well. "<" is left out because a text that begins with a macro begins with
  // it, and letters because they are content, not quotes.
  return text.back() == enclosing && next == enclosing && enclosing != '<' && !IsAsciiLetter(enclosing);
}

std::string CollapseDoubleBackslashes(const std::string& text, const std::function<bool(unsigned char)>& isLeadByte) {
  // With two characters or fewer there is no pair after the first character, and front() and
  // back() need at least one.
  if (text.size() <= 2) return text;
  std::string s = text;
  const char enclosing = s.front();
  const bool enclosed = s.back() == enclosing;
  // Backwards, so a deletion leaves the positions still to visit where they were.
  for (std::size_t i = s.size() - 1; i-- > 1;) {
    if (s[i] != '\\' || s[i + 1] != '\\') continue;
    const char before = s[i - 1];
    // The second byte of a double-byte character can have the value of a backslash; erasing it
    // would break the character.
    if (isLeadByte && isLeadByte(static_cast<unsigned char>(before))) continue;
    // Keeps the network prefix of a quoted path, where the pair stands at positions 1 and 2,
    // behind the quote.
    if (enclosed && before == enclosing) continue;
    s.erase(i, 1);
  }
  return s;
}

// The separators passed in are used by "#" (date) and "7" (time); the other forms have a fixed
// "-". For 25 December 2024 code "1" gives "25-12-24" and code "6" gives "2024-12-25".
std::string DateCodeText(char code, const LocalDateTime& now, const std::string& dateSeparator,
                         const std::string& timeSeparator, const std::string& longMonthName) {
  const std::string dd = IntToStrZ(now.day, 2);
  const std::string mm = IntToStrZ(now.month, 2);
  const std::string yy = IntToStrZ(now.year % 100, 2);
  const std::string yyyy = IntToStrZ(now.year, 4);
  switch (code) {
    case '#': return dd + dateSeparator + longMonthName + dateSeparator + yyyy;
    case '0': {
      // No time of day is passed in, so the number is the same all day long.
      const double days = EncodeDateTime(now.year, now.month, now.day) - EncodeDateTime(2000, 1, 1);
      return std::to_string(static_cast<long long>(days));
    }
    case '1': return dd + "-" + mm + "-" + yy;
    case '2': return mm + "-" + dd + "-" + yy;
    case '3': return yy + "-" + mm + "-" + dd;
    case '4': return dd + "-" + mm + "-" + yyyy;
    case '5': return mm + "-" + dd + "-" + yyyy;
    case '6': return yyyy + "-" + mm + "-" + dd;
    case '7':
      return yyyy + "-" + mm + "-" + dd + " " + IntToStrZ(now.hour, 2) + timeSeparator + IntToStrZ(now.minute, 2) +
             timeSeparator + IntToStrZ(now.second, 2);
    default: return std::string();
  }
}

std::string System16FolderFrom(const std::string& systemFolder, const std::string& windowsFolder,
                               const std::function<bool(const std::string&)>& folderExists) {
  // The last "32" is taken, so in "C:\Win32\System32" the folder above keeps its name. For
  // "C:\Windows\System32" last32 is 17, and the candidate is "C:\Windows\System".
  const std::size_t last32 = systemFolder.rfind("32");
  if (last32 != std::string::npos) {
    const std::string without = systemFolder.substr(0, last32) + systemFolder.substr(last32 + 2);
    if (folderExists(without)) return without;
  }
  std::string windows = windowsFolder;
  // The empty test must come first, as back() may not be called on an empty string.
  if (windows.empty() || windows.back() != '\\') windows += '\\';
  if (folderExists(windows + "System")) return windows + "System";
  return systemFolder;
}

std::string ExpandMacrosWith(MacroSource& source, const std::string& text, const std::string& suffix,
                             bool expandRelative, bool folderMacros) {
  std::string result = text;
  // Without a "<" there can be no macro, so the source is not asked for values; relative parts are
  // still resolved below.
  if (text.find('<') != std::string::npos) {
    PieceText pieces(text);
    ExpandDateMacro(pieces, source);
    ExpandNameMacros(pieces, source);
    // Kept as the mark against which the folder phase measures changes; the pieces themselves
    // carry on, so that name values stay out of the search.
    const std::string phaseOne = pieces.Flat();
    result = phaseOne;
    if (folderMacros) {
      ExpandFolderMacros(pieces, source, suffix, phaseOne);
      const std::string expanded = pieces.Flat();
      // A text that the folder phase left alone keeps its doubled backslashes. In a changed one
      // they are expected: "<WinDir>\app" with the suffix "\" gives "C:\Windows\\app", which
      // collapses to "C:\Windows\app".
      if (expanded != phaseOne)
        result = CollapseDoubleBackslashes(expanded, [&source](unsigned char c) { return source.IsLeadByte(c); });
    }
  }
  // Comes after the macros, so a ".." behind a folder macro is resolved against the real folder.
  return expandRelative ? ExpandRelative(source, result) : result;
}

}  // namespace runtimedir
