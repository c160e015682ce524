/*
 * Builds raw SMBIOS tables byte by byte and checks which text is taken from them as board and
 * chassis, and checks the lookup of scripted answers. Structure makes one structure, Table puts
 * the 8-byte header before a list of them, and SystemStructure places the SKU index. The damaged
 * tables are made by changing a good one, so they depend on this exact byte layout.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/trelwyn/SmbiosTable.h"
#include "tools/trelwyn/TrelwynScript.h"

namespace trelwyn {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One SMBIOS structure: its formatted area (type, length, handle, fields) and its strings.
Bytes Structure(std::uint8_t type, Bytes fields, const std::vector<std::string>& strings) {
  // The length byte counts the four header bytes and the fields but not the strings.
  Bytes bytes = {type, static_cast<std::uint8_t>(4 + fields.size()), 0x00, 0x01};
  for (std::uint8_t field : fields) bytes.push_back(field);
  for (const std::string& text : strings) {
    for (char c : text) bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(0);
  }
  // The string area ends with two zero bytes even when it holds no string, so the empty case needs
  // one more here.
  if (strings.empty()) bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

Bytes Table(const std::vector<Bytes>& structures) {
  Bytes raw = {0, 2, 8, 0, 0, 0, 0, 0};  // the raw table header
  for (const Bytes& structure : structures) {
    for (std::uint8_t byte : structure) raw.push_back(byte);
  }
  return raw;
}

// A System structure (type 1) whose SKU Number (offset 0x19) is string skuIndex.
Bytes SystemStructure(std::uint8_t skuIndex, const std::vector<std::string>& strings) {
  // The vector starts after the 4-byte header, so offset 0x19 is index 21. String indexes count
  // from 1, and 0 means no string.
  Bytes fields(0x1B - 4, 0);
  fields[0x19 - 4] = skuIndex;
  return Structure(1, fields, strings);
}

TEST(SmbiosTable, BoardIsTheBaseboardProduct) {
  // The second field is the product's string index; its value 2 picks the second string.
  const Bytes baseboard = Structure(2, {1, 2, 3}, {"Maker", "S26361-D2939-A1", "WGS01 GS01"});
  const Bytes raw = Table({Structure(0, {1}, {"BIOS"}), baseboard, Structure(127, {}, {})});
  EXPECT_EQ("S26361-D2939-A1", SmbiosBoardText(raw));
}

TEST(SmbiosTable, ChassisIsTheSkuNumberElseTheEnclosureVersion) {
  const Bytes enclosure = Structure(3, {1, 0x17, 2}, {"Maker", "ENCL-V1"});
  EXPECT_EQ("SKU-ABC", SmbiosChassisText(Table({SystemStructure(2, {"Maker", "SKU-ABC"}), enclosure})));
  EXPECT_EQ("ENCL-V1", SmbiosChassisText(Table({SystemStructure(0, {"Maker"}), enclosure})));
  EXPECT_EQ("", SmbiosChassisText(Table({SystemStructure(0, {}), Structure(127, {}, {})})));
}

TEST(SmbiosTable, DamagedTablesEndTheWalk) {
  const Bytes baseboard = Structure(2, {1, 2}, {"Maker", "Board"});
  Bytes truncated = Table({baseboard});
  // The structure ends in Board and two zeros; cutting four bytes leaves Boa without a terminator.
  truncated.resize(truncated.size() - 4);  // the product string is cut off
  EXPECT_EQ("", SmbiosBoardText(truncated));
  Bytes badLength = Table({baseboard});
  // Index 9 is the length byte of the first structure: 8 header bytes, then its type at index 8.
  badLength[9] = 200;  // a length past the end
  EXPECT_EQ("", SmbiosBoardText(badLength));
  badLength[9] = 2;  // shorter than a header
  EXPECT_EQ("", SmbiosBoardText(badLength));
  EXPECT_EQ("", SmbiosBoardText(Bytes{}));
  EXPECT_EQ("", SmbiosBoardText(Table({Structure(2, {1, 9}, {"only one"})})));  // index beyond the strings
  // Nothing after the end-of-table structure is read.
  EXPECT_EQ("", SmbiosBoardText(Table({Structure(127, {}, {}), baseboard})));
}

TEST(TrelwynScript, AnswersPerSourceAndSelector) {
  // Mixes both line endings and keeps blanks in values. An empty value is a success, while <fail>
  // and a missing line are not. WMI.10 must not be taken for WMI.1, and the source is
  // case-sensitive.
  const std::string script = "# comment\r\nWMI.0=Model X\r\nWMI.1=<fail>\nWMI.2=  \nSMBIOS.2=\nWMI.10=ten\n";
  const struct {
    const char* source;
    int selector;
    bool succeeded;
    const char* value;
  } cases[] = {
      {"WMI", 0, true, "Model X"}, {"WMI", 1, false, ""}, {"WMI", 2, true, "  "}, {"SMBIOS", 2, true, ""},
      {"SMBIOS", 1, false, ""},    {"WMI", 10, true, "ten"}, {"wmi", 0, false, ""},
  };
  for (const auto& c : cases) {
    const ScriptAnswer answer = AnswerFromScript(script, c.source, c.selector);
    EXPECT_EQ(c.succeeded, answer.succeeded) << c.source << c.selector;
    EXPECT_EQ(c.value, answer.value) << c.source << c.selector;
  }
}

}  // namespace
}  // namespace trelwyn
