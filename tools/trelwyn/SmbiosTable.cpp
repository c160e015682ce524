#include "tools/trelwyn/SmbiosTable.h"

namespace trelwyn {
namespace {

constexpr std::size_t kRawHeader = 8;  // calling method, versions, table length
constexpr std::uint8_t kEndOfTable = 127;
constexpr std::uint8_t kSystem = 1;
constexpr std::uint8_t kBaseboard = 2;
constexpr std::uint8_t kEnclosure = 3;
constexpr std::size_t kSystemSkuNumber = 0x19;
constexpr std::size_t kBaseboardProduct = 0x05;
constexpr std::size_t kEnclosureVersion = 0x06;

// The strings of the structure whose formatted area ends at cursor; cursor moves past them.
// False when the set runs past the end of the table.
bool ReadStrings(const std::vector<std::uint8_t>& raw, std::size_t& cursor, std::vector<std::string>& strings) {
  if (cursor + 1 < raw.size() && raw[cursor] == 0 && raw[cursor + 1] == 0) {
    cursor += 2;  // no strings: two zeros
    return true;
  }
  while (cursor < raw.size() && raw[cursor] != 0) {
    std::size_t end = cursor;
    while (end < raw.size() && raw[end] != 0) ++end;
    if (end == raw.size()) return false;
    strings.emplace_back(reinterpret_cast<const char*>(raw.data() + cursor), end - cursor);
    cursor = end + 1;
  }
  if (cursor >= raw.size()) return false;
  cursor += 1;  // the extra zero that ends the set
  return true;
}

}  // namespace

std::string SmbiosString(const std::vector<std::uint8_t>& raw, std::uint8_t type, std::size_t offset) {
  std::size_t at = kRawHeader;
  while (at + 4 <= raw.size()) {
    const std::uint8_t structureType = raw[at];
    const std::size_t length = raw[at + 1];
    if (length < 4 || at + length > raw.size()) break;
    std::size_t cursor = at + length;
    std::vector<std::string> strings;
    if (!ReadStrings(raw, cursor, strings)) break;
    if (structureType == type && offset < length) {
      const std::uint8_t index = raw[at + offset];
      if (index != 0 && index <= strings.size()) return strings[index - 1];
    }
    if (structureType == kEndOfTable) break;
    at = cursor;
  }
  return std::string();
}

std::string SmbiosBoardText(const std::vector<std::uint8_t>& raw) {
  return SmbiosString(raw, kBaseboard, kBaseboardProduct);
}

std::string SmbiosChassisText(const std::vector<std::uint8_t>& raw) {
  const std::string sku = SmbiosString(raw, kSystem, kSystemSkuNumber);
  return sku.empty() ? SmbiosString(raw, kEnclosure, kEnclosureVersion) : sku;
}

}  // namespace trelwyn
