#pragma once
// The exported lists: null-terminated arrays of entry pointers that only grow. The host reads
// them, the library never frees them.
#include <cstdlib>

#include "selvid/core/EntryList.h"

namespace selvid {

// A zero-filled entry appended to list; null when memory runs out, the list then unchanged.
template <typename Entry>
Entry* AppendNewEntry(Entry**& list) {
  Entry* entry = static_cast<Entry*>(std::calloc(1, sizeof(Entry)));
  if (entry == nullptr) return nullptr;
  if (!AppendEntry(list, entry)) {
    std::free(entry);
    return nullptr;
  }
  return entry;
}

}  // namespace selvid
