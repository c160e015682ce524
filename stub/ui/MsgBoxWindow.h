#pragma once
// The box window itself: built from a request, run modally, destroyed before it returns.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

namespace kmsgbox {

extern const char kBoxClassName[];

struct BoxRequest {
  std::string text;  // markup, heading already composed
  std::string title;
  std::string captions;
  std::uint32_t flags = 0;  // effective flags: mode and charset already applied
  std::uint32_t timeoutMs = 0;
  std::string faceName;
  int pointSize = 8;
  int fontCharset = 1;
  int textCharset = 1;  // of the text, title and captions
  HWND owner = nullptr;
  bool richEditAvailable = false;
};

struct BoxOutcome {
  int result = 0;
  bool quitSeen = false;  // the loop met WM_QUIT, which the caller must post again
  int quitCode = 0;
};

// Shows the box and runs its modal loop until it is destroyed. beforeClose runs when the
// box starts to close, while it still exists, to hand the activation back.
BoxOutcome RunBox(const BoxRequest& request, const std::function<void()>& beforeClose);

}  // namespace kmsgbox
