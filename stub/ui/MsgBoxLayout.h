#pragma once
// The message box's arithmetic: which buttons a flags word asks for, how large the text
// is, and where the box, the text control and the buttons go. No window is touched here.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kmsgbox {

// Flag bits with an effect (the values of the Windows MessageBox flags).
constexpr std::uint32_t kButtonSetMask = 0x0F;
constexpr std::uint32_t kIconMask = 0xF0;
constexpr std::uint32_t kDefaultButtonMask = 0xF00;
constexpr std::uint32_t kRightAligned = 0x80000;  // MB_RIGHT
constexpr std::uint32_t kRightToLeft = 0x100000;  // MB_RTLREADING
constexpr std::uint32_t kCloseGreyed = 0x10000000;

constexpr int kHebrewCharset = 177;
constexpr int kArabicCharset = 178;

// Result codes (IDOK ... IDNO); 0 when the box was closed without a button.
enum Result : int { kNoButton = 0, kOk = 1, kCancel = 2, kAbort = 3, kRetry = 4, kIgnore = 5, kYes = 6, kNo = 7 };

// Caption list order: OK, Cancel, Yes, No, Abort, Retry, Ignore.
extern const char kBuiltInCaptions[];

struct ButtonSpec {
  int captionIndex = 0;
  int result = 0;
};

// The buttons of the flags' set, left to right; none for a set outside 0-5.
std::vector<ButtonSpec> ButtonsOf(std::uint32_t flags);

// The flags' default button index, reduced modulo the number of buttons (0 without buttons).
int DefaultButtonIndex(std::uint32_t flags, int buttonCount);

// Mode 2 greys the Close command; the Hebrew and Arabic character sets read right to left.
std::uint32_t EffectiveFlags(std::uintptr_t modeOrOwner, int charset, std::uint32_t flags);

// Resource number of the system icon the flags ask for, or 0 for the program's own icon.
int SystemIconOf(std::uint32_t flags);

struct Size {
  int cx = 0;
  int cy = 0;
  bool operator==(const Size& other) const { return cx == other.cx && cy == other.cy; }
};

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point& other) const { return x == other.x && y == other.y; }
};

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const Rect& other) const {
    return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
  }
};

// Text is wrapped at this width.
constexpr int kWrapWidth = 600;

// tmHeight + tmExternalLeading, plus the one pixel that "MS PGothic" needs.
int LineHeight(int tmHeight, int tmExternalLeading, const std::string& faceName);

// Width and height of the text (lines end in CR LF; an empty text counts as one blank),
// given the pixel width of one line. Lines wrap at 600 pixels.
using LineWidthFn = std::function<int(const std::string& line)>;
Size MeasureText(const std::string& text, int lineHeight, const LineWidthFn& lineWidth);

// The text control is 10 pixels wider than its measured text.
Size TextControlSizeFor(Size measuredText);

// Bold glyphs are wider than the measured regular ones: tries 21 widths, 10 pixels apart,
// from the measured text size on (not the 10 pixels wider control), until the content height
// that the control requests fits; after 21 failures, the widest requested width + 10.
// requestedAt sizes the control and returns the content size it then requests. Returns the
// size the control ends with.
using RequestedSizeFn = std::function<Size(Size controlSize)>;
Size FitBoldText(Size measuredText, const RequestedSizeFn& requestedAt);

// The size the text control ends with: TextControlSizeFor the measured text, or, when the
// text has bold runs, FitBoldText from the measured text.
Size FittedTextControlSize(Size measuredText, bool hasBoldRuns, const RequestedSizeFn& requestedAt);

struct FrameMetrics {
  int cxFrame = 0;    // SM_CXFRAME
  int cyFrame = 0;    // SM_CYFRAME
  int cyCaption = 0;  // SM_CYCAPTION
};

// Outer size of the box around a text control of the given size.
Size BoxSize(Size textControl, const FrameMetrics& frame);

// Centred in the work area, halves rounded toward zero.
Point CenterIn(const Rect& workArea, Size box);

// The developer's own confirmation box is moved aside so it does not cover what it asks about.
extern const char kDeveloperEntryQuestion[];
Point DeveloperOffset(Point centred, bool developerMode, const std::string& text);

// Place of the text control in a client area of the given size.
Rect TextControlRect(Size client, Size textControl);

// Button rectangles, left to right, in a client area of the given size.
std::vector<Rect> ButtonRects(Size client, int buttonCount);

// Layout of the painted parts of the client area.
constexpr int kStripWidth = 54;
constexpr std::uint8_t kStripRed = 0, kStripGreen = 78, kStripBlue = 152;
constexpr Point kIconPosition{11, 20};

}  // namespace kmsgbox
