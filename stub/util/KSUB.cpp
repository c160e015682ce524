/*
 * Works on lists packed into one string whose first character is the delimiter and which repeats
 * it after every item, so "|a|b|" holds a and b. Reading functions take the delimiter from the
 * string itself; most check that first and last character agree and then go through Items. Changes
 * unpack the list and pack it again, with Join when the old delimiter still fits and with Build
 * when a new one may be needed. Items of the form key=value can be looked up, split and joined.
 * Nothing is changed in place: results are new strings.
 */
#include "stub/util/KSUB.h"

#include "stub/util/TextBits.h"

#include <algorithm>

// The order is the order of preference: Build and Normalize take the first character that does not
// occur in the content.
const std::string SUB::kDelimiterCandidates = std::string("|*~^!@#$&") + static_cast<char>(0xFF);

namespace {

// A lone "|" is not a list, while "||" is one that holds a single empty item.
bool IsList(const std::string& list) { return list.size() >= 2 && list.back() == list.front(); }

bool EqualsAsItem(const std::string& a, const std::string& b, bool ignoreCase, bool trim) {
  const std::string x = trim ? TrimBlanks(a) : a;
  const std::string y = trim ? TrimBlanks(b) : b;
  return ignoreCase ? SameTextAscii(x, y) : x == y;
}

// Removes every run of blanks that stands directly before an "=".
std::string RemoveBlanksBeforeEquals(const std::string& text) {
  // Blanks are taken off the end of the output when an "=" arrives: "|a  =1|b =2|" becomes
  // "|a=1|b=2|".
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '=') {
      while (!out.empty() && out.back() == ' ') out.pop_back();
    }
    out += c;
  }
  return out;
}

// Removes only the run of blanks before the first " =".
std::string RemoveBlanksBeforeFirstEquals(std::string text) {
  std::size_t at = text.find(" =");
  if (at == std::string::npos) return text;
  std::size_t start = at;
  while (start > 0 && text[start - 1] == ' ') --start;
  // In "|a  =1|b =2|" the match is at 3 and the run starts at 2, so two characters go and "|a=1|b
  // =2|" remains.
  text.erase(start, at + 1 - start);
  return text;
}

std::size_t FindText(const std::string& haystack, const std::string& needle, bool ignoreCase) {
  if (!ignoreCase) return haystack.find(needle);
  // The caller uses this position on the original text, so upper-casing must keep the length.
  return UpperAscii(haystack).find(UpperAscii(needle));
}

}  // namespace

// Does not check for clashes: the caller must know that no item contains the delimiter. No items
// give the delimiter alone.
std::string SUB::Join(const std::vector<std::string>& items, char delimiter) {
  std::string list(1, delimiter);
  for (const std::string& item : items) {
    list += item;
    list += delimiter;
  }
  return list;
}

// The delimiter rule applied to the items themselves: an item that holds a NUL byte
// cannot be cut apart by a NUL used as the neutral delimiter on the way.
std::string SUB::Build(const std::vector<std::string>& items) {
  // NUL remains the choice when every candidate occurs in some item. The items "a|b" and "c" rule
  // out "|" and give "*a|b*c*".
  char chosen = '\0';
  for (char candidate : kDelimiterCandidates) {
    const bool used = std::any_of(items.begin(), items.end(),
                                  [candidate](const std::string& item) { return item.find(candidate) != std::string::npos; });
    if (!used) {
      chosen = candidate;
      break;
    }
  }
  const std::string list = Join(items, chosen);
  // No items give an empty text here, unlike Join.
  return list.size() == 1 ? std::string() : list;
}

int SUB::Count(const std::string& list) {
  if (!IsList(list)) return 0;
  // Each delimiter after the first closes one item, so "|a||b|" counts 3, the empty one included.
  return static_cast<int>(std::count(list.begin() + 1, list.end(), list.front()));
}

std::vector<std::string> SUB::Items(const std::string& list) {
  std::vector<std::string> items;
  if (!IsList(list)) return items;
  const char d = list.front();
  std::size_t start = 1;
  for (std::size_t at = list.find(d, start); at != std::string::npos; at = list.find(d, start)) {
    items.push_back(list.substr(start, at - start));
    start = at + 1;
  }
  return items;
}

// Index 0 is the first item and -1 the last. An empty item gives def, just like a missing one.
std::string SUB::Item(const std::string& list, int index, const std::string& def) {
  if (!IsList(list) || index < -1) return def;
  const char d = list.front();
  if (index == -1) {
    // The search starts before the closing delimiter: in "|a|bc|" it begins at 4, finds 2, and
    // leaves the two characters "bc".
    const std::size_t before = list.rfind(d, list.size() - 2);
    const std::string last = list.substr(before + 1, list.size() - 2 - before);
    return last.empty() ? def : last;
  }
  std::size_t start = 1;
  for (int i = 0; i < index; ++i) {
    const std::size_t at = list.find(d, start);
    // Reaching the closing delimiter means there is no further item: index 1 in "|a|" finds it at
    // 2 and returns def.
    if (at == std::string::npos || at + 1 >= list.size()) return def;
    start = at + 1;
  }
  const std::size_t end = list.find(d, start);
  const std::string item = list.substr(start, end - start);
  return item.empty() ? def : item;
}

