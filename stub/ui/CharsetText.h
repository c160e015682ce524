#pragma once
// Texts of the box are bytes in the code page of their character set. Rich Edit and the
// window captions keep Unicode, so a Hebrew or Arabic text is converted with its own code
// page rather than the system's, which on most machines is a different one.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

namespace kmsgbox {

// The code page of a Windows character set; the system ANSI code page for ANSI_CHARSET,
// DEFAULT_CHARSET and every set without a usable code page of its own.
UINT CodePageOfCharset(int charset);

std::wstring Widen(const std::string& text, UINT codePage);

// The number of UTF-16 units that the first `bytes` bytes of the text become.
std::size_t WideOffset(const std::string& text, std::size_t bytes, UINT codePage);

}  // namespace kmsgbox
