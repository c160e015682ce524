/*
 * Writes small adapter tables to temporary files, has them read into rows and compares the cells,
 * the row count and the reported error. Read() joins the pieces: TextFile supplies the open stream
 * and RowList holds the null-terminated array that the reader fills. Passing the same RowList
 * twice puts the second text's rows behind the first's. The rows live as long as their RowList, so
 * references into it end with the test.
 */
#include "selvid/core/FcConfigFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "selvid/core/SelvidCodes.h"

namespace {

using selvid::FcConfigOutcome;
using selvid::RET_FATAL_ERROR;

// A list as the plug-in exports it, freed with its rows at the end of a test.
class RowList {
 public:
  RowList() = default;
  // The array ends at its null entry and each row owns a linked chain of peripherals. Both are
  // released with free, so rows and chains must come from the malloc family.
  ~RowList() {
    if (list_ == nullptr) return;
    for (fc_config_file_entry** row = list_; *row != nullptr; ++row) {
      for (fc_peripheral_entry* peripheral = (*row)->first_peripheral; peripheral != nullptr;) {
        // The link is read before its node is freed; afterwards it would be gone.
        fc_peripheral_entry* next = peripheral->next;
        std::free(peripheral);
        peripheral = next;
      }
      std::free(*row);
    }
    std::free(list_);
  }
  RowList(const RowList&) = delete;
  RowList& operator=(const RowList&) = delete;

  // Hands out the pointer itself by reference, so that the reader can store a new array in it when
  // the list starts or moves.
  fc_config_file_entry**& get() { return list_; }
  // A list that was never filled is a null pointer and counts as 0 rows.
  std::size_t size() const {
    std::size_t count = 0;
    while (list_ != nullptr && list_[count] != nullptr) ++count;
    return count;
  }
  // The index is not checked, which is why the tests assert size() before they look at a row.
  const fc_config_file_entry& operator[](std::size_t index) const { return *list_[index]; }

 private:
  fc_config_file_entry** list_ = nullptr;
};

// The file's bytes as the reader sees them.
class TextFile {
 public:
  // tmpfile opens in binary update mode, so line feeds reach the reader unchanged. The rewind is
  // needed between writing and reading; without it the reader would start at the end of the text.
  explicit TextFile(const std::string& text) : file_(std::tmpfile()) {
    if (file_ == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), file_);
    std::rewind(file_);
  }
  ~TextFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  std::FILE* get() const { return file_; }

 private:
  std::FILE* file_;
};

// The stream is closed on return, while the rows stay with the caller's list.
FcConfigOutcome Read(const std::string& text, RowList& rows) {
  TextFile file(text);
  EXPECT_NE(nullptr, file.get());
  return selvid::ReadFcConfigRows(file.get(), rows.get());
}

// Flattens the chain in link order, three cells to a node, so one comparison checks the order, the
// number of triples and the empty cells of an incomplete last triple.
std::vector<std::string> PeripheralCells(const fc_config_file_entry& row) {
  std::vector<std::string> cells;
  for (const fc_peripheral_entry* peripheral = row.first_peripheral; peripheral != nullptr;
       peripheral = peripheral->next) {
    cells.emplace_back(peripheral->first);
    cells.emplace_back(peripheral->second);
    cells.emplace_back(peripheral->third);
  }
  return cells;
}

// The Emulex row is spread over two literals with no line feed between them and is therefore a
// single line. Its ends carry separators, while the QLogic row has none there.
const char kTypicalFile[] =
    "# FC adapters known to the update\n"
    "#  Name   | Kind |Ven. |Dev. |SVen.|SSys.| Driver | Firmware | BIOS | Text 10 | Text 11 | T12 | Text 13\n"
    "----------+------+-----+-----+-----+-----+--------+----------+------+---------+---------+-----+--------\n"
    "| Emulex LPe12002 | FC | 10DF | 0xF100 | 10df | 0x0F | elxfc | 2.02a4 | 5.12a2 |  ten  | eleven | t12 | thirteen "
    "| P1 | \"quoted\" path | 1.0 | P2 | second | 2.0 |\n"
    "\n"
    "QLogic QLE2562|FC|1077|2532|1077|015D|ql2300| | | | | | |Q1|x|y|Q2\n";