std::int64_t SUB::ItemInt(const std::string& list, int index, std::int64_t def) {
  return StrToInt64Def(Item(list, index), def);
}

int SUB::IndexOf(const std::string& list, const std::string& item, int notFound, bool prefix) {
  const std::vector<std::string> items = Items(TrimBlanks(list));
  // The item as given is tried against the whole list before its trimmed form. Searching " a" in
  // "|a| a|" therefore gives 1, not 0.
  for (const std::string& wanted : {item, TrimBlanks(item)}) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      const bool match = prefix ? StartsWithText(items[i], wanted, true) : SameTextAscii(items[i], wanted);
      if (match) return static_cast<int>(i);
    }
  }
  return notFound;
}

bool SUB::Contains(const std::string& list, const std::string& item, bool ignoreCase, bool trim) {
  // Trimming applies to the list and the searched item only: an item stored with blanks
  // does not match its trimmed form.
  const std::vector<std::string> items = Items(trim ? TrimBlanks(list) : list);
  const std::string wanted = trim ? TrimBlanks(item) : item;
  return std::any_of(items.begin(), items.end(), [&](const std::string& each) {
    return ignoreCase ? SameTextAscii(each, wanted) : each == wanted;
  });
}

// A missing key gives def, while a key that is present without a value gives emptyValue.
std::string SUB::Value(const std::string& list, const std::string& key, const std::string& def,
                       const std::string& emptyValue, bool allBlanks, bool ignoreCase) {
  if (list.size() < 3 || list.back() != list.front()) return def;
  const char d = list.front();
  // The key may be passed with its "=" already attached; a second one would never match an
  // ordinary pair.
  const bool keyHasEquals = !key.empty() && key.back() == '=' && key != "=";
  // The leading delimiter ties the match to the start of an item. For key "b" in "|ab=1|b=2|" the
  // search text "|b=" is found at 5 and the value "2" starts at 8.
  const std::string search = std::string(1, d) + key + (keyHasEquals ? "" : "=");
  std::string text = list;
  if (text.find(' ') != std::string::npos)
    text = allBlanks ? RemoveBlanksBeforeEquals(text) : RemoveBlanksBeforeFirstEquals(text);
  // Search and cutting both use the tidied copy, since removing blanks shifts the positions
  // against list.
  const std::size_t at = FindText(text, search, ignoreCase);
  if (at == std::string::npos) return def;
  const std::size_t start = at + search.size();
  const std::size_t end = text.find(d, start);
  const std::string value = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return value.empty() ? emptyValue : value;
}

std::string SUB::Keys(const std::string& list, bool trim) {
  std::vector<std::string> keys;
  for (const std::string& item : Items(list)) {
    const std::size_t eq = item.find('=');
    // An item without "=" yields an empty key, and Values yields an empty value for it, so both
    // lists keep the same number of positions.
    const std::string key = eq == std::string::npos ? std::string() : item.substr(0, eq);
    keys.push_back(trim ? TrimBlanks(key) : key);
  }
  return Build(keys);
}

std::string SUB::Values(const std::string& list, bool trim) {
  std::vector<std::string> values;
  for (const std::string& item : Items(list)) {
    const std::size_t eq = item.find('=');
    // The first "=" splits the item, so "a=b=c" has the key "a" and the value "b=c".
    const std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
    values.push_back(trim ? TrimBlanks(value) : value);
  }
  return Build(values);
}

void SUB::SplitPairs(const std::string& list, std::string& keys, std::string& values) {
  // Keys and values are packed separately and may end up with different delimiters; each list must
  // be read by its own first character.
  keys = Keys(list, false);
  values = Values(list, false);
}

std::string SUB::JoinPairs(const std::string& keys, const std::string& values, bool dropTrailingEmpty) {
  // Only empty items at the end are dropped, because removing inner ones would shift keys against
  // values.
  const std::vector<std::string> k = Items(dropTrailingEmpty ? TrimEmpty(keys, true, false) : keys);
  const std::vector<std::string> v = Items(dropTrailingEmpty ? TrimEmpty(values, true, false) : values);
  // The longer side sets the length and the shorter one is padded: "|a|b|" with "|1|" gives
  // "|a=1|b=|".
  std::vector<std::string> pairs(std::max(k.size(), v.size()));
  for (std::size_t i = 0; i < pairs.size(); ++i)
    pairs[i] = (i < k.size() ? k[i] : std::string()) + "=" + (i < v.size() ? v[i] : std::string());
  return Build(pairs);
}

