/*
 * Converts and trims text for the FC records. ConvertNumberText cuts the text in place, takes off
 * a minus sign and leaves the digits to ParseUnsigned32, whose end pointer and flags decide
 * whether the whole text was a number. The two trimming functions work on a terminated copy, so
 * their input is not altered.
 */
#include "selvid/core/FcRules.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "selvid/core/TextRules.h"

namespace selvid {
namespace {

constexpr std::uint64_t kLargestUnsigned32 = 0xFFFFFFFFu;

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The value of c as a digit, or 99 when it is none.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

bool HasHexPrefix(const char* at) {
  // The third character must be a hex digit too: of "0x" alone only the 0 is read, the end stays
  // at the x, and ConvertNumberText does not take the text as a number.
  return at[0] == '0' && (at[1] == 'x' || at[1] == 'X') && DigitValue(at[2]) < 16;
}

struct UnsignedParse {
  std::uint32_t value = 0;
  bool digits = false;
  bool overflow = false;
  const char* end = nullptr;
};

// The standard unsigned conversion, for a 32-bit unsigned long whatever the platform's is.
UnsignedParse ParseUnsigned32(const char* at, int base) {
  UnsignedParse parsed;
  parsed.end = at;
  if (base != 0 && (base < 2 || base > 36)) return parsed;
  while (IsCSpace(*at)) ++at;
  bool negative = false;
  if (*at == '+' || *at == '-') negative = *at++ == '-';
  if ((base == 0 || base == 16) && HasHexPrefix(at)) {
    at += 2;
    base = 16;
  } else if (base == 0) {
    base = *at == '0' ? 8 : 10;
  }
  std::uint64_t value = 0;
  for (; DigitValue(*at) < base; ++at) {
    parsed.digits = true;
    // Accumulation stops after an overflow, but the loop still runs over the remaining digits.
    // Before each step value is at most 0xFFFFFFFF, so the product fits in 64 bits.
    if (!parsed.overflow) value = value * static_cast<unsigned>(base) + static_cast<unsigned>(DigitValue(*at));
    if (value > kLargestUnsigned32) parsed.overflow = true;
  }
  if (!parsed.digits) return parsed;
  parsed.end = at;
  parsed.value = static_cast<std::uint32_t>(value);
  if (negative) parsed.value = 0u - parsed.value;
  return parsed;
}

}  // namespace

NumberConversion ConvertNumberText(char* text, int base) {
  NumberConversion result;
  if (text == nullptr) return result;
  std::size_t length = std::strlen(text);
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == ' ')) text[--length] = '\0';
  if (length == 0) return result;
  const char* at = text;
  while (*at == ' ') ++at;
  const bool negative = *at == '-';
  if (negative) ++at;
  const UnsignedParse parsed = ParseUnsigned32(at, base);
  if (parsed.overflow) {
    result.overflow = true;
    return result;
  }
  // The number must reach the terminator: 12G in base 16 stops at the G and gives the default
  // result, as empty text does.
  if (!parsed.digits || *parsed.end != '\0') return result;
  const std::uint32_t magnitude = negative ? 0u - parsed.value : parsed.value;
  std::int32_t value = 0;
  std::memcpy(&value, &magnitude, sizeof(value));  // two's complement, as the host reads it
  result.value = value;
  return result;
}

std::string FormatWwn(const HBA_wwn& wwn) {
  // Eight pairs of digits, seven colons and the terminator make exactly 24.
  char text[3 * 8] = {};
  const std::uint8_t* b = wwn.wwn;
  std::snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5],
                b[6], b[7]);
  return text;
}

void CopyTrimmedField(char* target, std::size_t targetSize, const char* source, std::size_t sourceSize) {
  if (target == nullptr || targetSize == 0) return;
  // The extra zero byte terminates a source that fills its whole field without one; a null source
  // becomes empty text.
  std::vector<char> work(sourceSize + 1, '\0');
  if (source != nullptr) std::memcpy(work.data(), source, sourceSize);
  CopyBounded(target, targetSize, TrimField(work.data()));
}

std::string TrimmedCell(const std::string& cell) {
  std::vector<char> work(cell.begin(), cell.end());
  work.push_back('\0');
  return TrimField(work.data());
}

}  // namespace selvid
