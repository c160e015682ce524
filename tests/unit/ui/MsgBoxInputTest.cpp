/*
 * Checks which action the message box takes for a key press, without opening a window. OnKeyDown
 * handles focus keys, Enter, Escape and plain letters, and OnSystemCharacter handles characters
 * typed with Alt. Both get the captions and return an InputAction, but they differ in how they
 * find the access letter and in which button wins when several match.
 */
#include <gtest/gtest.h>

#include "stub/ui/MsgBoxInput.h"

namespace {

using kmsgbox::InputAction;
using kmsgbox::OnKeyDown;
using kmsgbox::OnSystemCharacter;

const std::vector<std::string> kYesNoCancel = {"&Yes", "&No", "&Cancel"};

InputAction Select(int button) { return InputAction{InputAction::kSelect, button}; }
InputAction Focus(int button) { return InputAction{InputAction::kFocus, button}; }
const InputAction kNothing{};

struct KeyCase {
  const char* name;
  int key;
  // The index of the focused button, or -1 when none has the focus.
  int focused;
  std::vector<std::string> captions;
  InputAction expected;
};

// Moving back without focus must be a case of its own: plain wrapping would give (-1 - 1 + 3) % 3
// = 1, but the last button, 2, is expected. Key code 0x61 equals the character code of a small a
// and 0x70 that of p, so upper-casing the key code would wrongly choose &Abort or &Print.
const KeyCase kKeyCases[] = {
    {"TabMovesRight", 0x09, 0, kYesNoCancel, Focus(1)},
    {"TabWrapsAround", 0x09, 2, kYesNoCancel, Focus(0)},
    {"RightAndDownMoveRight", 0x27, 1, kYesNoCancel, Focus(2)},
    {"DownWraps", 0x28, 2, kYesNoCancel, Focus(0)},
    {"LeftMovesLeft", 0x25, 2, kYesNoCancel, Focus(1)},
    {"UpWrapsToTheLast", 0x26, 0, kYesNoCancel, Focus(2)},
    {"NextWithoutFocusStartsAtMinusOne", 0x09, -1, kYesNoCancel, Focus(0)},
    {"PreviousWithoutFocusWrapsToTheLast", 0x25, -1, kYesNoCancel, Focus(2)},
    {"ArrowsWithoutButtonsDoNothing", 0x09, -1, {}, kNothing},
    {"EnterChoosesTheFocusedButton", 0x0D, 1, kYesNoCancel, Select(1)},
    {"EnterWithoutFocusDoesNothing", 0x0D, -1, kYesNoCancel, kNothing},
    {"EscapeCloses", 0x1B, 0, kYesNoCancel, InputAction{InputAction::kClose, -1}},
    {"LetterChoosesByAccessLetter", 'N', 0, kYesNoCancel, Select(1)},
    {"LetterWithoutAmpersandUsesTheFirstCharacter", 'C', -1, {"OK", "Cancel"}, Select(1)},
    {"AccessLetterBehindTheFirstAmpersand", 'B', -1, {"&OK", "Ab&brechen"}, Select(1)},
    {"AccessLetterIsUpperCased", 'J', -1, {"&ja", "&nein"}, Select(0)},
    {"RightmostOfSeveralWins", 'J', -1, {"&Ja", "&Jein", "&Cancel"}, Select(1)},
    {"UnknownLetterDoesNothing", 'Q', 0, kYesNoCancel, kNothing},
    {"NumericPadOneIsNoLetterA", 0x61, -1, {"&Abort", "&Retry", "&Ignore"}, kNothing},
    {"FunctionKeyIsNoLetter", 0x70, -1, {"&Print"}, kNothing},
    {"EmptyCaptionMatchesNothing", 'Y', -1, {"", "&No"}, kNothing},
};

class KeyDown : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyDown, DecidesTheAction) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(c.expected, OnKeyDown(c.key, c.focused, c.captions));
}

// GoogleTest needs these names to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(MsgBox, KeyDown, testing::ValuesIn(kKeyCases),
                         [](const testing::TestParamInfo<KeyCase>& param) { return std::string(param.param.name); });

TEST(MsgBoxAltKey, SecondCharacterOfTheCaptionIsTheAccessKey) {
  EXPECT_EQ(Select(0), OnSystemCharacter('y', kYesNoCancel));
  EXPECT_EQ(Select(1), OnSystemCharacter('N', kYesNoCancel));
  EXPECT_EQ(Select(2), OnSystemCharacter('c', kYesNoCancel));
  EXPECT_EQ(kNothing, OnSystemCharacter('x', kYesNoCancel));
}

// The reverse of OnKeyDown, where the rightmost match wins, so the two searches cannot simply be
// merged.
TEST(MsgBoxAltKey, LeftmostOfSeveralWins) { EXPECT_EQ(Select(0), OnSystemCharacter('j', {"&Ja", "&Jein"})); }

TEST(MsgBoxAltKey, TypedUpperCaseDoesNotMatchALowerCaseCaption) {
  // A small letter finds a caption letter of either case, a capital only a capital one.
  EXPECT_EQ(Select(0), OnSystemCharacter('j', {"&ja"}));
  EXPECT_EQ(kNothing, OnSystemCharacter('J', {"&ja"}));
}

TEST(MsgBoxAltKey, CaptionsShorterThanTwoCharactersNeverMatch) {
  // A lone ampersand has the string's terminator at index 1, so without a length check the
  // character 0 would match it.
  EXPECT_EQ(kNothing, OnSystemCharacter('\0', {"", "&"}));
  EXPECT_EQ(kNothing, OnSystemCharacter('Y', {"Y"}));
}

}  // namespace
