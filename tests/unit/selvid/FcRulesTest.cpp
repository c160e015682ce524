/*
 * Checks the conversion of number texts, the printing of world wide names and the copying of
 * fixed-size fields. The conversion and the field copy work on raw character buffers, so the tests
 * look at the buffer as well as the result: the first shortens its input in place, the second must
 * stay within the given sizes.
 */
#include "selvid/core/FcRules.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

using selvid::ConvertNumberText;
using selvid::NumberConversion;

// The value -1 is ambiguous: it marks a failure but is also the proper result for 4294967295. The
// overflow flag tells apart just the texts that exceed 32 bits.
struct NumberCase {
  const char* text;
  int base;
  int value;
  bool overflow;
};

// Base 0 takes the base from the prefix, so "017" is octal 15 and "0x2A" is 42. Bases 1 and 37 lie
// outside 2 to 36 and fail. "FFFFFFFFFG" counts as an overflow although its last letter is no hex
// digit: the range is judged before the rest of the text.
TEST(FcRules, ConvertsNumberTextsLikeTheUnsignedConversion) {
  const NumberCase cases[] = {
      {"10DF", 16, 0x10DF, false},
      {"0x10DF", 16, 0x10DF, false},
      {"0X1f", 16, 31, false},
      {"1A\n", 16, 26, false},
      {"12  \n ", 10, 12, false},
      {"  -5", 10, -5, false},
      {"-0x10", 16, -16, false},
      {"+7", 10, 7, false},
      {"017", 0, 15, false},
      {"0x2A", 0, 42, false},
      {"z", 36, 35, false},
      {"7FFFFFFF", 16, INT_MAX, false},
      {"80000000", 16, INT_MIN, false},
      {"4294967295", 10, -1, false},  // fits 32 bits unsigned; the host reads it as -1
      // Not fully numeric: -1.
      {"10DG", 16, -1, false},
      {"", 16, -1, false},
      {" ", 16, -1, false},
      {" \n", 16, -1, false},
      {"-", 10, -1, false},
      {"0x", 16, -1, false},
      {" 12x", 10, -1, false},
      {"1 2", 10, -1, false},
      {"12", 1, -1, false},
      {"12", 37, -1, false},
      // Beyond 32 bits unsigned, whatever the platform's long is.
      {"100000000", 16, -1, true},
      {"4294967296", 10, -1, true},
      {"99999999999999999999999", 10, -1, true},
      {"-100000000", 16, -1, true},
      {"FFFFFFFFFG", 16, -1, true},
  };
  for (const NumberCase& c : cases) {
    // The conversion may write into its text, so it gets a copy and not the string literal.
    std::string text = c.text;
    const NumberConversion converted = ConvertNumberText(&text[0], c.base);
    EXPECT_EQ(c.value, converted.value) << '"' << c.text << "\" base " << c.base;
    EXPECT_EQ(c.overflow, converted.overflow) << '"' << c.text << "\" base " << c.base;
  }
  EXPECT_EQ(-1, ConvertNumberText(nullptr, 10).value);
}

// The blank in front stays in the buffer; the mixed run of blanks and line feeds behind the digits
// is removed.
TEST(FcRules, NumberConversionCutsTrailingLineFeedsAndBlanksInPlace) {
  char text[] = " 1A \n \n";
  EXPECT_EQ(26, ConvertNumberText(text, 16).value);
  EXPECT_STREQ(" 1A", text);
}

TEST(FcRules, FormatsWorldWideNames) {
  const HBA_wwn wwn = {{0x20, 0x00, 0x00, 0x25, 0xB5, 0x00, 0x00, 0x0F}};
  EXPECT_EQ("20:00:00:25:B5:00:00:0F", selvid::FormatWwn(wwn));
  const HBA_wwn high = {{0xFF, 0xFE, 0xab, 0x01, 0x10, 0x9a, 0x00, 0xC3}};
  EXPECT_EQ("FF:FE:AB:01:10:9A:00:C3", selvid::FormatWwn(high));
}

TEST(FcRules, CopiesFieldsTrimmedAndTerminatedWhateverTheSourceHolds) {
  char target[10];
  // Eight bytes without a terminating zero, as INQUIRY data holds them.
  const char inquiry[8] = {'H', 'I', 'T', 'A', 'C', 'H', 'I', ' '};
  // The source size bounds the reading, as there is no zero to stop at.
  selvid::CopyTrimmedField(target, sizeof(target), inquiry, sizeof(inquiry));
  EXPECT_STREQ("HITACHI", target);

  // A full source field without terminator is cut to fit the target with its zero.
  char full[64];
  std::memset(full, 'A', sizeof(full));
  char wide[64];
  selvid::CopyTrimmedField(wide, sizeof(wide), full, sizeof(full));
  EXPECT_EQ(std::string(63, 'A'), wide);

  // Quotes and the tab turn into blanks before trimming, hence the two blanks inside. The nine
  // characters and the zero fill the target exactly.
  const char quoted[16] = "  \"QLE\"\t2562\n";
  selvid::CopyTrimmedField(target, sizeof(target), quoted, sizeof(quoted));
  EXPECT_STREQ("QLE  2562", target);

  const char blanks[4] = {' ', ' ', ' ', ' '};
  // Overwrites the previous result, so the empty string must come from this call.
  std::memset(target, 'z', sizeof(target));
  selvid::CopyTrimmedField(target, sizeof(target), blanks, sizeof(blanks));
  EXPECT_STREQ("", target);

  const char zeroInside[8] = {'A', 'B', '\0', 'C', 'D', 'E', 'F', 'G'};
  selvid::CopyTrimmedField(target, sizeof(target), zeroInside, sizeof(zeroInside));
  EXPECT_STREQ("AB", target);
}

}  // namespace
