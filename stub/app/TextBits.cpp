/*
 * Reads whole numbers from text and cuts paths by plain text search; nothing here touches the disk
 * or keeps state.
 */
#include "stub/app/TextBits.h"

#include <limits>

namespace textbits {

bool ParseInt64(const std::string& text, long long& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  unsigned long long magnitude = 0;
  const unsigned long long limit =
      negative ? static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + 1
               : static_cast<unsigned long long>(std::numeric_limits<long long>::max());
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    // Tested before multiplying, so magnitude cannot wrap: 922337203685477580 still takes a 7
    // under the positive limit 9223372036854775807, but not an 8.
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  // Negated while unsigned, because the magnitude of the lowest value does not fit a signed long
  // long.
  value = negative ? static_cast<long long>(0 - magnitude) : static_cast<long long>(magnitude);
  return true;
}

std::string FileNamePart(const std::string& path) {
  // The colon counts here but not in FolderPart: "C:a.exe" gives "a.exe" and an empty folder.
  const std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string FolderPart(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string FileBaseName(const std::string& path, bool allExtensions) {
  const std::string name = FileNamePart(path);
  // "a.tar.gz" gives "a" with allExtensions and "a.tar" without.
  const std::size_t dot = allExtensions ? name.find('.') : name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace textbits
