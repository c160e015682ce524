/*
 * Exercises the small text rules that the larger checks are built from: finding quoted values,
 * trimming, matching prefixes and lists, and splitting table lines. Several functions edit or fill
 * a caller's buffer, so those tests preset it with '#' or compare its raw bytes to see what was
 * written. The board and chassis test brings the pieces together, passing recording functions in
 * place of the real checks to see which are called and with what value.
 */
#include "selvid/core/TextRules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "selvid/core/SelvidCodes.h"

namespace selvid {
namespace {

// When found is false, value is not compared.
struct QuotedCase {
  const char* key;
  const char* text;
  bool found;
  const char* value;
};

// The key needs neither a word boundary nor an equals sign, so the order of the attributes
// matters: "appname" yields A if rivappname comes first. An empty value in quotes is still a find,
// whereas a missing closing quote is none.
TEST(GetQuotedValue, FindsTheKeyAsASubstringAndTakesTheTextBetweenTheNextQuotes) {
  const QuotedCase cases[] = {
      {"appname", "rivappname=\"A\" appname=\"B\"", true, "A"},  // found inside rivappname first
      {"appname", "appname=\"B\" rivappname=\"A\"", true, "B"},
      {"winminver", "winminver=6.1", false, ""},
      {"winminver", "winminver=\"\"", true, ""},
      {"winminver", "winminver=\"6.1", false, ""},
      {"board", "board=\"D1234,D5678\" chassis=\"ABC\"", true, "D1234,D5678"},
      {"chassis", "board=\"D1234,D5678\" chassis=\"ABC\"", true, "ABC"},
      {"chassis", "board=\"D1234\"", false, ""},
      {"board", "board   :  junk \"x y\" more", true, "x y"},  // separators are free
      {"Board", "board=\"D1\"", false, ""},                    // case-sensitive
      {"board", "", false, ""},
  };
  for (const QuotedCase& c : cases) {
    char out[kTextBufferSize];
    // The marker shows whether a failed search wrote anything.
    std::memset(out, '#', sizeof(out));
    EXPECT_EQ(c.found, GetQuotedValue(c.key, c.text, out)) << c.key << " in " << c.text;
    if (c.found) {
      EXPECT_STREQ(c.value, out) << c.key << " in " << c.text;
    } else {
      EXPECT_EQ('#', out[0]) << "out must stay untouched for " << c.text;
    }
  }
}

TEST(GetQuotedValue, RejectsNullArguments) {
  char out[kTextBufferSize] = "keep";
  EXPECT_FALSE(GetQuotedValue("k", nullptr, out));
  EXPECT_FALSE(GetQuotedValue(nullptr, "k=\"v\"", out));
  EXPECT_FALSE(GetQuotedValue("k", "k=\"v\"", nullptr));
  EXPECT_STREQ("keep", out);
}

TEST(GetQuotedValue, LooksOnlyAtTheFirst511CharactersAndNeverWritesPast512Bytes) {
  // The closing quote at position 511 lies outside the working copy.
  std::string text = "k=\"" + std::string(508, 'v') + "\"";
  // The opening k=" takes three characters and the v's 508, which puts the closing quote at index
  // 511, one past the last character that is looked at.
  ASSERT_EQ(512u, text.size());
  // The eight extra bytes are a guard zone; the loop at the end checks that they still hold '#'.
  char out[kTextBufferSize + 8];
  std::memset(out, '#', sizeof(out));
  EXPECT_FALSE(GetQuotedValue("k", text.c_str(), out));

  // Here the closing quote is at index 3 + 506 = 509, inside the working copy, so the value is
  // found whole.
  text = "k=\"" + std::string(506, 'v') + "\" and much more";
  EXPECT_TRUE(GetQuotedValue("k", text.c_str(), out));
  EXPECT_EQ(506u, std::strlen(out));

  const std::string huge = "k=\"" + std::string(100000, 'v') + "\"";
  EXPECT_FALSE(GetQuotedValue("k", huge.c_str(), out));
  for (std::size_t i = kTextBufferSize; i < sizeof(out); ++i) EXPECT_EQ('#', out[i]);
}

// The text is changed in place and the result points into it, so it lives no longer than the
// buffer. All the trailing blanks are overwritten with zeros, as the comparison of 12 bytes shows:
// three blanks, five characters and four zeros.
TEST(TrimField, TurnsQuotesTabsAndLineFeedsIntoBlanksAndCutsTrailingBlanks) {
  char text[] = "\"  D1234 \t\n";
  char* first = TrimField(text);
  EXPECT_STREQ("D1234", first);
  EXPECT_EQ(text + 3, first);  // three blanks before it: the quote became one
  EXPECT_EQ(0, std::memcmp(text, "   D1234\0\0\0\0", 12));
}

// A text of blanks alone is emptied from its first byte. Blanks inside a text are kept, including
// those made from quotes and tabs, and null is passed through.
TEST(TrimField, HandlesBlankEmptyAndNullTexts) {
  char blanks[] = "   \t";
  EXPECT_STREQ("", TrimField(blanks));
  EXPECT_EQ('\0', blanks[0]);
  char empty[] = "";
  EXPECT_STREQ("", TrimField(empty));
  EXPECT_EQ(nullptr, TrimField(nullptr));
  char inner[] = "a \"b\"\tc";
  EXPECT_STREQ("a  b  c", TrimField(inner));
}

// The second quote ends the value, so 'AB'C' gives AB. Without a closing quote the rest of the
// text is taken, and without any quote the whole text.
TEST(StripSingleQuotes, TakesTheTextBetweenTheFirstQuoteAndTheNext) {
  const std::pair<const char*, const char*> cases[] = {
      {"'AB'C'", "AB"}, {"'CD 2'", "CD 2"}, {"x'open", "open"}, {"plain", "plain"}, {"''", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, StripSingleQuotes(c.first)) << c.first;
}

// The limit is exact: 30 blanks are missing, 31 are a value. A tab is not a blank here.
TEST(IsMissingValue, CountsEmptyAndOneToThirtyBlanksAsMissing) {
  EXPECT_TRUE(IsMissingValue(nullptr));
  EXPECT_TRUE(IsMissingValue(""));
  EXPECT_TRUE(IsMissingValue(" "));
  EXPECT_TRUE(IsMissingValue(std::string(30, ' ').c_str()));
  EXPECT_FALSE(IsMissingValue(std::string(31, ' ').c_str()));
  EXPECT_FALSE(IsMissingValue(" x "));
  EXPECT_FALSE(IsMissingValue("\t"));
}

// The match is at the start of the text, so "My Virtual Machine" does not count.
TEST(VirtualPrefixes, MatchCaseSensitivePrefixesAndBoardsAlsoAccept440BX) {
  const struct {
    const char* text;
    bool machine;
    bool board;
  } cases[] = {
      {"Virtual Machine", true, true},
      {"VMware Virtual Platform", true, true},
      {"HVM domU", true, true},
      {"440BX Desktop Reference Platform", false, true},
      {"virtual machine", false, false},
      {"My Virtual Machine", false, false},
      {"PRIMERGY RX300", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.machine, HasVirtualPrefix(c.text)) << c.text;
    EXPECT_EQ(c.board, HasVirtualBoardPrefix(c.text)) << c.text;
  }
  EXPECT_FALSE(HasVirtualPrefix(nullptr));
}

// The board text is kept behind " == " when it says more than the number; when both are equal the
// number is stored once.
TEST(DNumber, RunsFromTheFirstCapitalDAndIsStoredWithTheBoardTextWhenTheyDiffer) {
  EXPECT_EQ("D1234-A10", DNumberOf("X12345-D1234-A10"));
  EXPECT_EQ("D3", DNumberOf("D3"));
  EXPECT_EQ("", DNumberOf("d1234 only small"));
  EXPECT_EQ("D1234-A10 == X12345-D1234-A10", StoredBoardText("D1234-A10", "X12345-D1234-A10"));
  EXPECT_EQ("D3", StoredBoardText("D3", "D3"));
}

// The element must be a prefix of the value: CD accepts CD1234. An element that trims to nothing
// is a prefix of everything, so the blank in "AB, ,CD" accepts even ZZ, whereas commas with
// nothing between them add no element.
TEST(ListAcceptsValue, MatchesTrimmedElementsAsPrefixes) {
  const struct {
    const char* list;
    const char* value;
    bool accepted;
  } cases[] = {
      {"AB, CD", "CD1234", true},
      {"AB, CD", "XY1", false},
      {"AB,", "AB77", true},
      {"AB,", "CD1", false},      // the trailing comma adds no element
      {"AB,,", "CD1", false},
      {"AB, ,CD", "ZZ", true},    // a single blank trims to nothing and accepts everything
      {"\"AB\"", "AB1", true},    // quotes become blanks
      {"ab", "AB1", false},
      {"", "AB", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.accepted, ListAcceptsValue(c.list, c.value)) << c.list << " / " << c.value;
  EXPECT_FALSE(ListAcceptsValue(nullptr, "AB"));
}

TEST(EvaluateBoardChassisText, CombinesTheTestsByTheWordsPresent) {
  std::string calls;
  auto board = [&](bool answer) {
    // The answer is captured by value because the parameter is gone when the inner function runs;
    // calls is shared by reference so that both checks write one record in order.
    return [&calls, answer](const char* value) {
      calls += std::string("board(") + value + ")";
      return answer;
    };
  };
  auto chassis = [&](bool answer) {
    return [&calls, answer](const char* value) {
      calls += std::string("chassis(") + value + ")";
      return answer;
    };
  };
  // With both words present the board is asked first, and a refusal there skips the chassis. A
  // word without a quoted value behind it still triggers its check, with an empty value.
  const struct {
    const char* text;
    bool boardAnswer;
    bool chassisAnswer;
    bool result;
    const char* calls;
  } cases[] = {
      {"board=\"D1\" chassis=\"C1\"", true, true, true, "board(D1)chassis(C1)"},
      {"board=\"D1\" chassis=\"C1\"", false, true, false, "board(D1)"},
      {"board=\"D1\" chassis=\"C1\"", true, false, false, "board(D1)chassis(C1)"},
      {"board=\"D1\"", true, false, true, "board(D1)"},
      {"chassis=\"C1\"", false, true, true, "chassis(C1)"},
      {"chassis=\"C1\" board", true, true, true, "board()chassis(C1)"},  // the word alone counts
      {"nothing=\"x\"", true, true, false, ""},
      {"", true, true, false, ""},
  };
  for (const auto& c : cases) {
    // The record is shared by all cases and has to start empty.
    calls.clear();
    EXPECT_EQ(c.result, EvaluateBoardChassisText(c.text, board(c.boardAnswer), chassis(c.chassisAnswer))) << c.text;
    EXPECT_EQ(c.calls, calls) << c.text;
  }
}

TEST(TableLines, CommentsAndCells) {
  EXPECT_TRUE(IsTableComment("# D-Number | Chassis"));
  EXPECT_TRUE(IsTableComment("a # b"));
  EXPECT_TRUE(IsTableComment("# -+- not a ruler"));
  EXPECT_FALSE(IsTableComment("#-----+------"));  // a ruler that is also a comment is read
  EXPECT_FALSE(IsTableComment("D1234 | AB"));

  using Cells = std::vector<std::string>;
  // Runs of separators count as one, and those at the ends make no cells. The cells are not
  // trimmed here, so a line feed left at the end of the line becomes a cell of its own.
  EXPECT_EQ((Cells{"D1234", "AB"}), SplitTableCells("D1234||AB"));
  EXPECT_EQ((Cells{"a ", " b", "\n"}), SplitTableCells("|a | b|\n"));
  EXPECT_EQ((Cells{"\n"}), SplitTableCells("\n"));
  EXPECT_EQ(Cells{}, SplitTableCells("|||"));
  EXPECT_EQ(Cells{}, SplitTableCells(""));
}

// The size includes the terminating zero: 20 leaves 19 characters, and 6 cuts "yesblade-long" to
// "yesbl". Blanks go before the single quotes are stripped, and those inside the quotes stay.
TEST(TableLines, CellsAreTrimmedStrippedAndCutToTheirField) {
  EXPECT_EQ("CD 2", CleanSystemIdCell(" 'CD 2'     ", 20));
  EXPECT_EQ("AB", CleanSystemIdCell("'AB'C'", 20));
  EXPECT_EQ("", CleanSystemIdCell("     \n", 40));
  EXPECT_EQ("Model X", CleanSystemIdCell(" Model X  \t", 40));
  EXPECT_EQ(std::string(19, 'x'), CleanSystemIdCell(std::string(50, 'x'), 20));
  EXPECT_EQ("yesbl", CleanSystemIdCell("yesblade-long", 6));
}

// A size of 4 holds three characters and the zero. The byte at index 4 keeps its marker, so
// nothing was written beyond the given size although the array is larger.
TEST(CopyBounded, CutsToTheBufferAndTerminates) {
  char buffer[6];
  std::memset(buffer, '#', sizeof(buffer));
  CopyBounded(buffer, 4, "abcdef");
  EXPECT_STREQ("abc", buffer);
  EXPECT_EQ('#', buffer[4]);
  CopyBounded(buffer, sizeof(buffer), "ab");
  EXPECT_STREQ("ab", buffer);
}

}  // namespace
}  // namespace selvid
