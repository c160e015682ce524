#pragma once
// Text rules of the FC inventory: number cells, world-wide names, and texts taken from
// fixed-size fields that an adapter library may leave without a terminating zero.
// Portable: no <windows.h>.
#include <cstddef>
#include <string>

#include "selvid/core/SelvidRecords.h"

namespace selvid {

// The outcome of converting a number text.
struct NumberConversion {
  int value = -1;         // -1 for an empty or not fully numeric text
  bool overflow = false;  // the number does not fit 32 bits unsigned; value is then -1
};

// Converts text as string2int does. Trailing line feeds and blanks are cut from text in place;
// an empty text gives -1. Leading blanks are skipped and a leading minus sign negates the
// result. The rest is read as an unsigned 32-bit number in base (2 to 36, or 0 for the C
// prefixes): blanks and one sign may precede the digits, base 16 accepts a 0x prefix, and at
// least one digit is required. Characters behind the number make the result -1.
NumberConversion ConvertNumberText(char* text, int base);

// "%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X" of the eight bytes.
std::string FormatWwn(const HBA_wwn& wwn);

// Copies the text of a source field of sourceSize bytes (terminated or not) into a target
// field of targetSize bytes, trimmed by the field rule (TrimField), cut to fit and always
// terminated.
void CopyTrimmedField(char* target, std::size_t targetSize, const char* source, std::size_t sourceSize);

// A cell text trimmed by the field rule.
std::string TrimmedCell(const std::string& cell);

}  // namespace selvid
