/*
 * Gathers the general helpers for text search and replacement, padding, dates, version numbers,
 * hexadecimal and reversible scrambling. Dates are doubles counting days from 30 December 1899,
 * with the time of day as the fraction; the formatting functions pass them through SplitDateTime,
 * which clamps them first. Scrambled text carries its own marker and key, so Scramble can undo it
 * without being told the key. The random generator behind that key keeps its state between calls.
 */
#include "stub/util/Utils.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "stub/util/KSUB.h"

// ---- Text ------------------------------------------------------------------------------

bool SameTextTrim(const std::string& a, const std::string& b) { return SameTextAscii(TrimBlanks(a), TrimBlanks(b)); }

std::size_t PosText(const std::string& sub, const std::string& s) { return FindFrom(sub, s, 1, true); }

// Positions count from 1 and 0 means not found: "b" in "abcb" from 3 gives 4. An empty text or a
// start outside s also gives 0.
std::size_t FindFrom(const std::string& sub, const std::string& s, std::int64_t from, bool ignoreCase) {
  if (sub.empty() || s.empty() || from < 1 || static_cast<std::uint64_t>(from) > s.size()) return 0;
  const std::size_t start = static_cast<std::size_t>(from - 1);
  const std::size_t at = ignoreCase ? UpperAscii(s).find(UpperAscii(sub), start) : s.find(sub, start);
  return at == std::string::npos ? 0 : at + 1;
}

std::string PadLeft(const std::string& text, int width, char fill) {
  std::string t = text;
  // A width of -3 or less also cuts long text, marking the cut with a dot: at -5, "abcdef" becomes
  // "abcd." and "ab" gets three fill characters. Widths from -2 to 0 change nothing.
  if (width <= -3) {
    width = -width;
    if (t.size() > static_cast<std::size_t>(width)) t = t.substr(0, static_cast<std::size_t>(width) - 1) + ".";
  }
  if (width > 0 && t.size() < static_cast<std::size_t>(width)) t.insert(0, static_cast<std::size_t>(width) - t.size(), fill);
  return t;
}

std::string PadZeros(const std::string& text, int width) { return width > 0 ? PadLeft(text, width, '0') : text; }

std::string IntToStrZ(std::int64_t n, int width) { return PadZeros(std::to_string(n), width); }

static std::string ReplaceOccurrences(const std::string& text, const std::string& oldText, const std::string& newText,
                                      int first, int last, bool trim, bool ignoreCase) {
  if (text.empty() || oldText.empty()) return trim ? TrimBlanks(text) : text;
  // Without a last, only occurrence number first is replaced; when first is not positive either,
  // all are. With first 2 and last 0, replacing "X" by "-" turns "aXbXcX" into "aXb-cX".
  if (last <= 0) last = first;
  const bool unlimited = last <= 0;
  // Only the search uses the folded copies. Folding keeps the length, so the positions found also
  // hold in text, from which the output is copied with its case intact.
  const std::string haystack = ignoreCase ? UpperAscii(text) : text;
  const std::string needle = ignoreCase ? UpperAscii(oldText) : oldText;
  std::string out;
  std::size_t pos = 0;
  std::int64_t number = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, pos)) {
    ++number;
    if (!unlimited && number > last) break;
    if (number >= first) {
      out.append(text, pos, at - pos).append(newText);
      pos = at + oldText.size();
    } else {
      // A skipped occurrence moves on by one character only, so overlapping ones are counted: in
      // "aaa" the second "aa" starts at the second character.
      out.append(text, pos, at + 1 - pos);
      pos = at + 1;
    }
  }
  out.append(text, pos, std::string::npos);
  return trim ? TrimBlanks(out) : out;
}

std::string ReplaceText(const std::string& text, const std::string& oldText, const std::string& newText, int first,
                        int last, bool trim) {
  return ReplaceOccurrences(text, oldText, newText, first, last, trim, false);
}