TEST(FcConfigFile, StoresEveryColumnAndThePeripheralTriples) {
  RowList rows;
  const FcConfigOutcome outcome = Read(kTypicalFile, rows);
  EXPECT_EQ(0, outcome.code);
  ASSERT_EQ(2u, rows.size());  // comments, the ruler and the blank line are no rows

  const fc_config_file_entry& emulex = rows[0];
  EXPECT_STREQ("Emulex LPe12002", emulex.text1);
  EXPECT_STREQ("FC", emulex.text2);
  EXPECT_STREQ("10DF", emulex.vendor_id_text);
  EXPECT_EQ(0x10DF, emulex.vendor_id);
  EXPECT_STREQ("0xF10", emulex.device_id_text);  // the text is cut to its field ...
  EXPECT_EQ(0xF100, emulex.device_id);           // ... the value comes from the whole cell
  EXPECT_EQ(0x10DF, emulex.sub_vendor_id);
  // Hex cells may have the 0x prefix or not, in either letter case: "10DF" and "10df" give the
  // same value.
  EXPECT_EQ(0x0F, emulex.sub_system_id);
  EXPECT_EQ('\0', emulex.reserved);
  EXPECT_STREQ("elxfc", emulex.text7);
  EXPECT_STREQ("2.02a4", emulex.text8);
  EXPECT_STREQ("5.12a2", emulex.text9);
  EXPECT_STREQ("ten", emulex.text10);
  EXPECT_STREQ("eleven", emulex.text11);
  EXPECT_STREQ("t12", emulex.text12);
  EXPECT_STREQ("thirteen", emulex.text13);
  // 19 cells, the separators at both ends making none: two triples. Double quotes become
  // blanks, as in every cell.
  EXPECT_EQ((std::vector<std::string>{"P1", "quoted  path", "1.0", "P2", "second", "2.0"}), PeripheralCells(emulex));

  // Blank cells hold their columns; 17 cells: the second triple holds only its first cell.
  const fc_config_file_entry& qlogic = rows[1];
  EXPECT_STREQ("QLogic QLE2562", qlogic.text1);
  EXPECT_EQ(0x015D, qlogic.sub_system_id);
  EXPECT_STREQ("", qlogic.text8);
  EXPECT_STREQ("", qlogic.text13);
  EXPECT_EQ((std::vector<std::string>{"Q1", "x", "y", "Q2", "", ""}), PeripheralCells(qlogic));
}

// A '#' anywhere makes the line a comment: "A|B # comment |10DG" would otherwise fail on 10DG in
// its Vendor-Id column. A line of separators alone makes no row, but blanks around them do count
// as cells.
TEST(FcConfigFile, CommentsRulersAndLinesWithoutCellsAreNoRows) {
  RowList rows;
  EXPECT_EQ(0, Read("#|10DG|\n--+--|10DG\nA|B # comment |10DG\n  |||  \n|||\n\nA||B\n", rows).code);
  ASSERT_EQ(2u, rows.size());
  EXPECT_STREQ("", rows[0].text1);  // "  |||  " holds two blank cells
  EXPECT_STREQ("", rows[0].text2);
  EXPECT_STREQ("B", rows[1].text2);  // runs of '|' are one separator
  EXPECT_TRUE(selvid::IsFcConfigSkippedLine("x # y"));
  EXPECT_TRUE(selvid::IsFcConfigSkippedLine("--+--"));
  // A ruler pattern in a later cell does not make the line a ruler.
  EXPECT_FALSE(selvid::IsFcConfigSkippedLine("a|b|-+-|c"));
}

struct BadLineCase {
  const char* line;
  int code;
  const char* column;
  const char* cell;
};

