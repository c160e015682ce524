/*
 * Turns version texts into three-part numbers, compares them with the running Windows version, and
 * sorts processor facts into type codes. IsVersionTextSatisfied pulls the quoted limits with
 * GetQuotedValue; MinimumHolds and MaximumHolds then parse and compare them, the first differing
 * part deciding. ParseVersionText and LeadingNumber share ReadNumber, which moves its cursor only
 * on success. No state is kept between calls.
 */
#include "selvid/core/VersionRules.h"

#include <climits>
#include <cstring>

#include "selvid/core/SelvidCodes.h"
#include "selvid/core/TextRules.h"

namespace selvid {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One "%d" conversion: blanks, an optional sign, digits. False when no digit follows.
bool ReadNumber(const char*& cursor, int& value) {
  const char* c = cursor;
  while (IsSpace(*c)) ++c;
  bool negative = false;
  if (*c == '+' || *c == '-') negative = *c++ == '-';
  if (!IsDigit(*c)) return false;
  long long number = 0;
  for (; IsDigit(*c); ++c) {
    // Growth stops once the number passes INT_MAX, so it stays within long long. The remaining
    // digits are still consumed, which leaves the cursor behind the whole number.
    if (number <= INT_MAX) number = number * 10 + (*c - '0');
  }
  // The negative limit is one larger in size, so -2147483648 comes through exact while 2147483648
  // becomes 2147483647.
  if (number > INT_MAX) number = negative ? static_cast<long long>(INT_MAX) + 1 : INT_MAX;
  value = static_cast<int>(negative ? -number : number);
  cursor = c;
  return true;
}

}  // namespace

WinVersion ParseVersionText(const char* text) {
  WinVersion version;
  if (text == nullptr) return version;
  const char* cursor = text;
  int* parts[] = {&version.major, &version.minor, &version.build};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (*cursor != '.') break;
      ++cursor;
    }
    // A failed read leaves its part at 0: "6..1" gives 6.0.0.
    if (!ReadNumber(cursor, *parts[i])) break;
  }
  return version;
}

int LeadingNumber(const char* text) {
  int value = 0;
  // The digit check keeps out the blanks and signs ReadNumber would take, so "-5" gives 0, and it
  // makes the read below certain to succeed.
  if (text == nullptr || !IsDigit(*text)) return 0;
  const char* cursor = text;
  ReadNumber(cursor, value);
  return value;
}

bool IsAtLeast(const WinVersion& running, const WinVersion& minimum) {
  if (running.major != minimum.major) return running.major > minimum.major;
  if (running.minor != minimum.minor) return running.minor > minimum.minor;
  return running.build >= minimum.build;
}

bool IsAtMost(const WinVersion& running, const WinVersion& maximum) {
  if (running.major != maximum.major) return running.major < maximum.major;
  if (running.minor != maximum.minor) return running.minor < maximum.minor;
  // Omitted parts of the maximum are 0, so a maximum of "6.1" turns down a running 6.1.7601.
  return running.build <= maximum.build;
}

namespace {
bool MinimumHolds(const char* value, const WinVersion& running) {
  return value != nullptr && *value != '\0' && IsAtLeast(running, ParseVersionText(value));
}
bool MaximumHolds(const char* value, const WinVersion& running) {
  return value != nullptr && *value != '\0' && IsAtMost(running, ParseVersionText(value));
}
}  // namespace

bool IsVersionTextSatisfied(const char* text, const WinVersion& running) {
  if (text == nullptr || *text == '\0') return false;
  char minimum[kTextBufferSize] = {};
  char maximum[kTextBufferSize] = {};
  const bool hasMinimum = GetQuotedValue("winminver", text, minimum);
  const bool hasMaximum = GetQuotedValue("winmaxver", text, maximum);
  if (!hasMinimum && !hasMaximum) return false;
  const bool mentionsMinimum = std::strstr(text, "winminver") != nullptr;
  const bool mentionsMaximum = std::strstr(text, "winmaxver") != nullptr;
  // A limit that is mentioned but has no readable value stays empty and fails its check, and with
  // it the whole text.
  if (mentionsMinimum && mentionsMaximum) return MinimumHolds(minimum, running) && MaximumHolds(maximum, running);
  if (mentionsMinimum) return MinimumHolds(minimum, running);
  return MaximumHolds(maximum, running);
}

int VersionNumberFromFirstByte(unsigned char firstByte) {
  return firstByte < 128 ? firstByte : static_cast<int>(firstByte) - 256;
}

int ProcessorTypeFrom(const ProcessorFacts& facts) {
  constexpr unsigned kArchitectureX86 = 0;
  if (facts.architecture != kArchitectureX86) return kProcessorX64;
  if (!facts.underWow64) return kProcessorX86;
  // ProcessorTypeCache does not settle on this answer, so a missing variable is asked for again on
  // the next Get.
  if (facts.wow64Architecture == nullptr) return kProcessorUndetermined;
  if (std::strcmp(facts.wow64Architecture, "IA64") == 0) return kProcessorItanium;
  if (std::strcmp(facts.wow64Architecture, "AMD64") == 0) return kProcessorX64;
  return kProcessorUndetermined;
}

}  // namespace selvid
