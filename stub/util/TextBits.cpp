/*
 * Provides the text primitives: blank trimming, ASCII case folding, strict decimal parsing, path
 * splitting and plain replacement. Case folding changes only the letters A to Z, so other bytes
 * pass through untouched and a text keeps its length. The two number parsers share one overflow
 * test but differ in how they take blanks and report failure.
 */
#include "stub/util/TextBits.h"

#include <algorithm>
#include <limits>

// ---- Letters and blanks --------------------------------------------------------------

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string TrimBlanks(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

static char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
static char LowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string UpperAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), UpperChar);
  return text;
}

std::string LowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), LowerChar);
  return text;
}

bool SameTextAscii(const std::string& a, const std::string& b) {
  // The size test comes first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return UpperChar(x) == UpperChar(y); });
}

bool StartsWithText(const std::string& text, const std::string& prefix, bool ignoreCase) {
  if (prefix.size() > text.size()) return false;
  const std::string head = text.substr(0, prefix.size());
  return ignoreCase ? SameTextAscii(head, prefix) : head == prefix;
}

std::int64_t StrToInt64Def(const std::string& text, std::int64_t def) {
  const std::string t = TrimBlanks(text);
  std::size_t at = 0;
  bool negative = false;
  if (at < t.size() && (t[at] == '-' || t[at] == '+')) negative = t[at++] == '-';
  if (at == t.size()) return def;
  // The negative range reaches one further, to 2^63.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t value = 0;
  for (; at < t.size(); ++at) {
    if (t[at] < '0' || t[at] > '9') return def;
    const std::uint64_t digit = static_cast<std::uint64_t>(t[at] - '0');
    // Tested before multiplying, so value never exceeds limit. With limit 9223372036854775807 and
    // value 922337203685477580, a digit 7 passes and a digit 8 is refused.
    if (value > (limit - digit) / 10) return def;
    value = value * 10 + digit;
  }
  // A magnitude of 2^63 has no positive signed counterpart, so it is mapped to the minimum instead
  // of being negated.
  if (negative) return value == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                          : -static_cast<std::int64_t>(value);
  return static_cast<std::int64_t>(value);
}

namespace textbits {

// Unlike StrToInt64Def, this refuses outer blanks; value is left untouched on failure.
bool ParseInt64(const std::string& text, long long& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  unsigned long long magnitude = 0;
  const unsigned long long limit =
      negative ? static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + 1
               : static_cast<unsigned long long>(std::numeric_limits<long long>::max());
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  // The unsigned subtraction wraps, so even the lowest number is formed without negating a signed
  // value.
  value = negative ? static_cast<long long>(0 - magnitude) : static_cast<long long>(magnitude);
  return true;
}

std::string FileNamePart(const std::string& path) {
  // The colon counts as a cut as well: "C:setup.exe" gives "setup.exe".
  const std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string FolderPart(const std::string& path) {
  // Without a slash or backslash there is no folder and the result is empty, even for
  // "C:setup.exe".
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string FileBaseName(const std::string& path, bool allExtensions) {
  const std::string name = FileNamePart(path);
  // For "data.tar.gz" the first dot gives "data", the last one "data.tar".
  const std::size_t dot = allExtensions ? name.find('.') : name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // An empty pattern would match at every position and the loop would not end.
  if (from.empty()) return text;
  // The search resumes behind the inserted text, so a replacement that contains from is not
  // replaced again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace textbits
