#pragma once
// The exported lists: null-terminated arrays of entry pointers that only grow. The host reads
// them, the library never frees them.
#include <cstdlib>

namespace selvid {

// A zero-filled entry appended to list (the array reallocated to the new count plus the
// terminating null); null when memory runs out, the list then unchanged.
template <typename Entry>
Entry* AppendNewEntry(Entry**& list) {
  std::size_t count = 0;
  while (list != nullptr && list[count] != nullptr) ++count;
  Entry* entry = static_cast<Entry*>(std::calloc(1, sizeof(Entry)));
  if (entry == nullptr) return nullptr;
  auto grown = static_cast<Entry**>(std::realloc(list, (count + 2) * sizeof(Entry*)));
  if (grown == nullptr) {
    std::free(entry);
    return nullptr;
  }
  grown[count] = entry;
  grown[count + 1] = nullptr;
  list = grown;
  return entry;
}

}  // namespace selvid
