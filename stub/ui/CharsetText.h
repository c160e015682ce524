#pragma once
// Texts of the box are bytes in the code page of their character set. Rich Edit and the
// window captions keep Unicode, so a Hebrew or Arabic text is converted with its own code
// page rather than the system's, which on most machines is a different one.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <vector>

namespace kmsgbox {

// The code page of a Windows character set; the system ANSI code page for ANSI_CHARSET,
// DEFAULT_CHARSET and every set without a usable code page of its own.
UINT CodePageOfCharset(int charset);

// UTF-16 text ending in a NUL unit. A vector rather than std::wstring: the stub has no other
// use for the wide string class, whose code would only add to the size of the download.
class WideText {
 public:
  WideText() : units_(1, L'\0') {}
  explicit WideText(std::size_t length) : units_(length + 1, L'\0') {}
  const wchar_t* c_str() const { return units_.data(); }
  wchar_t* data() { return units_.data(); }
  std::size_t size() const { return units_.size() - 1; }
  bool empty() const { return size() == 0; }

 private:
  std::vector<wchar_t> units_;
};

WideText Widen(const std::string& text, UINT codePage);

// The number of UTF-16 units that the first `bytes` bytes of the text become.
std::size_t WideOffset(const std::string& text, std::size_t bytes, UINT codePage);

}  // namespace kmsgbox