std::string ReplaceTextCI(const std::string& text, const std::string& oldText, const std::string& newText, int first,
                          int last, bool trim) {
  return ReplaceOccurrences(text, oldText, newText, first, last, trim, true);
}

std::string ReplaceRepeated(const std::string& text, const std::string& oldText, const std::string& newText,
                            bool trim) {
  std::string out = text;
  // If newText contained oldText, each replacement would create a new match and the loop would not
  // end; such a call replaces nothing. Otherwise matches formed by a replacement go too: removing
  // "ab" from "aabb" leaves an empty text.
  if (!oldText.empty() && newText.find(oldText) == std::string::npos) {
    // Everything before the last replacement held no occurrence, so a new one can start
    // at most oldText.size() - 1 characters before it.
    for (std::size_t at = out.find(oldText); at != std::string::npos;) {
      out.replace(at, oldText.size(), newText);
      at = out.find(oldText, at >= oldText.size() - 1 ? at - (oldText.size() - 1) : 0);
    }
  }
  return trim ? TrimBlanks(out) : out;
}

std::string BoolToText(bool b) { return b ? "TRUE" : "FALSE"; }
char BoolToDigit(bool b) { return b ? '1' : '0'; }

// ---- Dates -----------------------------------------------------------------------------

namespace {

// At this ceiling the milliseconds total 8.64e14, which both a double and a 64-bit integer hold
// exactly.
constexpr double kMaxDateTime = 10000000.0;
constexpr std::int64_t kMsPerDay = 86400000;

// Days since 1 March of year 0 based civil calendar (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // January and February count as the last months of the year before, which puts the leap day at
  // the end of the counted year.
  y -= m <= 2;
  // The shift by 399 makes the truncating division round down for negative years.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // The 153/5 step yields the month starts with their 31 and 30 day pattern: 0 for March, 31 for
  // April, 61 for May.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years always have 146097 days; the final offset makes 1 January 1970 day 0.
  return era * 146097 + doe - 719468;
}

struct CivilDate {
  std::int64_t year;
  int month;
  int day;
};

// Inverse of DaysFromCivil. Day 0 gives era 4, year 369 of the era and day 306 of a year starting
// in March, which is 1 January 1970.
CivilDate CivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // The leap days are taken out before dividing by 365, so the last day of a leap year does not
  // spill into the next one.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Months 1 and 2 belong to the following calendar year, undoing the shift made when encoding.
  return {yoe + era * 400 + (m <= 2), m, d};
}

const std::int64_t kDayZero = DaysFromCivil(1899, 12, 30);

struct DateTimeParts {
  CivilDate date;
  int hour, minute, second;
};

DateTimeParts SplitDateTime(double t) {
  // Rounding to whole milliseconds keeps a fraction a hair below a full second from showing the
  // second before. The clamped value is not negative, so the divisions below split it cleanly: 0.5
  // gives 43200000 ms, or 12:00:00.
  const std::int64_t ms = std::llround(ClampDateTime(t) * static_cast<double>(kMsPerDay));
  const std::int64_t msOfDay = ms % kMsPerDay;
  const std::int64_t secondOfDay = msOfDay / 1000;
  return {CivilFromDays(kDayZero + ms / kMsPerDay), static_cast<int>(secondOfDay / 3600),
          static_cast<int>(secondOfDay / 60 % 60), static_cast<int>(secondOfDay % 60)};
}

std::string Two(std::int64_t n) { return IntToStrZ(n, 2); }

}  // namespace

double EncodeDateTime(int year, int month, int day, int hour, int minute, int second) {
  const double days = static_cast<double>(DaysFromCivil(year, month, day) - kDayZero);
  return days + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

double NowDateTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec);
}

double ClampDateTime(double t) {
  // The current-time marker is replaced by the local clock before any limit applies.
  if (t == kCurrentTime) return NowDateTime();
  if (!(t >= 0.0)) return 0.0;  // also catches NaN
  return std::min(t, kMaxDateTime);
}