// A bad number cell stops the reading with its code; the rows before stay, the bad row and
// everything behind it are not taken.
TEST(FcConfigFile, ABadNumberCellStopsWithItsCodeAndKeepsTheRowsBefore) {
  // A value of nine hex digits, beyond 32 bits, gives code 1 instead of RET_FATAL_ERROR. The cell
  // is reported trimmed, so " 0x1 0 " becomes "0x1 0" with its inner blank kept, and a blank cell
  // is reported as empty.
  const BadLineCase cases[] = {
      {"A|B|10DG|1|2|3\n", RET_FATAL_ERROR, "Vendor-Id", "10DG"},
      {"A|B|1|G|2|3\n", RET_FATAL_ERROR, "Device-Id", "G"},
      {"A|B|1|2|-3|4\n", RET_FATAL_ERROR, "Sub-Vendor-Id", "-3"},
      {"A|B|1|2|3| |x|y|z|w|v|u|t|P|Q|R\n", RET_FATAL_ERROR, "Sub-System-Id", ""},
      {"A|B|123456789|1|2|3\n", 1, "Vendor-Id", "123456789"},
      {"A|B| 0x1 0 |1|2|3\n", RET_FATAL_ERROR, "Vendor-Id", "0x1 0"},
  };
  for (const BadLineCase& c : cases) {
    RowList rows;
    const std::string text = std::string("# heading\nok|row|1|2|3|4\n") + c.line + "after|row|5|6|7|8\n";
    const FcConfigOutcome outcome = Read(text, rows);
    EXPECT_EQ(c.code, outcome.code) << c.line;
    EXPECT_EQ(3, outcome.line) << c.line;
    EXPECT_STREQ(c.column, outcome.column) << c.line;
    EXPECT_EQ(c.cell, outcome.cell) << c.line;
    ASSERT_EQ(1u, rows.size()) << c.line;
    EXPECT_STREQ("ok", rows[0].text1);
  }
}

// The outcome alone holds what the message needs, and the text brings its own line feeds at both
// ends.
TEST(FcConfigFile, BadCellMessageNamesLineColumnAndCell) {
  FcConfigOutcome outcome;
  outcome.code = RET_FATAL_ERROR;
  outcome.line = 7;
  outcome.column = "Sub-Vendor-Id";
  outcome.cell = "10DG";
  EXPECT_EQ("\nError line 7: Sub-Vendor-Id 10DG is not a valid hex value!\n", selvid::BadHexCellMessage(outcome));
}

TEST(FcConfigFile, ALongerLineIsCutAndTheNextLineIsALineOfItsOwn) {
  RowList rows;
  // The nine cells before this one take 24 characters, so 999 of the 2000 letters fit the 1023 of
  // the line. The field then cuts them to 79 and its terminating zero, and the cell "11" is lost
  // with the rest of the line.
  const std::string longText10(2000, 'L');
  const std::string text = "first|row|1|2|3|4|a|b|c|" + longText10 + "|11\nsecond|row|5|6|7|8|9\nthird";
  EXPECT_EQ(0, Read(text, rows).code);
  ASSERT_EQ(3u, rows.size());
  EXPECT_EQ(std::string(79, 'L'), rows[0].text10);
  EXPECT_STREQ("", rows[0].text11);  // beyond the 1023 characters of the line
  EXPECT_STREQ("second", rows[1].text1);
  EXPECT_EQ(8, rows[1].sub_system_id);
  EXPECT_STREQ("third", rows[2].text1);  // the file ends without a line feed

  // The line number of a later bad cell counts the long line once.
  RowList more;
  const FcConfigOutcome outcome = Read(std::string(5000, '#') + "\nA|B|XYZ\n", more);
  EXPECT_EQ(RET_FATAL_ERROR, outcome.code);
  EXPECT_EQ(2, outcome.line);
}

// The second call starts with a filled list and must find its end, not begin a new array.
TEST(FcConfigFile, ReadsAppendBehindEarlierRows) {
  RowList rows;
  EXPECT_EQ(0, Read("one|1\n", rows).code);
  EXPECT_EQ(0, Read("two|2\nthree|3\n", rows).code);
  ASSERT_EQ(3u, rows.size());
  EXPECT_STREQ("one", rows[0].text1);
  EXPECT_STREQ("three", rows[2].text1);
}

// At 1023 characters the line feed no longer falls within the limit, yet it must be consumed, or
// an empty line would appear before the b's. An empty line returns true with an empty text; false
// means the end of the file, so a loop must test the result and not the text.
TEST(FcConfigFile, LinesHoldUpTo1023Characters) {
  TextFile file(std::string(1023, 'a') + "\n" + std::string(1022, 'b') + "\n\nc");
  std::string line;
  ASSERT_TRUE(selvid::ReadFcConfigLine(file.get(), line));
  EXPECT_EQ(std::string(1023, 'a'), line);
  ASSERT_TRUE(selvid::ReadFcConfigLine(file.get(), line));
  EXPECT_EQ(std::string(1022, 'b'), line);
  ASSERT_TRUE(selvid::ReadFcConfigLine(file.get(), line));
  EXPECT_EQ("", line);
  ASSERT_TRUE(selvid::ReadFcConfigLine(file.get(), line));
  EXPECT_EQ("c", line);
  EXPECT_FALSE(selvid::ReadFcConfigLine(file.get(), line));
}

}  // namespace
