#pragma once
// The exported lists: null-terminated arrays of entry pointers that only grow. The host reads
// them, the library never frees them. Portable: no <windows.h>.
#include <cstddef>
#include <cstdlib>
#include <map>

namespace selvid {
namespace detail {

// What the library knows of one list's array: its entry count and room, so an append neither
// walks the list nor reallocates it every time.
struct ListGrowth {
  const void* array = nullptr;
  std::size_t count = 0;
  std::size_t capacity = 0;  // pointers the array has room for, the terminating null included
};

// The growth of each list, found by the address of its list variable. Never freed, like the
// lists themselves.
inline ListGrowth& GrowthOf(const void* listVariable) {
  static std::map<const void*, ListGrowth>* growths = new std::map<const void*, ListGrowth>;
  return (*growths)[listVariable];
}

}  // namespace detail

// Appends entry to list (the array grown, when full, to twice its room, and terminated by a
// null). False when memory runs out; the list is then unchanged and entry still the caller's.
template <typename Entry>
bool AppendEntry(Entry**& list, Entry* entry) {
  detail::ListGrowth& growth = detail::GrowthOf(&list);
  if (growth.array != list) {
    // The first append, or an array the library did not make: its entries are counted once.
    growth.count = 0;
    while (list != nullptr && list[growth.count] != nullptr) ++growth.count;
    growth.capacity = list != nullptr ? growth.count + 1 : 0;
    growth.array = list;
  }
  if (growth.count + 2 > growth.capacity) {
    const std::size_t capacity = growth.capacity < 4 ? 8 : 2 * growth.capacity;
    auto grown = static_cast<Entry**>(std::realloc(list, capacity * sizeof(Entry*)));
    if (grown == nullptr) return false;
    list = grown;
    growth.array = grown;
    growth.capacity = capacity;
  }
  list[growth.count] = entry;
  list[growth.count + 1] = nullptr;
  ++growth.count;
  return true;
}

}  // namespace selvid
