/*
 * Pins down the text lists handled by SUB, mostly with tables of input and expected result. A list
 * names its own delimiter: the first character is the delimiter, and the last one must be the
 * same, otherwise the text counts as no list and has no items. Reading functions answer such text,
 * a missing item or an empty item with a default from the caller. Editing functions return a new
 * list and switch to another delimiter when an item contains the current one. The functions are
 * called with plain values, so the tests share no state.
 */
#include "stub/util/KSUB.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// "|a|b|c|" has three delimiters after the first, so three items, while "|a|b|c" ends in another
// character and counts 0. The s suffix is needed for the NUL lists: without it "\0a\0" would end
// at its first byte.
TEST(SubCount, CountsDelimitersAfterTheFirst) {
  struct Case {
    std::string list;
    int count;
  } cases[] = {
      {"|a|b|c|", 3}, {"|a|b|c", 0}, {"|", 0}, {"", 0}, {"||", 1}, {"|a||c|", 3},
      {"\x01s1=x\x01s2=y\x01", 2}, {"\0"s, 0}, {"\0a\0"s, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(SUB::Count(c.list), c.count) << c.list;
}

// Negative indexes count from the end, so -1 in "|a||c|" is "c". An empty item gives the default
// "x", just like an index out of range.
TEST(SubItem, EmptyMissingAndLastItems) {
  struct Case {
    std::string list;
    int index;
    std::string expected;
  } cases[] = {
      {"|a||c|", 0, "a"}, {"|a||c|", 1, "x"}, {"|a||c|", 2, "c"}, {"|a||c|", 3, "x"},
      {"|a||c|", -1, "c"}, {"|a||c|", -2, "x"}, {"|a||", -1, "x"}, {"|a|b|c", 0, "x"},
      {"", 0, "x"}, {"\0"s, 0, "x"}, {"|only|", -1, "only"}, {"~a~b~", 1, "b"},
  };
  for (const Case& c : cases) EXPECT_EQ(SUB::Item(c.list, c.index, "x"), c.expected) << c.list << " " << c.index;
}

// 9223372036854775807 is the largest signed 64-bit number. One more does not fit and gives the
// default instead of being clamped.
TEST(SubItemInt, ReadsSigned64BitOrDefault) {
  EXPECT_EQ(SUB::ItemInt("|12|-7|x|9223372036854775807|9223372036854775808|", 0, 5), 12);
  EXPECT_EQ(SUB::ItemInt("|12|-7|x|", 1, 5), -7);
  EXPECT_EQ(SUB::ItemInt("|12|-7|x|", 2, 5), 5);
  EXPECT_EQ(SUB::ItemInt("|9223372036854775807|", 0, 5), INT64_MAX);
  EXPECT_EQ(SUB::ItemInt("|9223372036854775808|", 0, 5), 5);
  EXPECT_EQ(SUB::ItemInt("|12|", 4, -1), -1);
}

// The third argument is the answer when nothing matches, and the last one allows a match on the
// start of an item. Indexes count from 0.
TEST(SubIndexOf, IgnoresCaseAndTrimsAndFindsPrefixes) {
  EXPECT_EQ(SUB::IndexOf("|OK|Cancel|", "cancel", -1, false), 1);
  EXPECT_EQ(SUB::IndexOf("|OK|Cancel|", "Can", -1, true), 1);
  EXPECT_EQ(SUB::IndexOf("|OK|Cancel|", "Can", -1, false), -1);
  EXPECT_EQ(SUB::IndexOf("  |OK|Cancel|  ", " ok ", -7, false), 0);
  EXPECT_EQ(SUB::IndexOf("|OK|Cancel|", "Yes", 42, false), 42);
  EXPECT_EQ(SUB::IndexOf("", "x", -1, false), -1);
}

// The last row shows that "a|b" is not found in "|a|b|", although the characters are there: a
// match must be one item.
TEST(SubContains, CaseAndTrimOptions) {
  struct Case {
    const char* list;
    const char* item;
    bool ignoreCase;
    bool trim;
    bool contained;
  };
  const Case cases[] = {
      {"|a|Bee|", "bee", true, false, true},
      {"|a|Bee|", "bee", false, false, false},
      // Trimming takes the blanks off the list and the searched item, never off the items.
      {"|a| Bee |", "Bee", false, true, false},
      {"|a| Bee |", " Bee ", false, true, false},
      {"|a| Bee |", " Bee ", false, false, true},
      {"  |a|Bee|  ", " bee ", true, true, true},
      {"  |a|Bee|  ", "bee", true, false, false},
      {"|a|b|", "a|b", true, true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.contained, SUB::Contains(c.list, c.item, c.ignoreCase, c.trim))
        << "'" << c.list << "' '" << c.item << "' ignoreCase=" << c.ignoreCase << " trim=" << c.trim;
}

// The third argument answers a missing key, the fourth a key with an empty value. Blanks around
// the key are dropped but those of the value stay, hence " Tom". The key may also be given with
// its "=".
TEST(SubValue, KeysBlanksAndDefaults) {
  const std::string list = "|Name = Tom|Age=|";
  EXPECT_EQ(SUB::Value(list, "name", "def", "empty", true, true), " Tom");
  EXPECT_EQ(SUB::Value(list, "age", "def", "empty", true, true), "empty");
  EXPECT_EQ(SUB::Value(list, "city", "def", "empty", true, true), "def");
  EXPECT_EQ(SUB::Value(list, "name", "def", "empty", true, false), "def");
  EXPECT_EQ(SUB::Value(list, "Name=", "def", "", true, true), " Tom");
  EXPECT_EQ(SUB::Value("|==x|", "=", "def"), "x");
  EXPECT_EQ(SUB::Value("|a=1|", "a", "def"), "1");
  EXPECT_EQ(SUB::Value("|a=1", "a", "def"), "def");  // not a list
  EXPECT_EQ(SUB::Value("||", "", "def"), "def");
  // Without allBlanks only the blanks before the first " =" go.
  EXPECT_EQ(SUB::Value("|a  =1|b =2|", "b", "def", "", false, true), "def");
  EXPECT_EQ(SUB::Value("|a  =1|b =2|", "a", "def", "", false, true), "1");
  // A key is found only at the start of an item, never inside a value.
  EXPECT_EQ(SUB::Value("|x=key=1|key=2|", "key", "def"), "2");
}

// An item without "=" yields an empty key and an empty value, which keeps both lists the same
// length. The split is at the first "=", so "x=y=z" becomes "x" and "y=z".
TEST(SubPairs, KeysValuesSplitAndJoin) {
  const std::string list = "| a = 1 |b=2|plain|";
  EXPECT_EQ(SUB::Keys(list, false), "| a |b||");
  EXPECT_EQ(SUB::Keys(list, true), "|a|b||");
  EXPECT_EQ(SUB::Values(list, true), "|1|2||");
  std::string keys, values;
  SUB::SplitPairs("|k=v|x=y=z|", keys, values);
  EXPECT_EQ(keys, "|k|x|");
  EXPECT_EQ(values, "|v|y=z|");
  // The shorter list is filled up with empty texts. With true, a pair whose key and value are both
  // empty is dropped, as in the next line.
  EXPECT_EQ(SUB::JoinPairs("|a|b|c|", "|1|2|", false), "|a=1|b=2|c=|");
  EXPECT_EQ(SUB::JoinPairs("|a|b|||", "|1|||", true), "|a=1|b=|");
  EXPECT_EQ(SUB::JoinPairs("|a|", "|x|y|", false), "|a=x|=y|");
  EXPECT_EQ(SUB::Keys("", false), "");
}

// Unlike Item, DeleteItem does not count -1 from the end and leaves the list as it is. SetItem
// past the end fills the gap with empty items: index 4 in a list of two adds items 2 and 3 first.
TEST(SubEdit, DeleteSetAppendReverse) {
  EXPECT_EQ(SUB::DeleteItem("|a|b|c|", 1), "|a|c|");
  EXPECT_EQ(SUB::DeleteItem("|a|b|c|", 3), "|a|b|c|");
  EXPECT_EQ(SUB::DeleteItem("|a|b|c|", -1), "|a|b|c|");
  EXPECT_EQ(SUB::SetItem("|a|b|", 4, "e"), "|a|b|||e|");
  EXPECT_EQ(SUB::SetItem("|a|b|", 0, "z"), "|z|b|");
  EXPECT_EQ(SUB::SetItem("", 1, "x"), "||x|");
  // The new item contains "|", so the whole list moves to "*".
  EXPECT_EQ(SUB::SetItem("|a|b|", 1, "x|y"), "*a*x|y*");
  EXPECT_EQ(SUB::FromItems({"a|b", "c"}, false), "*a|b*c*");
  EXPECT_EQ(SUB::FromItems({"a", "A", "b"}, true), "|a|b|");
  EXPECT_EQ(SUB::FromItems({}, false), "");
  // An item holding a NUL byte stays one item.
  EXPECT_EQ(SUB::FromItems({"a\0b"s, "c"}, false), "|a\0b|c|"s);
  EXPECT_EQ(SUB::SetItem("|x|", 1, "a|\0"s), "*x*a|\0*"s);
  EXPECT_EQ(SUB::AppendItems("~a~", {"b", "c"}, false), "~a~b~c~");
  EXPECT_EQ(SUB::AppendItems("|a|", {"b~|"}, false), "*a*b~|*");
  EXPECT_EQ(SUB::AppendItems("", {"x"}, false), "|x|");
  EXPECT_EQ(SUB::AppendItems("|a|", {"A", "b"}, true), "|a|b|");
  EXPECT_EQ(SUB::Reverse("|a|b||c|"), "|c||b|a|");
}

// Case and surrounding blanks are ignored in the comparison, so "A" and " a" both count as "a".
TEST(SubDistinct, KeepsFirstNonEmptyOccurrence) {
  EXPECT_EQ(SUB::Distinct("|a|A| a|b||"), "|a|b|");
  EXPECT_EQ(SUB::Distinct("~~~"), "");
  EXPECT_EQ(SUB::Distinct("~||~"), "~||~");
  EXPECT_EQ(SUB::Distinct("~x|y~X|Y~"), "~x|y~");
}

// The first flag trims the end and the second the start. Empty items between others stay, and a
// list of nothing but empty items becomes "".
TEST(SubTrimEmpty, EndsAndStart) {
  EXPECT_EQ(SUB::TrimEmpty("||a||b|||", true, false), "||a||b|");
  EXPECT_EQ(SUB::TrimEmpty("||a||b|||", false, true), "|a||b|||");
  EXPECT_EQ(SUB::TrimEmpty("||a||b|||", true, true), "|a||b|");
  EXPECT_EQ(SUB::TrimEmpty("||||", true, true), "");
  EXPECT_EQ(SUB::TrimEmpty("|", true, false), "");
}

// The candidates are tried in the order of the string below, so a "|" in the content leads to "*".
// With true, text that is no list is wrapped as a single item.
TEST(SubNormalize, ChoosesTheFirstFreeCandidate) {
  EXPECT_EQ(SUB::Normalize("\0a\0b\0"s), "|a|b|");
  EXPECT_EQ(SUB::Normalize("\0a|\0b\0"s), "*a|*b*");
  EXPECT_EQ(SUB::Normalize("plain", true), "|plain|");
  EXPECT_EQ(SUB::Normalize("\0"s), "");
  // All ten candidates in the content: NUL stays the delimiter.
  const std::string all = "|*~^!@#$&\xFF";
  EXPECT_EQ(SUB::Normalize(all, true), "\0"s + all + "\0"s);
  // With nine candidates taken the last one, 0xFF, is chosen.
  EXPECT_EQ(SUB::Normalize("|*~^!@#$&", true), "\xFF|*~^!@#$&\xFF");
  EXPECT_EQ(SUB::ChangeDelimiter("|a|b|", '~'), "~a~b~");
  EXPECT_EQ(SUB::ChangeDelimiter("", '~'), "");
}

}  // namespace
