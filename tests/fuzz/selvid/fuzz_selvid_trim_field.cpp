// TrimField on any text: stays inside the text, leaves no quote, tab or line feed, no trailing
// blank, and returns a pointer to the first non-blank character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "selvid/core/TextRules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  char* text = static_cast<char*>(std::malloc(size + 1));
  std::memcpy(text, data, size);
  text[size] = '\0';
  const std::size_t length = std::strlen(text);

  char* first = selvid::TrimField(text);
  if (first < text || first > text + length) std::abort();
  const std::size_t kept = std::strlen(text);
  if (kept > length) std::abort();
  if (kept > 0 && text[kept - 1] == ' ') std::abort();
  if (std::strpbrk(text, "\"\t\n") != nullptr) std::abort();
  if (*first == ' ') std::abort();
  for (const char* c = text; c < first; ++c) {
    if (*c != ' ') std::abort();
  }
  std::free(text);
  return 0;
}
