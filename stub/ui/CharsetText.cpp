/*
 * Turns byte texts into UTF-16; an offset from WideOffset fits the text from Widen only when both
 * get the same code page.
 */
#include "stub/ui/CharsetText.h"

namespace kmsgbox {

UINT CodePageOfCharset(int charset) {
  if (charset == ANSI_CHARSET || charset == DEFAULT_CHARSET || charset == SYMBOL_CHARSET) return CP_ACP;
  CHARSETINFO info = {};
  // With TCI_SRCCHARSET the charset number itself travels in the pointer argument, hence the
  // casts.
  if (!::TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<DWORD_PTR>(charset)), &info, TCI_SRCCHARSET))
    return CP_ACP;
  return ::IsValidCodePage(info.ciACP) ? info.ciACP : CP_ACP;
}

WideText Widen(const std::string& text, UINT codePage) {
  if (text.empty()) return WideText();
  const int length = static_cast<int>(text.size());
  // The first call only measures; the explicit length keeps a terminator out of the count, and
  // WideText adds its own.
  const int needed = ::MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
  if (needed <= 0) return WideText();
  WideText wide(static_cast<std::size_t>(needed));
  ::MultiByteToWideChar(codePage, 0, text.data(), length, wide.data(), needed);
  return wide;
}

std::size_t WideOffset(const std::string& text, std::size_t bytes, UINT codePage) {
  if (bytes == 0) return 0;
  if (bytes > text.size()) bytes = text.size();
  const int units = ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(bytes), nullptr, 0);
  // When the conversion fails, the byte count stands in, as if each byte were one unit.
  return units > 0 ? static_cast<std::size_t>(units) : bytes;
}

}  // namespace kmsgbox