std::string DateToText(double t) {
  // The empty entry in front moves JAN to index 1, so the month number serves as the index.
  static const std::string kMonths = "||JAN|FEB|MAR|APR|MAY|JUN|JUL|AUG|SEP|OCT|NOV|DEC|";
  const DateTimeParts parts = SplitDateTime(t);
  return Two(parts.date.day) + "-" + SUB::Item(kMonths, parts.date.month) + "-" + IntToStrZ(parts.date.year, 4);
}

std::string DateTimeToText(const std::string& sep, double t, char timeSep) {
  const DateTimeParts parts = SplitDateTime(t);
  return DateToText(t) + sep + Two(parts.hour) + timeSep + Two(parts.minute) + timeSep + Two(parts.second);
}

std::string DateTimeToShortText(bool fourDigitYear, double t, char dateSep, char timeSep) {
  const DateTimeParts parts = SplitDateTime(t);
  const std::string year = fourDigitYear ? IntToStrZ(parts.date.year, 4) : Two(parts.date.year % 100);
  return Two(parts.date.day) + dateSep + Two(parts.date.month) + dateSep + year + " " + Two(parts.hour) + timeSep +
         Two(parts.minute) + timeSep + Two(parts.second);
}

// ---- Versions --------------------------------------------------------------------------

std::string NormalizeVersion(const std::string& version, int width, int count) {
  std::string kept;
  for (char c : version) {
    if (c == ',') c = '.';
    // Anything but digits and dots is dropped, so "1, 2, 3b" is kept as "1.2.3"; with width 2 and
    // count 3 the result is "01.02.03".
    if ((c >= '0' && c <= '9') || c == '.') kept += c;
  }
  const std::string list = "." + kept + ".";
  std::string out;
  // A component that is empty or too large for 64 bits counts as 0.
  for (int i = 0; i < count; ++i) out += IntToStrZ(StrToInt64Def(SUB::Item(list, i), 0), width) + ".";
  // Drops the dot behind the last component; a count of 0 leaves nothing and returns an empty
  // text.
  const std::size_t begin = out.find_first_not_of('.');
  if (begin == std::string::npos) return std::string();
  return out.substr(begin, out.find_last_not_of('.') + 1 - begin);
}

// ---- Numbers, hexadecimal, scrambling ----------------------------------------------------

std::int64_t ParseDigits(const std::string& text, int base, std::int64_t def) {
  static const std::string kAlphabet = "0123456789ABCDEF";
  const std::string t = UpperAscii(TrimBlanks(text));
  // Unsigned arithmetic: an overlong text wraps instead of overflowing.
  std::uint64_t value = 0;
  std::uint64_t place = 1;
  // Digits are taken from the right, each weighted by its place: "1F" in base 16 is 15 + 16 = 31.
  // A minus sign is no digit and gives def; an empty text gives 0.
  for (std::size_t i = t.size(); i-- > 0;) {
    const std::size_t digit = kAlphabet.find(t[i]);
    if (digit == std::string::npos) return def;
    value += digit * place;
    place *= static_cast<std::uint64_t>(static_cast<std::int64_t>(base));
  }
  return static_cast<std::int64_t>(value);
}

std::string MegabytesText(double bytes) {
  const double megabytes = bytes > 0 ? bytes / 1048576.0 : 0.0;
  char text[64];
  // Smaller amounts get more decimals: 1572864 bytes read "1.50", half a megabyte "0.500", and
  // zero or less "0.000".
  std::snprintf(text, sizeof(text), megabytes > 10 ? "%.1f" : megabytes >= 1 ? "%.2f" : "%.3f", megabytes);
  return text;
}

std::int64_t HexToInt(const std::string& text, std::int64_t def) {
  std::string t = TrimBlanks(text);
  if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.erase(0, 2);
  return ParseDigits(t, 16, def);
}

std::string HexEncode(const std::string& text, bool spaced, bool prefixed) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (prefixed) out += "0x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
    // A second blank follows every eighth byte. HexDecode expects bare digit pairs, so only output
    // made without blanks and prefixes can be read back.
    if (spaced) out += (i % 8 == 7) ? "  " : " ";
  }
  return out;
}

