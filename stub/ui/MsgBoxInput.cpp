/*
 * Translates typed characters and key codes into an InputAction that the caller carries out;
 * nothing is kept between calls. The two entry points read captions differently: OnSystemCharacter
 * looks at the second character whatever the first one is, while OnKeyDown goes through
 * AccessLetter, which searches for the "&".
 */
#include "stub/ui/MsgBoxInput.h"

namespace kmsgbox {

namespace {

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The character behind the first "&", or the first character without one.
char AccessLetter(const std::string& caption) {
  const std::size_t amp = caption.find('&');
  if (amp == std::string::npos) return caption.empty() ? '\0' : caption[0];
  // A caption that ends in its "&" gives NUL, which equals no letter key.
  return amp + 1 < caption.size() ? caption[amp + 1] : '\0';
}

InputAction MoveFocus(int from, int step, int count) {
  if (count == 0) return InputAction{};
  // With no button focused, from is -1: a step forward lands on 0, a step back gives -2 and wraps
  // to the last button.
  int to = from + step;
  if (to < 0) to = count - 1;
  if (to >= count) to = 0;
  return InputAction{InputAction::kFocus, to};
}

InputAction SelectByLetter(char letter, const std::vector<std::string>& captions) {
  InputAction action;
  for (std::size_t i = 0; i < captions.size(); ++i) {
    // There is no early exit, so a later match overwrites an earlier one. The letter must arrive
    // in upper case, as the codes from A to Z do.
    if (UpperAscii(AccessLetter(captions[i])) == letter)
      action = InputAction{InputAction::kSelect, static_cast<int>(i)};
  }
  return action;
}

}  // namespace

InputAction OnSystemCharacter(char typed, const std::vector<std::string>& captions) {
  InputAction action;
  // Walking from right to left lets the leftmost match be written last.
  for (std::size_t i = captions.size(); i-- > 0;) {
    const std::string& caption = captions[i];
    if (caption.size() >= 2 && (caption[1] == typed || caption[1] == UpperAscii(typed)))
      action = InputAction{InputAction::kSelect, static_cast<int>(i)};
  }
  return action;
}

InputAction OnKeyDown(int virtualKey, int focusedButton, const std::vector<std::string>& captions) {
  const int count = static_cast<int>(captions.size());
  switch (virtualKey) {
    case kKeyLeft:
    case kKeyUp:
      return MoveFocus(focusedButton, -1, count);
    case kKeyTab:
    case kKeyRight:
    case kKeyDown:
      return MoveFocus(focusedButton, +1, count);
    case kKeyReturn:
      // The range check turns Enter without a focused button into no action.
      return focusedButton >= 0 && focusedButton < count ? InputAction{InputAction::kSelect, focusedButton}
                                                         : InputAction{};
    case kKeyEscape:
      return InputAction{InputAction::kClose, -1};
    default:
      break;
  }
  // Only the letter keys themselves: numeric-pad and function keys have codes that read
  // as lower-case letters and must not choose a button.
  if (virtualKey >= 'A' && virtualKey <= 'Z') return SelectByLetter(static_cast<char>(virtualKey), captions);
  return InputAction{};
}

}  // namespace kmsgbox
