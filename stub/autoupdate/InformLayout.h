#pragma once
// The inform window's geometry and look ("KRichEditBox"): a read-only rich-text page that fills
// the client area, and, when there is a download address, a button centred 33 pixels above the
// bottom over a strip 43 pixels high.
#include <string>

namespace autoupdate {

constexpr const char* kInformClassName = "KRichEditBox";
constexpr int kInformDefaultSize = 360;
constexpr int kInformTextLeft = 3;
constexpr int kInformStripHeight = 43;
constexpr int kInformButtonWidth = 160;
constexpr int kInformButtonHeight = 25;
constexpr int kInformButtonFromBottom = 33;
constexpr int kInformTextFontHeight = 15;
constexpr const char* kInformDefaultFace = "Verdana";

struct InformRect {
  int x = 0, y = 0, width = 0, height = 0;
};

struct InformLayout {
  InformRect text;      // the rich-edit control
  bool hasButton = false;
  InformRect button;
  int stripTop = 0;     // the dark line; the button-face strip lies below it (0 without a button)
};

// Where a window of that size lies to be centred on a screen of that size; any size the INFO file
// names (INT_MIN too) gives a place within the int range.
int CentredOrigin(int screenSize, int windowSize);

// Where the controls lie in a client area of that size.
InformLayout LayOutInform(int clientWidth, int clientHeight, bool hasDownloadAddress);

// The page's font face: "Verdana", or the ORIGINAL file's FontName when that is set and not
// "Tahoma".
std::string InformFontFace(const std::string& originalFontName);

// The text an inform page shows: what follows the token record's three fields.
std::string InformPageText(const std::string& page);

// Only a web address is opened for the user: whatever else the INFO file names (a program, a
// document, a folder) is not started.
bool IsWebAddress(const std::string& address);

}  // namespace autoupdate