std::string SUB::DeleteItem(const std::string& list, int index) {
  if (index < 0 || index >= Count(list)) return list;
  std::vector<std::string> items = Items(list);
  items.erase(items.begin() + index);
  // Deleting the only item leaves the bare delimiter, not an empty text.
  return Join(items, list.front());
}

std::string SUB::SetItem(const std::string& list, int index, const std::string& value) {
  const std::string source = list.empty() ? "|" : list;
  if (index < 0) return list;
  std::vector<std::string> items = Items(source);
  // Missing positions are filled with empty items: setting index 2 of an empty list to "x" gives
  // "|||x|".
  if (items.size() < static_cast<std::size_t>(index) + 1) items.resize(static_cast<std::size_t>(index) + 1);
  items[static_cast<std::size_t>(index)] = value;
  const char d = source.front();
  // A value that contains the delimiter forces a new one for the whole list: putting "x|y" at
  // index 1 of "|a|b|" gives "*a*x|y*".
  if (value.find(d) == std::string::npos) return Join(items, d);
  return Build(items);
}

std::string SUB::FromItems(const std::vector<std::string>& items, bool unique) {
  const std::string list = Build(items);
  return unique ? Distinct(list) : list;
}

std::string SUB::AppendItems(const std::string& list, const std::vector<std::string>& items, bool unique) {
  if (list.empty()) {
    const std::string built = FromItems(items, false);
    return unique ? Distinct(built) : built;
  }
  const char d = list.front();
  const bool clash = std::any_of(items.begin(), items.end(),
                                 [d](const std::string& item) { return item.find(d) != std::string::npos; });
  std::string result;
  if (clash && IsList(list)) {
    std::vector<std::string> all = Items(list);
    all.insert(all.end(), items.begin(), items.end());
    result = Build(all);
  } else {
    result = list;
    // Reached with a clash when list is no proper list, such as a lone "|". NUL stands in as
    // delimiter until Normalize picks a fitting one, so adding "a|b" gives "*a|b*".
    if (clash) std::replace(result.begin(), result.end(), d, '\0');
    const char joiner = clash ? '\0' : d;
    for (const std::string& item : items) {
      result += item;
      result += joiner;
    }
    if (clash) result = Normalize(result);
  }
  return unique ? Distinct(result) : result;
}

std::string SUB::Reverse(const std::string& list) {
  if (!IsList(list)) return list;
  std::vector<std::string> items = Items(list);
  std::reverse(items.begin(), items.end());
  return Join(items, list.front());
}

// Drops empty items and keeps the first spelling of items that differ only in case or outer
// blanks: "|A| a|b||" becomes "|A|b|".
std::string SUB::Distinct(const std::string& list) {
  std::vector<std::string> kept;
  for (const std::string& item : Items(list)) {
    if (item.empty()) continue;
    const bool seen = std::any_of(kept.begin(), kept.end(),
                                  [&](const std::string& each) { return EqualsAsItem(each, item, true, true); });
    if (!seen) kept.push_back(item);
  }
  // Returning here also keeps front() from being called on an empty list.
  if (kept.empty()) return std::string();
  return Join(kept, list.front());
}

std::string SUB::TrimEmpty(const std::string& list, bool atEnd, bool atStart) {
  // A lone delimiter becomes an empty text; other text that is not a list comes back unchanged.
  if (!IsList(list)) return list.size() == 1 ? std::string() : list;
  std::vector<std::string> items = Items(list);
  if (atEnd) {
    while (!items.empty() && items.back().empty()) items.pop_back();
  }
  if (atStart) {
    while (!items.empty() && items.front().empty()) items.erase(items.begin());
  }
  if (items.empty()) return std::string();
  return Join(items, list.front());
}

std::string SUB::Normalize(const std::string& list, bool wrap) {
  // Wrapping turns bare text into a list of one item, so "a|b" ends as "*a|b*".
  const std::string text = wrap ? std::string(1, '\0') + list + std::string(1, '\0') : list;
  if (text.empty()) return text;
  const char d = text.front();
  // The current delimiter is left out of the test, so it can be chosen again, and "#a#b#" becomes
  // "|a|b|".
  std::string content;
  for (char c : text)
    if (c != d) content += c;
  char chosen = '\0';
  for (char candidate : kDelimiterCandidates) {
    if (content.find(candidate) == std::string::npos) {
      chosen = candidate;
      break;
    }
  }
  std::string result = text;
  std::replace(result.begin(), result.end(), d, chosen);
  return result.size() == 1 ? std::string() : result;
}

// The new delimiter must not occur in any item: changing "|a*b|" to "*" gives "*a*b*", which reads
// as two items.
std::string SUB::ChangeDelimiter(const std::string& list, char delimiter) {
  if (list.empty()) return list;
  std::string result = list;
  std::replace(result.begin(), result.end(), list.front(), delimiter);
  return result;
}
