/*
 * Pins the text, date, version, number, scrambling and size helpers to exact results, largely
 * through tables of literal inputs that include empty, negative and oversized ones. The tests
 * share no fixture, and each can be read alone. Two depend on more than their arguments: one reads
 * the clock, and the developer test changes the DVX environment variable of the process. The
 * answer that test obtains is cached, so it outlives the test, and the test needs to be the first
 * caller to ask.
 */
#include "stub/util/Utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::string_literals;

// Positions count from 1 and 0 means not found: "LO" is found in "hello lo" at 4, ignoring case.
// An empty search text is never found.
TEST(UtilsText, SameTextTrimPosTextFindFrom) {
  EXPECT_TRUE(SameTextTrim("  Setup.EXE ", "setup.exe"));
  EXPECT_FALSE(SameTextTrim("setup.exe", "setup.ex"));
  EXPECT_EQ(PosText("LO", "hello lo"), 4u);
  EXPECT_EQ(PosText("zz", "hello"), 0u);
  EXPECT_EQ(PosText("", "hello"), 0u);
  struct Case {
    const char* sub;
    const char* s;
    // One-based start of the search. In "banana" a start at 3 finds the "a" at 4; 0, negative
    // starts and 7, one past the end, find nothing.
    long long from;
    bool ignoreCase;
    std::size_t expected;
  } cases[] = {
      {"a", "banana", 1, false, 2}, {"a", "banana", 3, false, 4}, {"a", "banana", 7, false, 0},
      {"A", "banana", 1, false, 0}, {"A", "banana", 5, true, 6},  {"a", "banana", 0, false, 0},
      {"", "banana", 1, false, 0},  {"a", "", 1, false, 0},       {"na", "banana", -5, true, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FindFrom(c.sub, c.s, c.from, c.ignoreCase), c.expected) << c.sub << c.from;
}

// A positive width only pads and never cuts. A negative width asks for a fixed field: with -3,
// "12" becomes " 12", while "12345" keeps two characters and gets a dot in the third place. At -1
// the text "abc" comes back whole.
TEST(UtilsText, PadLeftAndZeros) {
  EXPECT_EQ(PadLeft("12345", -3, ' '), "12.");
  EXPECT_EQ(PadLeft("12", -3, ' '), " 12");
  EXPECT_EQ(PadLeft("7", 5, ' '), "    7");
  EXPECT_EQ(PadLeft("123456", 5, ' '), "123456");
  EXPECT_EQ(PadLeft("abc", -1, ' '), "abc");
  EXPECT_EQ(PadZeros("42", 5), "00042");
  EXPECT_EQ(PadZeros("123456", 3), "123456");
  EXPECT_EQ(IntToStrZ(7, 3), "007");
  EXPECT_EQ(IntToStrZ(1234, 2), "1234");
}

TEST(UtilsText, ReplaceTextRanges) {
  struct Case {
    const char* text;
    const char* oldText;
    const char* newText;
    // Occurrences to replace, counted from 1. 0 and 0 replace all; a last of 0 after a nonzero
    // first means that single occurrence, so 1, 0 turns "a.b.c" into "a::b.c". A last below first,
    // as in 3, 1, replaces nothing. Occurrences passed over may overlap: the second "aa" of "aaa"
    // starts at the second letter and gives "ax", while replacing all uses up the first two
    // letters and gives "xa".
    int first, last;
    const char* expected;
  } cases[] = {
      {"aaaa", "a", "b", 2, 3, "abba"}, {"aaaa", "a", "b", 0, 0, "bbbb"}, {"aaa", "aa", "x", 2, 0, "ax"},
      {"aaa", "aa", "x", 0, 0, "xa"},   {"abcabc", "bc", "", 2, 0, "abca"}, {"abc", "x", "y", 0, 0, "abc"},
      {"aaaa", "a", "b", 3, 1, "aaaa"}, {"", "a", "b", 0, 0, ""},          {"abc", "", "y", 0, 0, "abc"},
      {"a.b.c", ".", "::", 1, 0, "a::b.c"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReplaceText(c.text, c.oldText, c.newText, c.first, c.last), c.expected)
        << c.text << " " << c.first << ".." << c.last;
  // The last argument strips the outer blanks from the result.
  EXPECT_EQ(ReplaceText(" aXa ", "X", "a", 0, 0, true), "aaa");
  EXPECT_EQ(ReplaceText("Hello", "hello", "bye"), "Hello");
  EXPECT_EQ(ReplaceTextCI("Hello HELLO", "hello", "bye", 2, 0), "Hello bye");
  EXPECT_EQ(ReplaceTextCI("<drive>:<DRIVE>", "<Drive>", "C"), "C:C");
}

// Replacement goes on until the old text no longer occurs, so matches formed by an earlier
// replacement count too: "aaab" becomes "aab", "ab" and finally "b". With the trim flag the outer
// blanks go even if nothing was replaced.
TEST(UtilsText, ReplaceRepeatedReplacesFormedOccurrences) {
  EXPECT_EQ(ReplaceRepeated("one    two", "  ", " "), "one two");
  EXPECT_EQ(ReplaceRepeated("aaab", "ab", "b"), "b");
  EXPECT_EQ(ReplaceRepeated("xay", "a", "aa"), "xay");  // new contains old: nothing happens
  EXPECT_EQ(ReplaceRepeated("  a  ", "q", "r", true), "a");
}

TEST(UtilsText, Booleans) {
  EXPECT_EQ(BoolToText(true), "TRUE");
  EXPECT_EQ(BoolToText(false), "FALSE");
  EXPECT_EQ(BoolToDigit(true), '1');
  EXPECT_EQ(BoolToDigit(false), '0');
}

// A date is a count of days from 30-DEC-1899 with the time of day as its fraction. Negative values
// clamp to day 0, and 42376.75 is 18:00 on 07-JAN-2016, of which DateToText shows only the day.
TEST(UtilsDates, DateTexts) {
  EXPECT_EQ(DateToText(-5), "30-DEC-1899");
  EXPECT_EQ(DateToText(0), "30-DEC-1899");
  EXPECT_EQ(DateToText(EncodeDateTime(2016, 1, 7)), "07-JAN-2016");
  EXPECT_EQ(DateToText(EncodeDateTime(2000, 2, 29)), "29-FEB-2000");
  EXPECT_EQ(DateToText(42376.75), "07-JAN-2016");
  EXPECT_EQ(DateTimeToText(" ", EncodeDateTime(2016, 1, 7, 13, 5, 9)), "07-JAN-2016 13:05:09");
  // The flag chooses a four-digit year over a two-digit one; the two optional characters separate
  // the date parts and the time parts.
  EXPECT_EQ(DateTimeToShortText(false, EncodeDateTime(2009, 11, 24, 23, 59, 59)), "24/11/09 23:59:59");
  EXPECT_EQ(DateTimeToShortText(true, EncodeDateTime(2009, 11, 24, 0, 0, 1), '.', '-'), "24.11.2009 00-00-01");
  // The clamp keeps far-out values inside the calendar.
  EXPECT_EQ(ClampDateTime(2e7), 1e7);
  EXPECT_EQ(ClampDateTime(-0.5), 0.0);
  EXPECT_FALSE(DateToText(1e300).empty());
}

// The date is taken before and after the call, so the test still holds if midnight passes in
// between. Treated as an ordinary negative day, the marker would clamp to 30-DEC-1899, which the
// last check rules out.
TEST(UtilsDates, MinusOneMeansNow) {
  const std::string before = DateToText(NowDateTime());
  const std::string now = DateToText(kCurrentTime);
  const std::string after = DateToText(NowDateTime());
  EXPECT_TRUE(now == before || now == after) << now;
  EXPECT_NE(now, "30-DEC-1899");
}

TEST(UtilsVersions, NormalizeVersion) {
  struct Case {
    const char* version;
    // Width is the least number of digits per part, count the number of parts returned. Missing
    // parts are filled with zeros and surplus ones dropped: "1,2,3,4" with 2 and 3 gives
    // "01.02.03". A part that is empty, has no digits or is too large for the number type becomes
    // 0, and a count of 0 gives an empty text.
    int width, count;
    const char* expected;
  } cases[] = {
      {"10.0", 1, 4, "10.0.0.0"},  {"1,2,3,4", 2, 3, "01.02.03"}, {"v2.x.7", 1, 3, "2.0.7"},
      {"", 1, 2, "0.0"},           {"1.2.3.4.5", 1, 4, "1.2.3.4"}, {"3", 3, 1, "003"},
      {"1..2", 1, 3, "1.0.2"},     {"99999999999999999999.1", 1, 2, "0.1"}, {"1.2", 1, 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeVersion(c.version, c.width, c.count), c.expected) << c.version;
}

// The last argument of ParseDigits and HexToInt is the fallback for unreadable input; a sign is
// unreadable too, so "-5" yields 9. "1A" in base 10 is 1 * 10 + 10 = 20.
TEST(UtilsNumbers, ParseDigitsAndHex) {
  EXPECT_EQ(ParseDigits("ff", 16, -1), 255);
  EXPECT_EQ(ParseDigits(" 123 ", 10, -1), 123);
  EXPECT_EQ(ParseDigits("1A", 10, -1), 20);  // digit values are not limited by the base
  EXPECT_EQ(ParseDigits("12G", 16, -1), -1);
  EXPECT_EQ(ParseDigits("-5", 10, 9), 9);
  EXPECT_EQ(HexToInt("0x1F", -1), 31);
  EXPECT_EQ(HexToInt("0X1f", -1), 31);
  EXPECT_EQ(HexToInt("zz", -1), -1);
  EXPECT_EQ(HexEncode("\x01\xAB z"), "01AB207A");
  EXPECT_EQ(HexEncode("ab", false, true), "0x610x62");
  // The second argument puts a blank after each byte, and one more follows the eighth byte as a
  // group gap.
  EXPECT_EQ(HexEncode("123456789", true, false), "31 32 33 34 35 36 37 38  39 ");
  // An unreadable pair decodes to the byte FF, and a single digit left at the end counts as a low
  // digit, here 04.
  EXPECT_EQ(HexDecode("4142zz4"), "AB\xFF\x04");
  EXPECT_EQ(HexDecode(HexEncode("\0\x7F\xFFxyz"s)), "\0\x7F\xFFxyz"s);
}

TEST(UtilsScramble, RoundTripAndStates) {
  // The texts cover a zero byte, which the s suffix keeps inside the string, and a length of 300,
  // where the position runs past one byte. "Scramble" is only a beginning of the marker and must
  // still be encoded.
  const std::string texts[] = {"a", "hello world", "\0\x01\xFF"s, std::string(300, 'x'), "Scramble"};
  for (const std::string& text : texts) {
    for (bool hex : {false, true}) {
      const std::string scrambled = Scramble(text, true, hex);
      EXPECT_NE(scrambled, text);
      EXPECT_EQ(Scramble(scrambled, false, hex), text) << text << hex;
      // Encoding an encoded text leaves it as it is.
      if (!hex) {
        EXPECT_EQ(Scramble(scrambled, true, false), scrambled);
      }
    }
  }
  // Decoding a text without the marker returns it as it is, but a marker with no key character
  // after it yields an empty text.
  EXPECT_EQ(Scramble("plain text", false, false), "plain text");
  EXPECT_EQ(Scramble("", true, false), "");
  EXPECT_EQ(Scramble("Scrambled=01", false, false), "");
}

TEST(UtilsScramble, KnownEncoding) {
  // Key '!' (33): position 1 XOR 34, position 2 XOR (2 - 33) mod 256 = 225.
  const std::string encoded = ScrambleWithKey("AB", 33);
  // The marker is followed by the key character and then the data: 'A' (65) becomes 99 and 'B'
  // (66) becomes 163. The hex form covers the marker and key as well as the data.
  EXPECT_EQ(encoded, std::string("Scrambled=01!") + static_cast<char>('A' ^ 34) + static_cast<char>('B' ^ 225));
  EXPECT_EQ(ScrambleWithKey("AB", 33, true), HexEncode(encoded));
}

// This needs to run before anything else in the process asks IsDeveloperMode, because an earlier
// false would be kept. Afterwards the answer stays true for the rest of the process, even with DVX
// cleared.
TEST(UtilsDeveloper, SettingValueAndCache) {
  EXPECT_TRUE(IsDeveloperSetting(kDeveloperValue));
  EXPECT_FALSE(IsDeveloperSetting("1"));
  EXPECT_FALSE(IsDeveloperSetting(nullptr));
  // The answer is computed once: a later change of DVX is not noticed.
#ifdef _WIN32
  _putenv_s("DVX", kDeveloperValue);
#else
  setenv("DVX", kDeveloperValue, 1);
#endif
  EXPECT_TRUE(IsDeveloperMode());
#ifdef _WIN32
  _putenv_s("DVX", "");
#else
  unsetenv("DVX");
#endif
  EXPECT_TRUE(IsDeveloperMode());
}

// Sizes are in bytes, with 1048576 to the megabyte: 4898816 is 4.672 and shows as "4.67". Half a
// megabyte gets three decimals, 10 still two, 20 one; zero and negative sizes both show "0.000".
TEST(MegabytesText, UsesOneTwoOrThreeDecimalsBySize) {
  const std::vector<std::pair<double, std::string>> cases = {
      {4898816, "4.67"},        {0, "0.000"},         {-5, "0.000"},          {524288, "0.500"}, {1048576, "1.00"},
      {10485760, "10.00"}, {20971520, "20.0"}, {20.5 * 1048576, "20.5"}};
  for (const auto& c : cases) EXPECT_EQ(c.second, MegabytesText(c.first)) << c.first;
}

}  // namespace
