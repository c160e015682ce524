/*
 * Checks the arithmetic that sizes and places the message box, and the decoding of its flags,
 * without creating a window. Text is measured through a callback, the text control's size follows
 * from that measure, and the box size follows from the control. Bold text takes a detour: the
 * control is tried at growing widths until its content fits. FakeControl plays that control and
 * records each size it is given, so tests can check the number and order of the trials.
 */
#include <gtest/gtest.h>

#include <map>

#include "stub/ui/MsgBoxLayout.h"
#include "stub/util/KSUB.h"

namespace {

using namespace kmsgbox;

// Every character is 10 pixels wide, so a line's width is plain to see in the cases.
int TenPixelsPerCharacter(const std::string& line) { return static_cast<int>(line.size()) * 10; }

struct MeasureCase {
  const char* name;
  std::string text;
  Size expected;  // with a line height of 13
};

// The width is the widest line plus 10, at most 600. A line takes its width / 600 + 1 rows in
// whole numbers: 600 pixels give 2 rows and 1300 give 3. In the last row 650 pixels take 2 rows
// and abc one, so the height is 3 * 13 = 39.
const MeasureCase kMeasureCases[] = {
    {"OneShortLine", "abcde", {60, 13}},
    {"FinalLineBreakAddsNothing", "abcde\r\n", {60, 13}},
    {"EmptyLineInTheMiddleCounts", "ab\r\n\r\nabcd", {50, 39}},
    {"WidestLineWins", "abc\r\nabcdefghij\r\na", {110, 39}},
    {"EmptyTextIsOneBlank", "", {20, 13}},
    {"LineOfExactly600PixelsTakesTwoLines", std::string(60, 'x'), {600, 26}},
    {"LineOf1300PixelsIs600WideAndThreeLinesHigh", std::string(130, 'x'), {600, 39}},
    {"WrappedAndShortLines", std::string(65, 'x') + "\r\nabc", {600, 39}},
};

class Measure : public testing::TestWithParam<MeasureCase> {};

TEST_P(Measure, GivesWidthAndHeight) {
  EXPECT_EQ(GetParam().expected, MeasureText(GetParam().text, 13, TenPixelsPerCharacter));
}

INSTANTIATE_TEST_SUITE_P(MsgBox, Measure, testing::ValuesIn(kMeasureCases),
                         [](const testing::TestParamInfo<MeasureCase>& param) {
                           return std::string(param.param.name);
                         });

TEST(MsgBoxMeasure, TextControlIsTenPixelsWiderThanTheText) {
  const Size measured = MeasureText(std::string(130, 'x'), 13, TenPixelsPerCharacter);
  EXPECT_EQ((Size{610, 39}), TextControlSizeFor(measured));
}

TEST(MsgBoxMeasure, MsPGothicGetsOneMorePixelPerLine) {
  // 13 and 2 add up to 15, and only MS PGothic adds one more. The font name is compared without
  // regard to case or outer blanks.
  EXPECT_EQ(15, LineHeight(13, 2, "Tahoma"));
  EXPECT_EQ(16, LineHeight(13, 2, "MS PGothic"));
  EXPECT_EQ(16, LineHeight(13, 2, "  ms pgothic "));
  EXPECT_EQ(15, LineHeight(13, 2, "MS Gothic"));
}

// A fake text control whose content needs `needed` pixels of width: narrower controls
// request a taller content and report the width they would like.
struct FakeControl {
  int needed = 0;
  int height = 0;
  int wantsWidth = 0;
  std::vector<Size> sizes;
  Size operator()(Size control) {
    sizes.push_back(control);
    // The doubled height is what tells the caller that the control is too narrow.
    return control.cx >= needed ? Size{control.cx, height} : Size{wantsWidth, height * 2};
  }
};

TEST(MsgBoxFitBold, KeepsTheMeasuredSizeWhenTheTextFits) {
  FakeControl control{300, 39, 0, {}};
  // Passed by reference so that the sizes are recorded in this object and not in a copy.
  EXPECT_EQ((Size{300, 39}), FitBoldText(Size{300, 39}, std::ref(control)));
  EXPECT_EQ(1u, control.sizes.size());
}

TEST(MsgBoxFitBold, WidensInStepsOfTenUntilTheHeightFits) {
  FakeControl control{335, 39, 330, {}};
  EXPECT_EQ((Size{340, 39}), FitBoldText(Size{300, 39}, std::ref(control)));
  // The trial that fits is also the last call; the size is not set a second time.
  EXPECT_EQ((std::vector<Size>{{300, 39}, {310, 39}, {320, 39}, {330, 39}, {340, 39}}), control.sizes);
}

TEST(MsgBoxFitBold, AfterTwentyOneTrialsTakesTheWidestRequestPlusTen) {
  // The trials run from 300 to 500 in steps of 10, which makes 21. None fits, so the width becomes
  // 700 + 10 and is set by one more call, keeping the measured height of 39.
  FakeControl control{1000, 39, 700, {}};
  EXPECT_EQ((Size{710, 39}), FitBoldText(Size{300, 39}, std::ref(control)));
  ASSERT_EQ(22u, control.sizes.size());  // 21 trials and the final size
  EXPECT_EQ((Size{500, 39}), control.sizes[20]);
  EXPECT_EQ((Size{710, 39}), control.sizes[21]);
}

TEST(MsgBoxFitBold, WidestRequestStartsFromTheMeasuredWidth) {
  // The control asks for only 5 pixels, less than the measured 300, so 300 stays the widest and
  // the result is 300 + 10.
  FakeControl control{1000, 39, 5, {}};
  EXPECT_EQ((Size{310, 39}), FitBoldText(Size{300, 39}, std::ref(control)));
}

// The control of a text measured 300 wide: 310 without bold runs; with bold runs the trials
// start at the measured 300, not at the control's 310.
TEST(MsgBoxFitBold, TheTrialsOfABoldTextStartAtTheMeasuredWidth) {
  struct Case {
    bool bold;
    int needed;
    Size expected;
    std::size_t trials;
  };
  // Without bold runs the control is never called. A need of 305 fails at 300 and fits at 310,
  // which makes two trials.
  const Case cases[] = {{false, 0, {310, 39}, 0}, {true, 300, {300, 39}, 1}, {true, 305, {310, 39}, 2},
                        {true, 315, {320, 39}, 3}};
  for (const Case& c : cases) {
    FakeControl control{c.needed, 39, c.needed, {}};
    EXPECT_EQ(c.expected, FittedTextControlSize(Size{300, 39}, c.bold, std::ref(control))) << c.needed;
    EXPECT_EQ(c.trials, control.sizes.size()) << c.needed;
    // The row without bold runs records no sizes, and front() on an empty vector is undefined.
    if (!control.sizes.empty()) {
      EXPECT_EQ((Size{300, 39}), control.sizes.front());
    }
  }
}

struct GeometryCase {
  const char* name;
  Size textControl;
  Size box;  // frame 4 x 4, caption 18
};

// Width is text + 54 + margins + two frames of 4, and height is text + 36 + margins + two frames +
// the caption. Side margins are 64 each below a text width of 200 and 32 from there on; upper and
// lower ones are 45 below a height of 39, else 32. A width of 199 gives 389, but 200 gives only
// 326, which is raised to 360.
const GeometryCase kGeometryCases[] = {
    {"WideAndTallTextHas32PixelMargins", {300, 60}, {300 + 54 + 64 + 8, 60 + 36 + 64 + 8 + 18}},
    {"HeightOf39Has32PixelVerticalMargins", {250, 39}, {250 + 54 + 64 + 8, 39 + 36 + 64 + 8 + 18}},
    {"Exactly200PixelsHas32PixelMargins", {200, 39}, {360, 39 + 36 + 64 + 8 + 18}},
    {"ShortTextHas45PixelVerticalMargins", {400, 38}, {400 + 54 + 64 + 8, 38 + 36 + 90 + 8 + 18}},
    {"NeverNarrowerThan360", {100, 13}, {360, 13 + 36 + 90 + 8 + 18}},
    {"JustUnder200Uses64", {199, 13}, {199 + 54 + 128 + 8, 13 + 36 + 90 + 8 + 18}},
    {"WidestText", {610, 39}, {610 + 54 + 64 + 8, 39 + 36 + 64 + 8 + 18}},
};

class Geometry : public testing::TestWithParam<GeometryCase> {};

TEST_P(Geometry, BoxSizeFollowsTheTextControl) {
  EXPECT_EQ(GetParam().box, BoxSize(GetParam().textControl, FrameMetrics{4, 4, 18}));
}

INSTANTIATE_TEST_SUITE_P(MsgBox, Geometry, testing::ValuesIn(kGeometryCases),
                         [](const testing::TestParamInfo<GeometryCase>& param) {
                           return std::string(param.param.name);
                         });

TEST(MsgBoxPlacement, CentredInTheWorkAreaRoundingTowardZero) {
  EXPECT_EQ((Point{460, 412}), CenterIn(Rect{0, 0, 1280, 1024}, Size{360, 200}));
  // The work area need not start at 0: (101 - 80) / 2 = 10 is added to 100, and 25 / 2 = 12 to 50.
  EXPECT_EQ((Point{110, 62}), CenterIn(Rect{100, 50, 201, 75}, Size{80, 0}));
  // A box larger than the work area: (100 - 101) / 2 is 0, not -1.
  EXPECT_EQ((Point{0, 0}), CenterIn(Rect{0, 0, 100, 100}, Size{101, 101}));
  EXPECT_EQ((Point{-1, 0}), CenterIn(Rect{0, 0, 100, 100}, Size{103, 100}));
}

TEST(MsgBoxPlacement, DeveloperQuestionMovesAsideOnlyInDeveloperMode) {
  const std::string question = "x<P>Do you want to store the new Entry in the list?";
  // Both coordinates move by 150, and only when the text holds the whole question about the new
  // entry.
  EXPECT_EQ((Point{160, 170}), DeveloperOffset(Point{10, 20}, true, question));
  EXPECT_EQ((Point{10, 20}), DeveloperOffset(Point{10, 20}, false, question));
  EXPECT_EQ((Point{10, 20}), DeveloperOffset(Point{10, 20}, true, "Do you want to store it?"));
}

TEST(MsgBoxPlacement, TextControlSitsBesideTheStripAboveTheButtons) {
  // The control is centred in what the 54-pixel strip leaves: 54 + (400 - 54 - 200) / 2 = 127, and
  // from the top (150 - 36 - 40) / 2 = 37. Its bottom is not top plus text height but the client
  // height less 39, here 111.
  EXPECT_EQ((Rect{127, 37, 327, 111}), TextControlRect(Size{400, 150}, Size{200, 40}));
  EXPECT_EQ((Rect{54 + 32, 32, 54 + 32 + 610, 32 + 39 + 32 + 36 - 39}),
            TextControlRect(Size{54 + 64 + 610, 39 + 64 + 36}, Size{610, 39}));
}

TEST(MsgBoxPlacement, ButtonsStandSideBySideFromTheRight) {
  // Each button is 70 by 23 and the last ends 10 pixels before the right edge, so three start at
  // 390 - 3 * 70 = 180.
  const std::vector<Rect> three = ButtonRects(Size{400, 150}, 3);
  ASSERT_EQ(3u, three.size());
  EXPECT_EQ((Rect{180, 121, 250, 144}), three[0]);
  EXPECT_EQ((Rect{250, 121, 320, 144}), three[1]);
  EXPECT_EQ((Rect{320, 121, 390, 144}), three[2]);
  EXPECT_TRUE(ButtonRects(Size{400, 150}, 0).empty());
}

TEST(MsgBoxButtons, EachSetHasItsCaptionsAndResults) {
  // Each pair is an index into the built-in captions and the result returned for that button; {4,
  // 3} is &Abort with result 3.
  const std::map<std::uint32_t, std::vector<std::pair<int, int>>> sets = {
      {0, {{0, 1}}},         {1, {{0, 1}, {1, 2}}}, {2, {{4, 3}, {5, 4}, {6, 5}}}, {3, {{2, 6}, {3, 7}, {1, 2}}},
      {4, {{2, 6}, {3, 7}}}, {5, {{5, 4}, {1, 2}}},
  };
  for (std::uint32_t set = 0; set < 16; ++set) {
    std::vector<std::pair<int, int>> got;
    // The extra bits 0x120 lie outside the low four, so they must not change the set. Sets 6 to 15
    // have no entry in the map and must give no buttons.
    for (const ButtonSpec& spec : ButtonsOf(set | 0x120)) got.emplace_back(spec.captionIndex, spec.result);
    const auto known = sets.find(set);
    const std::vector<std::pair<int, int>> expected = known == sets.end() ? decltype(got)() : known->second;
    EXPECT_EQ(expected, got) << "set " << set;
  }
}

TEST(MsgBoxButtons, DefaultIndexIsTakenModuloTheButtonCount) {
  EXPECT_EQ(0, DefaultButtonIndex(0x100, 1));
  EXPECT_EQ(1, DefaultButtonIndex(0x100, 2));
  EXPECT_EQ(0, DefaultButtonIndex(0x200, 2));
  EXPECT_EQ(2, DefaultButtonIndex(0x200, 3));
  // 0xF00 holds the index 15, and 15 % 3 = 0. A count of 0 needs its own answer, since a remainder
  // by zero is undefined.
  EXPECT_EQ(0, DefaultButtonIndex(0xF00, 3));
  EXPECT_EQ(0, DefaultButtonIndex(0x100, 0));
}

TEST(MsgBoxFlags, ModeTwoGreysCloseAndRightToLeftCharsetsReadRightToLeft) {
  const std::uint32_t rtl = kRightAligned | kRightToLeft;
  EXPECT_EQ(0x24u, EffectiveFlags(0, 0, 0x24));
  EXPECT_EQ(0x24u, EffectiveFlags(1, 1, 0x24));
  // Only the exact value 2 greys the close button. The charset is judged apart from the mode: 177
  // and 178 each add both reading flags to the ones passed in.
  EXPECT_EQ(0x24u | kCloseGreyed, EffectiveFlags(2, 0, 0x24));
  EXPECT_EQ(0x24u, EffectiveFlags(0x12345, 0, 0x24));  // an owner handle is no mode
  EXPECT_EQ(0x24u | rtl, EffectiveFlags(0, 177, 0x24));
  EXPECT_EQ(0x24u | rtl, EffectiveFlags(1, 178, 0x24));
  EXPECT_EQ(0x24u, EffectiveFlags(0, 161, 0x24));
}

TEST(MsgBoxFlags, IconComesFromTheIconBits) {
  EXPECT_EQ(32513, SystemIconOf(0x10));
  // Only the bits 0xF0 count, so the button set 4 in 0x24 is ignored. Values above 0x40 have no
  // icon and give 0.
  EXPECT_EQ(32514, SystemIconOf(0x24));
  EXPECT_EQ(32515, SystemIconOf(0x30));
  EXPECT_EQ(32516, SystemIconOf(0x40));
  EXPECT_EQ(0, SystemIconOf(0x00));
  EXPECT_EQ(0, SystemIconOf(0x50));
  EXPECT_EQ(0, SystemIconOf(0xF0));
}

// ButtonsOf refers to these captions by index, so a changed order would put wrong texts on the
// buttons while their results stayed the same.
TEST(MsgBoxCaptions, BuiltInListHasTheSevenCaptionsInTheirFixedOrder) {
  EXPECT_EQ(std::vector<std::string>({"&OK", "&Cancel", "&Yes", "&No", "&Abort", "&Retry", "&Ignore"}),
            SUB::Items(kBuiltInCaptions));
}

}  // namespace
