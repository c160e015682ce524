/*
 * Holds the arithmetic and text rules of the inform window without touching a window handle: where
 * the frame and its controls lie, which font face the page takes, which part of it is shown and
 * which addresses may be opened.
 */
#include "stub/autoupdate/InformLayout.h"

#include <algorithm>
#include <limits>

#include "stub/package/PackX.h"
#include "stub/util/TextBits.h"

namespace autoupdate {

int CentredOrigin(int screenSize, int windowSize) {
  // The difference is taken in 64 bits because 0 - INT_MIN does not fit an int. A 1920 screen and
  // a 360 window give 780; a window larger than the screen gives a negative origin.
  const long long origin = (static_cast<long long>(screenSize) - static_cast<long long>(windowSize)) / 2;
  return static_cast<int>(std::min<long long>(std::max<long long>(origin, std::numeric_limits<int>::min()),
                                              std::numeric_limits<int>::max()));
}

InformLayout LayOutInform(int clientWidth, int clientHeight, bool hasDownloadAddress) {
  InformLayout layout;
  layout.hasButton = hasDownloadAddress;
  layout.text = {kInformTextLeft, 0, clientWidth - kInformTextLeft,
                 clientHeight - (hasDownloadAddress ? kInformStripHeight : 0)};
  if (hasDownloadAddress) {
    // In a client area of 360 by 300 the button starts at x 100, y 267 and ends at y 292, within
    // the strip that begins at 257.
    layout.button = {(clientWidth - kInformButtonWidth) / 2, clientHeight - kInformButtonFromBottom, kInformButtonWidth,
                     kInformButtonHeight};
    layout.stripTop = clientHeight - kInformStripHeight;
  }
  return layout;
}

std::string InformFontFace(const std::string& originalFontName) {
  const std::string face = textbits::Trim(originalFontName);
  return face.empty() || SameTextAscii(face, "Tahoma") ? kInformDefaultFace : originalFontName;
}

std::string InformPageText(const std::string& page) { return TGFileInfo::ReadTokenRecord(page).rest; }

bool IsWebAddress(const std::string& address) {
  const std::string trimmed = textbits::Trim(address);
  for (const char* scheme : {"http://", "https://"}) {
    const std::string prefix = scheme;
    if (trimmed.size() > prefix.size() && StartsWithText(trimmed, prefix, true)) return true;
  }
  return false;
}

}  // namespace autoupdate
