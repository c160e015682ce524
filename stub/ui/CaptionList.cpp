/*
 * Picks one item from a list whose first character is also its delimiter: index 1 of "|a|b|" gives
 * "b".
 */
#include "CaptionList.h"

namespace kmsgbox {

std::string CaptionAt(const std::string& list, int index) {
  if (list.size() < 2 || list.back() != list.front() || index < 0) return std::string();
  const char delimiter = list.front();
  std::size_t start = 1;
  for (int i = 0; i < index; ++i) {
    start = list.find(delimiter, start);
    // The closing delimiter starts no item, so an index past the end stops here.
    if (start == std::string::npos || start + 1 >= list.size()) return std::string();
    ++start;
  }
  return list.substr(start, list.find(delimiter, start) - start);
}

}  // namespace kmsgbox
