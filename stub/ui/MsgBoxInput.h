#pragma once
// What a key press means to the message box, decided from the button captions alone.
#include <string>
#include <vector>

namespace kmsgbox {

// Virtual-key codes the box reacts to.
constexpr int kKeyTab = 0x09;
constexpr int kKeyReturn = 0x0D;
constexpr int kKeyEscape = 0x1B;
constexpr int kKeyLeft = 0x25;
constexpr int kKeyUp = 0x26;
constexpr int kKeyRight = 0x27;
constexpr int kKeyDown = 0x28;

struct InputAction {
  enum Kind { kNone, kSelect, kFocus, kClose };
  Kind kind = kNone;
  int button = -1;  // for kSelect and kFocus: index, left to right
  bool operator==(const InputAction& other) const { return kind == other.kind && button == other.button; }
};

// Alt+letter (WM_SYSCHAR): the second character of a caption ("&Yes") is its access key;
// when several buttons match, the leftmost wins.
InputAction OnSystemCharacter(char typed, const std::vector<std::string>& captions);

// A key press (WM_KEYDOWN) with focusedButton the index of the focused button or -1.
// Arrows and Tab move the focus with wrap-around, Enter chooses the focused button,
// a letter key chooses the button whose access letter it is (the rightmost when several
// match), Escape closes without a button.
InputAction OnKeyDown(int virtualKey, int focusedButton, const std::vector<std::string>& captions);

}  // namespace kmsgbox
