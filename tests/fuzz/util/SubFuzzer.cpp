// Every SUB operation and the text helpers on lists and arguments cut from the input,
// with the invariants that hold for any list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "stub/util/KSUB.h"
#include "stub/util/Utils.h"

namespace {

// The input is split at 0xFE bytes: list, second list, item/key, value.
std::vector<std::string> Pieces(const std::string& text) {
  // There are four pieces however few separators the input has; those not reached stay empty.
  std::vector<std::string> pieces(4);
  std::size_t index = 0;
  for (char c : text) {
    // Only the first three 0xFE bytes separate. Later ones are kept as data, so the value piece
    // can hold any byte.
    if (static_cast<unsigned char>(c) == 0xFE && index + 1 < pieces.size()) {
      ++index;
      continue;
    }
    pieces[index] += c;
  }
  return pieces;
}

// Calls abort instead of using assert, so a broken invariant also stops builds that define NDEBUG.
void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

// Results cast to void are not compared with anything; those calls are there to expose crashes and
// sanitizer reports.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::vector<std::string> p = Pieces(std::string(reinterpret_cast<const char*>(data), size));
  const std::string& list = p[0];
  const std::string& other = p[1];
  const std::string& item = p[2];
  const std::string& value = p[3];
  // Ranges from -2 to 9, so positions before the start and past the end of short lists are tried.
  // A first byte of 65 gives 65 % 12 - 2 = 3. The same byte normally also begins the list.
  const int index = size > 0 ? static_cast<int>(data[0] % 12) - 2 : 0;

  const int count = SUB::Count(list);
  Check(static_cast<std::size_t>(count) == SUB::Items(list).size());
  (void)SUB::Item(list, index, "d");
  (void)SUB::ItemInt(list, index, 7);
  const int found = SUB::IndexOf(list, item, -1, index % 2 == 0);
  Check(found >= -1 && found < SUB::Count(TrimBlanks(list)));  // IndexOf trims the list first
  (void)SUB::Contains(list, item, true, true);
  (void)SUB::Value(list, item, "d", "e", index % 2 == 0, index % 3 == 0);
  std::string keys, values;
  SUB::SplitPairs(list, keys, values);
  (void)SUB::JoinPairs(keys, values, true);
  (void)SUB::JoinPairs(list, other, false);
  const std::string deleted = SUB::DeleteItem(list, index);
  // An index inside the list must remove exactly one item; for other indexes only the call itself
  // is exercised.
  if (index >= 0 && index < count) Check(SUB::Count(deleted) == count - 1);
  const std::string set = SUB::SetItem(list, index, value);
  if (index >= 0 && set.front() != '\0') Check(SUB::Item(set, index, "") == value);
  const std::string built = SUB::FromItems({item, value, other}, index % 2 == 0);
  (void)SUB::AppendItems(list, {item, value}, index % 2 == 1);
  // Reversing twice must restore the exact text, including empty items and delimiters.
  Check(SUB::Reverse(SUB::Reverse(list)) == list);
  const std::string distinct = SUB::Distinct(list);
  Check(SUB::Count(distinct) <= count);
  (void)SUB::TrimEmpty(list, true, index % 2 == 0);
  (void)SUB::Normalize(list, index % 2 == 0);
  (void)SUB::ChangeDelimiter(list, '~');
  (void)built;

  (void)ReplaceText(list, item, value, index, index - 1, true);
  (void)ReplaceTextCI(list, item, value, 0, 0, false);
  (void)ReplaceRepeated(list, item, value, false);
  (void)FindFrom(item, list, index, true);
  (void)PosText(item, list);
  (void)PadLeft(item, index * 3, '.');
  (void)NormalizeVersion(list, index, 4);
  (void)ParseDigits(item, 10 + index, -1);
  (void)HexToInt(item, -1);
  // Must hold for zero bytes and bytes above 0x7F as well as for plain text.
  Check(HexDecode(HexEncode(value)) == value);
  (void)HexEncode(value, true, true);
  (void)StrToInt64Def(item, 0);
  return 0;
}
