// Self-delimited lists: a byte string whose first character is its delimiter and in which
// every item is followed by that delimiter ("|a|b|c|" holds a, b and c). Items are
// numbered from 0 and cannot contain the delimiter. All operations are pure: they take
// lists and return new strings, never fail and keep no state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SUB {
 public:
  // Lists built by the operations below are assembled with NUL and then re-delimited by
  // the first of these candidates that does not occur in their content (NUL stays when
  // all of them occur).
  static const std::string kDelimiterCandidates;

  // Number of items; 0 for a string shorter than two characters or whose last character
  // differs from its first.
  static int Count(const std::string& list);
  // The item at index (-1: the last one); def when it is empty or missing.
  static std::string Item(const std::string& list, int index, const std::string& def = "");
  // Item read as a signed 64-bit decimal number; def when it is not one.
  static std::int64_t ItemInt(const std::string& list, int index, std::int64_t def);
  // Every item, in order; empty for a string that holds no items.
  static std::vector<std::string> Items(const std::string& list);

  // Index of the first item equal to item (letter case ignored, the list's outer blanks
  // removed; the item is tried as given, then trimmed). With prefix the first item that
  // begins with item counts.
  static int IndexOf(const std::string& list, const std::string& item, int notFound = -1, bool prefix = false);
  // True when some item equals item; with trim every item and item lose their outer blanks.
  static bool Contains(const std::string& list, const std::string& item, bool ignoreCase = true, bool trim = true);

  // The value of the first key=value item with that key; def when there is none,
  // emptyValue when it is present with an empty value.
  static std::string Value(const std::string& list, const std::string& key, const std::string& def = "",
                           const std::string& emptyValue = "", bool allBlanks = true, bool ignoreCase = true);
  static std::string Keys(const std::string& list, bool trim = false);
  static std::string Values(const std::string& list, bool trim = false);
  static void SplitPairs(const std::string& list, std::string& keys, std::string& values);
  static std::string JoinPairs(const std::string& keys, const std::string& values, bool dropTrailingEmpty = false);

  static std::string DeleteItem(const std::string& list, int index);
  static std::string SetItem(const std::string& list, int index, const std::string& value);
  static std::string FromItems(const std::vector<std::string>& items, bool unique = false);
  static std::string AppendItems(const std::string& list, const std::vector<std::string>& items, bool unique = false);
  static std::string Reverse(const std::string& list);
  // Non-empty items at their first occurrence (compared trimmed, ignoring letter case).
  static std::string Distinct(const std::string& list);
  static std::string TrimEmpty(const std::string& list, bool atEnd = true, bool atStart = false);
  // Re-delimits by the delimiter rule; with wrap a plain text becomes a one-item list.
  static std::string Normalize(const std::string& list, bool wrap = false);
  static std::string ChangeDelimiter(const std::string& list, char delimiter);

 private:
  static std::string Join(const std::vector<std::string>& items, char delimiter);
  static std::string Build(const std::vector<std::string>& items);
};
