#pragma once
// The exported lists: null-terminated arrays of entry pointers that only grow. The host reads
// them, the library never frees them. Portable: no <windows.h>.
#include <cstdlib>

namespace selvid {

// Appends entry to list (the array reallocated to the new count plus the terminating null).
// False when memory runs out; the list is then unchanged and entry still the caller's.
template <typename Entry>
bool AppendEntry(Entry**& list, Entry* entry) {
  std::size_t count = 0;
  while (list != nullptr && list[count] != nullptr) ++count;
  auto grown = static_cast<Entry**>(std::realloc(list, (count + 2) * sizeof(Entry*)));
  if (grown == nullptr) return false;
  grown[count] = entry;
  grown[count + 1] = nullptr;
  list = grown;
  return true;
}

}  // namespace selvid
