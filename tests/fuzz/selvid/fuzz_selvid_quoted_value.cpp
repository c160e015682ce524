// GetQuotedValue on any key and text: no read or write out of bounds, the value fits 512 bytes
// and is the text between two quotes that follow the key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "selvid/core/SelvidCodes.h"
#include "selvid/core/TextRules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte chooses how much of the input is the key.
  if (size == 0) return 0;
  const std::size_t keyLength = size > 1 ? data[0] % 16 % (size - 1) : 0;
  const std::string key(reinterpret_cast<const char*>(data + 1), keyLength);
  const std::string text(reinterpret_cast<const char*>(data + 1 + keyLength), size - 1 - keyLength);

  // A buffer of exactly 512 bytes on the heap, so the sanitizer sees any write past it.
  char* out = static_cast<char*>(std::malloc(selvid::kTextBufferSize));
  std::memset(out, 'U', selvid::kTextBufferSize);
  if (selvid::GetQuotedValue(key.c_str(), text.c_str(), out)) {
    const std::size_t length = std::strlen(out);
    if (length >= selvid::kTextBufferSize - 2) std::abort();
    if (std::strchr(out, '"') != nullptr) std::abort();
    const std::string visible = text.substr(0, std::strlen(text.c_str()));
    if (visible.find(std::string("\"") + out + "\"") == std::string::npos) std::abort();
  }
  std::free(out);
  return 0;
}
