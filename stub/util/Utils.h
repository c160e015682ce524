// General text, date, version, hexadecimal and scrambling helpers. Pure functions on
// byte strings; letter-case folding covers the ASCII letters only; positions are 1-based.
// The registry, INI, identity and window helpers live in the Win32 part of this module.
#pragma once

#include <cstdint>
#include <string>

#include "stub/util/TextBits.h"

// ---- Text ------------------------------------------------------------------------------
bool SameTextTrim(const std::string& a, const std::string& b);
// Position of the first occurrence of sub in s ignoring letter case; 0 when absent.
std::size_t PosText(const std::string& sub, const std::string& s);
// Position of sub in s at or after from; 0 when sub or s is empty, from < 1 or not found.
std::size_t FindFrom(const std::string& sub, const std::string& s, std::int64_t from, bool ignoreCase);
// Pads on the left with fill to width characters. A width of -3 or less means: width
// |width|, and a longer text is first cut to |width| - 1 characters followed by ".".
std::string PadLeft(const std::string& text, int width, char fill = ' ');
std::string PadZeros(const std::string& text, int width);
std::string IntToStrZ(std::int64_t n, int width);
// Replaces the occurrences numbered first..last (from 1; last <= 0 takes first, and when
// still <= 0 means every occurrence). Overlapping occurrences are counted.
std::string ReplaceText(const std::string& text, const std::string& oldText, const std::string& newText,
                        int first = 0, int last = 0, bool trim = false);
std::string ReplaceTextCI(const std::string& text, const std::string& oldText, const std::string& newText,
                          int first = 0, int last = 0, bool trim = false);
// Replaces the first occurrence of oldText again and again until none is left, so
// occurrences formed by a replacement go too. Does nothing when newText contains oldText.
std::string ReplaceRepeated(const std::string& text, const std::string& oldText, const std::string& newText,
                            bool trim = false);
std::string BoolToText(bool b);
char BoolToDigit(bool b);

// ---- Dates -----------------------------------------------------------------------------
// A date-time is a day count with fraction; day 0 is 30 December 1899.
constexpr double kCurrentTime = -1.0;
double NowDateTime();  // the local time now
double EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// -1 (kCurrentTime) is the local time now; anything else is limited to 0 .. 10,000,000.
double ClampDateTime(double t);
std::string DateToText(double t = kCurrentTime);                        // 07-JAN-2016
std::string DateTimeToText(const std::string& sep, double t = kCurrentTime, char timeSep = ':');
std::string DateTimeToShortText(bool fourDigitYear, double t = kCurrentTime, char dateSep = '/', char timeSep = ':');

// ---- Versions --------------------------------------------------------------------------
// "1,2,3,4" with width 2 and count 3 gives "01.02.03"; missing parts count as 0.
std::string NormalizeVersion(const std::string& version, int width = 1, int count = 4);

// ---- Numbers, hexadecimal, scrambling ----------------------------------------------------
// Reads text (upper-cased, trimmed) from its last character to its first with the digit
// alphabet "0123456789ABCDEF"; def as soon as a character is not in it.
std::int64_t ParseDigits(const std::string& text, int base, std::int64_t def);
// Bytes as megabytes in the stub's texts: 1 decimal above 10 MB, 2 from 1 MB, else 3 ("4.67").
std::string MegabytesText(double bytes);
std::int64_t HexToInt(const std::string& text, std::int64_t def);
std::string HexEncode(const std::string& text, bool spaced = false, bool prefixed = false);
std::string HexDecode(const std::string& text);

// A number from 0 to bound - 1 that differs from run to run; not for secrets.
std::uint32_t RandomBelow(std::uint32_t bound);

// A reversible obfuscation for short texts in settings and headers, not a cipher.
// A scrambled text begins with kScrambleMarker and the key character.
extern const char kScrambleMarker[];  // "Scrambled=01"
std::string Scramble(const std::string& text, bool encode, bool hex = false);
// Encoding with a given key (33..122); Scramble draws it at random.
std::string ScrambleWithKey(const std::string& text, int key, bool hex = false);
bool IsScrambled(const std::string& text);

// The developer value of the environment variable "DVX".
extern const char kDeveloperValue[];
bool IsDeveloperSetting(const char* value);
// True when "DVX" holds the developer value; computed once per process.
bool IsDeveloperMode();