std::string HexDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size() / 2 + 1);
  // A pair that is not hexadecimal becomes the byte 0xFF, and a single digit left at the end is
  // read on its own.
  for (std::size_t i = 0; i < text.size(); i += 2)
    out += static_cast<char>(HexToInt(text.substr(i, 2), -1) & 0xFF);
  return out;
}

const char kScrambleMarker[] = "Scrambled=01";

namespace {

// The terminating zero of the array does not count.
constexpr std::size_t kMarkerLength = sizeof(kScrambleMarker) - 1;
constexpr int kLowestKey = 33;
constexpr int kHighestKey = 122;

// Each character at position i (from 1) is XORed with (i + k) for odd i and (i - k) for
// even i, modulo 256; applying it twice gives the text back.
std::string ScrambleBody(const std::string& text, int key) {
  std::string out = text;
  for (std::size_t n = 0; n < out.size(); ++n) {
    const std::int64_t i = static_cast<std::int64_t>(n) + 1;
    // With key 40 the first three masks are 41, 218 (2 - 40 modulo 256) and 43.
    const std::int64_t mask = (i % 2 == 1) ? i + key : i - key;
    out[n] = static_cast<char>(static_cast<unsigned char>(out[n]) ^ static_cast<unsigned char>(mask & 0xFF));
  }
  return out;
}

// Both ends are included: 90 possible draws from 33 to 122, all printable ASCII characters.
int RandomScrambleKey() { return kLowestKey + static_cast<int>(RandomBelow(kHighestKey - kLowestKey + 1)); }

}  // namespace

std::uint32_t RandomBelow(std::uint32_t bound) {
  // xorshift64*, seeded from the clock and an address: draws that differ between runs, not
  // numbers for secrets.
  static std::uint64_t state = static_cast<std::uint64_t>(
                                   std::chrono::high_resolution_clock::now().time_since_epoch().count()) ^
                               reinterpret_cast<std::uintptr_t>(&state) ^ 0x9E3779B97F4A7C15ull;
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  const std::uint64_t draw = state * 2685821657736338717ull;
  // Uses the upper half of the draw. The result lies below bound; a bound of 0 gives 0, though the
  // state has still moved on.
  return bound == 0 ? 0 : static_cast<std::uint32_t>((draw >> 32) % bound);
}

bool IsScrambled(const std::string& text) { return text.compare(0, kMarkerLength, kScrambleMarker) == 0; }

std::string ScrambleWithKey(const std::string& text, int key, bool hex) {
  // Text that already starts with the marker comes back as it is, not scrambled twice and not
  // turned into hexadecimal.
  if (text.empty() || IsScrambled(text)) return text;
  // The layout is marker, one key byte, then the body; Scramble relies on this order when
  // decoding.
  const std::string result = kScrambleMarker + std::string(1, static_cast<char>(key)) + ScrambleBody(text, key);
  return hex ? HexEncode(result, false, false) : result;
}

std::string Scramble(const std::string& text, bool encode, bool hex) {
  if (text.empty()) return text;
  if (encode) return ScrambleWithKey(text, RandomScrambleKey(), hex);
  const std::string source = hex ? HexDecode(text) : text;
  // Without the marker the caller's own text is returned, not its hex-decoded form.
  if (!IsScrambled(source)) return text;
  // The marker alone carries no key and no text.
  if (source.size() <= kMarkerLength) return std::string();
  // Read as unsigned, so a key byte above 127 does not turn negative.
  const int key = static_cast<unsigned char>(source[kMarkerLength]);
  return ScrambleBody(source.substr(kMarkerLength + 1), key);
}

const char kDeveloperValue[] = "417";

bool IsDeveloperSetting(const char* value) { return value != nullptr && TrimBlanks(value) == kDeveloperValue; }

bool IsDeveloperMode() {
  // The environment is read on the first call only; later changes have no effect in this process.
  static const bool on = IsDeveloperSetting(std::getenv("DVX"));
  return on;
}
