/*
 * Computes the box's buttons and geometry from plain numbers, leaving font and control
 * measurements to callbacks. MeasureText gives the size from which FittedTextControlSize derives
 * the control, and that control size is what BoxSize and TextControlRect take. BoxSize works on
 * the outer window, whereas TextControlRect and ButtonRects expect the client area. The pixel
 * constants are shared between these steps, so changing a band or an inset affects several of
 * them.
 */
#include "stub/ui/MsgBoxLayout.h"

#include <algorithm>

#include "stub/util/Utils.h"

namespace kmsgbox {

const char kBuiltInCaptions[] = "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|";
const char kDeveloperEntryQuestion[] = "Do you want to store the new Entry in";

namespace {

// Positions in kBuiltInCaptions, and so in any caption list that replaces it. They differ from the
// result codes: OK is caption 0 but result 1.
constexpr int kCaptionOk = 0, kCaptionCancel = 1, kCaptionYes = 2, kCaptionNo = 3, kCaptionAbort = 4, kCaptionRetry = 5,
              kCaptionIgnore = 6;

constexpr int kLineMargin = 10;  // added to every measured line, and to the control
constexpr int kFittingTrials = 21;
constexpr int kFittingStep = 10;
constexpr int kMinimumBoxWidth = 360;
constexpr int kButtonBandHeight = 36;
constexpr int kDeveloperShift = 150;
constexpr int kButtonWidth = 70;
constexpr int kButtonHeight = 23;
constexpr int kRightmostButtonInset = 80;
constexpr int kButtonBottomInset = 29;
constexpr int kTextBottomInset = 39;

}  // namespace

std::vector<ButtonSpec> ButtonsOf(std::uint32_t flags) {
  switch (flags & kButtonSetMask) {
    case 0:
      return {{kCaptionOk, kOk}};
    case 1:
      return {{kCaptionOk, kOk}, {kCaptionCancel, kCancel}};
    case 2:
      return {{kCaptionAbort, kAbort}, {kCaptionRetry, kRetry}, {kCaptionIgnore, kIgnore}};
    case 3:
      return {{kCaptionYes, kYes}, {kCaptionNo, kNo}, {kCaptionCancel, kCancel}};
    case 4:
      return {{kCaptionYes, kYes}, {kCaptionNo, kNo}};
    case 5:
      return {{kCaptionRetry, kRetry}, {kCaptionCancel, kCancel}};
    default:
      return {};
  }
}

int DefaultButtonIndex(std::uint32_t flags, int buttonCount) {
  if (buttonCount <= 0) return 0;
  // The button number sits in bits 8 to 11: 0x100 means index 1. With two buttons, 0x200 gives 2 %
  // 2 = 0, the first one. The check above keeps the modulo from dividing by zero.
  return static_cast<int>((flags & kDefaultButtonMask) >> 8) % buttonCount;
}

std::uint32_t EffectiveFlags(std::uintptr_t modeOrOwner, int charset, std::uint32_t flags) {
  // Bits are only added, so whatever the caller set stays in force.
  if (modeOrOwner == 2) flags |= kCloseGreyed;
  if (charset == kHebrewCharset || charset == kArabicCharset) flags |= kRightAligned | kRightToLeft;
  return flags;
}

int SystemIconOf(std::uint32_t flags) {
  switch (flags & kIconMask) {
    case 0x10:
      return 32513;  // IDI_HAND
    case 0x20:
      return 32514;  // IDI_QUESTION
    case 0x30:
      return 32515;  // IDI_EXCLAMATION
    case 0x40:
      return 32516;  // IDI_ASTERISK
    default:
      return 0;
  }
}

int LineHeight(int tmHeight, int tmExternalLeading, const std::string& faceName) {
  // This face reports one pixel less than its glyphs need.
  const int extra = SameTextTrim(faceName, "MS PGothic") ? 1 : 0;
  return tmHeight + tmExternalLeading + extra;
}

Size MeasureText(const std::string& text, int lineHeight, const LineWidthFn& lineWidth) {
  const std::string measured = text.empty() ? std::string(" ") : text;
  Size size;
  std::size_t start = 0;
  while (start < measured.size()) {
    std::size_t end = measured.find("\r\n", start);
    if (end == std::string::npos) end = measured.size();
    // A line counts when it has text or when text follows it: a final CR LF adds nothing.
    const std::size_t next = end + 2;
    // "a", CR LF, CR LF, "b" counts three lines, the empty middle one included. A text that is
    // just one CR LF counts none and measures 0 by 0.
    if (end > start || next < measured.size()) {
      const int cx = lineWidth(measured.substr(start, end - start));
      size.cx = std::max(size.cx, cx + kLineMargin);
      // Estimates the wrapped rows from the width without margin: 1300 pixels give 1300 / 600 + 1
      // = 3 rows, and exactly 600 already gives 2.
      size.cy += (cx / kWrapWidth + 1) * lineHeight;
    }
    start = next;
  }
  // The cap comes after the loop because the row count needs the uncapped widths.
  size.cx = std::min(size.cx, kWrapWidth);
  return size;
}

Size TextControlSizeFor(Size measuredText) { return Size{measuredText.cx + kLineMargin, measuredText.cy}; }

Size FitBoldText(Size measuredText, const RequestedSizeFn& requestedAt) {
  int widest = measuredText.cx;
  for (int i = 0; i < kFittingTrials; ++i) {
    // The first trial is the measured width itself and the last adds 200, so a text of 300 pixels
    // is tried from 300 to 500. The height stays fixed.
    const Size trial{measuredText.cx + kFittingStep * i, measuredText.cy};
    const Size requested = requestedAt(trial);
    if (requested.cy <= measuredText.cy) return trial;
    widest = std::max(widest, requested.cx);
  }
  const Size last{widest + kLineMargin, measuredText.cy};
  // The call is made for its effect: it gives the control the size returned here, where otherwise
  // it would keep that of the last trial.
  requestedAt(last);
  return last;
}

Size FittedTextControlSize(Size measuredText, bool hasBoldRuns, const RequestedSizeFn& requestedAt) {
  // Plain text never reaches requestedAt, so the control is not resized from here in that case.
  return hasBoldRuns ? FitBoldText(measuredText, requestedAt) : TextControlSizeFor(measuredText);
}

// Small texts get wider margins. A 210 by 16 control with frames of 4 and a caption of 19 gives a
// width of 210 + 54 + 64 + 8 = 336, raised to 360, and a height of 16 + 36 + 90 + 8 + 19 = 169.
Size BoxSize(Size textControl, const FrameMetrics& frame) {
  const int horizontalMargin = textControl.cx < 200 ? 64 : 32;
  const int verticalMargin = textControl.cy < 39 ? 45 : 32;
  const int width = textControl.cx + kStripWidth + 2 * horizontalMargin + 2 * frame.cxFrame;
  const int height = textControl.cy + kButtonBandHeight + 2 * verticalMargin + 2 * frame.cyFrame + frame.cyCaption;
  return Size{std::max(kMinimumBoxWidth, width), height};
}

Point CenterIn(const Rect& workArea, Size box) {
  // A box larger than the work area gets a negative offset and sticks out on both sides.
  return Point{workArea.left + (workArea.Width() - box.cx) / 2, workArea.top + (workArea.Height() - box.cy) / 2};
}

Point DeveloperOffset(Point centred, bool developerMode, const std::string& text) {
  if (!developerMode || text.find(kDeveloperEntryQuestion) == std::string::npos) return centred;
  return Point{centred.x + kDeveloperShift, centred.y + kDeveloperShift};
}

Rect TextControlRect(Size client, Size textControl) {
  const int x = (client.cx - kStripWidth - textControl.cx) / 2 + kStripWidth;
  const int y = (client.cy - kButtonBandHeight - textControl.cy) / 2;
  // The bottom follows the client area, not the control's height. In a 400 by 200 client, a 210 by
  // 16 control starts at 122, 74 and reaches down to 161.
  return Rect{x, y, x + textControl.cx, client.cy - kTextBottomInset};
}

std::vector<Rect> ButtonRects(Size client, int buttonCount) {
  std::vector<Rect> rects;
  const int top = client.cy - kButtonBottomInset;
  for (int i = 0; i < buttonCount; ++i) {
    // Counts back from the right edge: two buttons in a client 360 wide start at 210 and 280. The
    // step equals the button width, so neighbours touch, and 10 pixels stay free on the right.
    const int left = client.cx - kRightmostButtonInset - kButtonWidth * (buttonCount - 1 - i);
    rects.push_back(Rect{left, top, left + kButtonWidth, top + kButtonHeight});
  }
  return rects;
}

}  // namespace kmsgbox
