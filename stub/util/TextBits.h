#pragma once
// The byte-string basics every other helper builds on: letters, blanks, trimming, numbers and
// path parts. Letter-case folding covers the ASCII letters only, as everywhere in the stub.
#include <cstddef>
#include <cstdint>
#include <string>

// ---- Letters and blanks --------------------------------------------------------------
// Blanks are space, tab, CR and LF; control bytes such as a list's 0x01/0x02 are not blanks.
bool IsBlank(char c);
std::string TrimBlanks(const std::string& text);
std::string UpperAscii(std::string text);
std::string LowerAscii(std::string text);
bool SameTextAscii(const std::string& a, const std::string& b);
bool StartsWithText(const std::string& text, const std::string& prefix, bool ignoreCase);
// Signed 64-bit decimal (optional sign, outer blanks allowed); def when not one or too large.
std::int64_t StrToInt64Def(const std::string& text, std::int64_t def);

namespace textbits {

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Position of needle in text at or after from, ignoring letter case; npos when absent.
inline std::size_t FindNoCase(const std::string& text, const std::string& needle, std::size_t from = 0) {
  return ::LowerAscii(text).find(::LowerAscii(needle), from);
}

// Blanks and control characters at both ends go, as the system's Trim does.
inline std::string Trim(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

inline bool SameTextTrim(const std::string& a, const std::string& b) {
  return ::LowerAscii(Trim(a)) == ::LowerAscii(Trim(b));
}

inline bool EndsWithNoCase(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && ::LowerAscii(text.substr(text.size() - tail.size())) == ::LowerAscii(tail);
}

// A signed 64-bit decimal number with an optional sign; false for anything else or an overflow.
bool ParseInt64(const std::string& text, long long& value);

// The file-name part of a path (after the last "\", "/" or ":").
std::string FileNamePart(const std::string& path);
// The folder part of a path without its trailing separator.
std::string FolderPart(const std::string& path);
// The file name of path without its last extension, or without every extension.
std::string FileBaseName(const std::string& path, bool allExtensions = false);

// Replaces every occurrence of from, case-sensitively.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to);

}  // namespace textbits
