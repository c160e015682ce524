/*
 * Checks how message box markup turns into plain text plus a list of bold ranges, and how a title
 * and a message are joined into such markup. A table of markup strings goes through ConvertMarkup
 * one by one, and both the text and the runs are compared. The heading tests chain the two steps:
 * ComposeHeading writes tags and ConvertMarkup consumes them, so both must agree on the doubled
 * opening bracket at the start.
 */
#include <gtest/gtest.h>

#include "stub/ui/MsgBoxMarkup.h"

namespace {

using kmsgbox::BoldRun;
using kmsgbox::ComposeHeading;
using kmsgbox::ConvertMarkup;
using kmsgbox::MarkedText;

struct MarkupCase {
  const char* name;
  std::string markup;
  std::string text;
  // Half-open offsets into the converted text, not into the markup: in "Press Yes to go on" the
  // word Yes takes 6 to 9.
  std::vector<BoldRun> runs;
};

const MarkupCase kMarkupCases[] = {
    {"EscapedNewLineBreaksTheLine", "one\\\\ntwo", "one\r\ntwo", {}},
    {"EscapedTabIsATab", "a\\\\tb", "a\tb", {}},
    {"EscapesAreCaseSensitive", "a\\\\Nb\\\\Tc", "a\\\\Nb\\\\Tc", {}},
    {"SingleBackslashIsNoEscape", "a\\nb", "a\\nb", {}},
    {"ParagraphTagInBothCases", "a<P>b<p>c", "a\r\nb\r\nc", {}},
    {"TabTagInBothCases", "a<T>b<t>c", "a\tb\tc", {}},
    {"BoldWordInASentence", "Press <B>Yes</B> to go on", "Press Yes to go on", {{6, 9}}},
    {"BoldTagsInAnyCase", "<b>one</B> and <B>two</b>", "one and two", {{0, 3}, {8, 11}}},
    {"ClosingTagWithoutOpening", "plain</b> text", "plain text", {}},
    {"OpeningTagWithoutClosing", "plain <b>text", "plain text", {}},
    {"StrayClosingTagBeforeAPair", "a</b>b <b>c</b>", "ab c", {{3, 4}}},
    {"StrayClosingTagBetweenPairs", "<b>a</b> x</b> <b>c</b>", "a x c", {{0, 1}, {4, 5}}},
    {"OpeningTagInsideARunIsDropped", "<b>a<b>b</b>c</b>", "abc", {{0, 2}}},
    {"RunOffsetsCountLineBreaks", "x<P><b>y</b>", "x\r\ny", {{3, 4}}},
    {"EmptyPairMakesNoRun", "a<b></b>b", "ab", {}},
    {"OtherTagsStayLiteral", "<DRIVE> <i>x</i>", "<DRIVE> <i>x</i>", {}},
    {"DoubleOpeningBracketOnlyAtTheStart", "x<<b>y</b>", "x<y", {{2, 3}}},
    {"EmptyText", "", "", {}},
};

class Markup : public testing::TestWithParam<MarkupCase> {};

TEST_P(Markup, ConvertsToTextAndBoldRuns) {
  const MarkedText converted = ConvertMarkup(GetParam().markup);
  EXPECT_EQ(GetParam().text, converted.text);
  EXPECT_EQ(GetParam().runs, converted.boldRuns);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(MsgBox, Markup, testing::ValuesIn(kMarkupCases),
                         [](const testing::TestParamInfo<MarkupCase>& param) { return std::string(param.param.name); });

// The composed markup begins with "<<b>", which at the very start counts as one opening tag. So no
// bracket is left and the run covers ERROR from 0 to 5.
TEST(MsgBoxHeading, DefaultTitleBecomesAnUpperCaseBoldHeading) {
  const MarkedText converted = ConvertMarkup(ComposeHeading("Error", "Disk full."));
  EXPECT_EQ("ERROR\r\n\r\nDisk full.\r\n", converted.text);
  EXPECT_EQ(std::vector<BoldRun>({{0, 5}}), converted.boldRuns);
}

TEST(MsgBoxHeading, TranslatedTitleKeepsItsLetters) {
  const MarkedText converted = ConvertMarkup(ComposeHeading("Fehler", "Platte voll."));
  EXPECT_EQ("Fehler\r\n\r\nPlatte voll.\r\n", converted.text);
  EXPECT_EQ(std::vector<BoldRun>({{0, 6}}), converted.boldRuns);
}

TEST(MsgBoxHeading, DefaultTitlesCompareCaseSensitively) {
  EXPECT_EQ("<<b>ATTENTION</b><P><P>t<P>", ComposeHeading("Attention", "t"));
  EXPECT_EQ("<<b>confirm</b><P><P>t<P>", ComposeHeading("confirm", "t"));
}

}  // namespace
