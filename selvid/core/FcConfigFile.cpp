/*
 * Turns a text table into heap-allocated records for an exported list, one line at a time.
 * ReadFcConfigRows drives the loop: a line that is not skipped is split, trimmed and stored in a
 * PendingRow, columns 1 to 13 in the entry itself and the rest in a linked chain. Handing the
 * entry to the list is the last step. The first failure ends the reading, and its outcome goes
 * back unchanged to the caller.
 */
#include "selvid/core/FcConfigFile.h"

#include <cstdlib>
#include <vector>

#include "selvid/core/EntryList.h"
#include "selvid/core/FcRules.h"
#include "selvid/core/SelvidCodes.h"
#include "selvid/core/TextRules.h"

namespace selvid {
namespace {

constexpr int kHexBase = 16;
constexpr int kOverflowCode = 1;
constexpr std::size_t kFirstPeripheralColumn = 14;  // columns 14, 15, 16 form the first triple
constexpr std::size_t kPeripheralCells = 3;

// A row under construction: it owns its entry and peripheral chain until the list takes them.
class PendingRow {
 public:
  // calloc matters here: the null first_peripheral ends both chain walks, and columns missing from
  // a short row stay zero. The allocation may fail, so get() must be checked before any other use.
  PendingRow() : entry_(static_cast<fc_config_file_entry*>(std::calloc(1, sizeof(fc_config_file_entry)))) {}
  ~PendingRow() {
    if (entry_ == nullptr) return;
    for (fc_peripheral_entry* peripheral = entry_->first_peripheral; peripheral != nullptr;) {
      fc_peripheral_entry* next = peripheral->next;
      std::free(peripheral);
      peripheral = next;
    }
    std::free(entry_);
  }
  PendingRow(const PendingRow&) = delete;
  PendingRow& operator=(const PendingRow&) = delete;

  fc_config_file_entry* get() const { return entry_; }
  fc_config_file_entry* release() {
    fc_config_file_entry* entry = entry_;
    entry_ = nullptr;
    return entry;
  }

  // A new zeroed peripheral entry linked behind the last one; null when memory runs out.
  fc_peripheral_entry* AddPeripheral() {
    auto peripheral = static_cast<fc_peripheral_entry*>(std::calloc(1, sizeof(fc_peripheral_entry)));
    if (peripheral == nullptr) return nullptr;
    fc_peripheral_entry** link = &entry_->first_peripheral;
    while (*link != nullptr) link = &(*link)->next;
    *link = peripheral;
    return peripheral;
  }

 private:
  fc_config_file_entry* entry_;
};

template <std::size_t Width>
void StoreText(char (&field)[Width], const std::string& cell) {
  CopyBounded(field, Width, cell);
}

struct HexColumn {
  std::size_t column;
  const char* name;
  char* text;
  std::size_t textSize;
  std::int32_t* value;
};

// Stores the hexadecimal cell of a column: its text cut to the field, its value converted from
// the whole cell, so "0x10DF" converts although the field holds only five characters.
FcConfigOutcome StoreHexCell(const HexColumn& target, const std::string& cell, int lineNumber) {
  FcConfigOutcome outcome;
  CopyBounded(target.text, target.textSize, cell);
  // ConvertNumberText writes into its argument while cutting trailing blanks, so it gets a
  // terminated copy and cell stays intact for the outcome.
  std::vector<char> work(cell.begin(), cell.end());
  work.push_back('\0');
  const NumberConversion converted = ConvertNumberText(work.data(), kHexBase);
  // Overflow is tested first because it has a code of its own. 100000000 exceeds 32 bits and gives
  // 1, whereas FFFFFFFF fits but reads back as -1 and gives RET_FATAL_ERROR; the largest value
  // accepted is 7FFFFFFF.
  if (converted.overflow) {
    outcome.code = kOverflowCode;
  } else if (converted.value < 0) {
    outcome.code = RET_FATAL_ERROR;
  } else {
    *target.value = converted.value;
    return outcome;
  }
  outcome.line = lineNumber;
  outcome.column = target.name;
  outcome.cell = cell;
  return outcome;
}

FcConfigOutcome StoreTextAndHexCells(fc_config_file_entry& entry, const std::vector<std::string>& cells,
                                     int lineNumber) {
  // Kept in column order without gaps, since the switch below indexes it with column - 3: column 5
  // picks element 2, Sub-Vendor-Id.
  const HexColumn hexColumns[] = {
      {3, "Vendor-Id", entry.vendor_id_text, sizeof(entry.vendor_id_text), &entry.vendor_id},
      {4, "Device-Id", entry.device_id_text, sizeof(entry.device_id_text), &entry.device_id},
      {5, "Sub-Vendor-Id", entry.sub_vendor_id_text, sizeof(entry.sub_vendor_id_text), &entry.sub_vendor_id},
      {6, "Sub-System-Id", entry.sub_system_id_text, sizeof(entry.sub_system_id_text), &entry.sub_system_id},
  };
  for (std::size_t index = 0; index < cells.size() && index + 1 < kFirstPeripheralColumn; ++index) {
    const std::size_t column = index + 1;
    const std::string& cell = cells[index];
    switch (column) {
      case 1: StoreText(entry.text1, cell); break;
      case 2: StoreText(entry.text2, cell); break;
      case 3:
      case 4:
      case 5:
      case 6: {
        const FcConfigOutcome stored = StoreHexCell(hexColumns[column - 3], cell, lineNumber);
        if (stored.code != RET_OK) return stored;
        break;
      }
      case 7: StoreText(entry.text7, cell); break;
      case 8: StoreText(entry.text8, cell); break;
      case 9: StoreText(entry.text9, cell); break;
      case 10: StoreText(entry.text10, cell); break;
      case 11: StoreText(entry.text11, cell); break;
      case 12: StoreText(entry.text12, cell); break;
      case 13: StoreText(entry.text13, cell); break;
      default: break;
    }
  }
  return FcConfigOutcome();
}

// Cells 14 and on, three per peripheral entry; a triple cut short fills what it has.
bool StorePeripheralCells(PendingRow& row, const std::vector<std::string>& cells) {
  // With 18 cells, first is 13 and then 16: one entry takes cells 13 to 15, the next takes cells
  // 16 and 17, and its third field stays empty.
  for (std::size_t first = kFirstPeripheralColumn - 1; first < cells.size(); first += kPeripheralCells) {
    fc_peripheral_entry* peripheral = row.AddPeripheral();
    if (peripheral == nullptr) return false;
    StoreText(peripheral->first, cells[first]);
    if (first + 1 < cells.size()) StoreText(peripheral->second, cells[first + 1]);
    if (first + 2 < cells.size()) StoreText(peripheral->third, cells[first + 2]);
  }
  return true;
}

FcConfigOutcome OutOfMemory(int lineNumber) {
  FcConfigOutcome outcome;
  outcome.code = RET_OUT_OF_MEMORY;
  outcome.line = lineNumber;
  return outcome;
}

FcConfigOutcome ReadRow(const std::string& line, int lineNumber, fc_config_file_entry**& list) {
  std::vector<std::string> cells = SplitTableCells(line);
  if (cells.empty()) return FcConfigOutcome();
  for (std::string& cell : cells) cell = TrimmedCell(cell);
  PendingRow row;
  if (row.get() == nullptr) return OutOfMemory(lineNumber);
  const FcConfigOutcome stored = StoreTextAndHexCells(*row.get(), cells, lineNumber);
  if (stored.code != RET_OK) return stored;
  if (!StorePeripheralCells(row, cells)) return OutOfMemory(lineNumber);
  // Ownership moves only after the append succeeded. Releasing before it would leak the row on
  // failure, and not releasing after it would free an entry the list points to.
  if (!AppendEntry(list, row.get())) return OutOfMemory(lineNumber);
  row.release();
  return FcConfigOutcome();
}

}  // namespace

bool IsFcConfigSkippedLine(const std::string& line) {
  // A '#' anywhere counts, not just at the start, so a row with one inside a cell is skipped as
  // well.
  return line.find('#') != std::string::npos || line.find("--+--") != std::string::npos;
}

bool ReadFcConfigLine(std::FILE* file, std::string& line) {
  line.clear();
  // Tells a blank line from the end of the file: both leave line empty, but only the blank line
  // has read something. A last line without a line feed still counts.
  bool readAny = false;
  for (int c = std::getc(file); c != EOF; c = std::getc(file)) {
    readAny = true;
    if (c == '\n') break;
    // Surplus characters are read and dropped; stopping at the limit would hand the remainder out
    // as the next line.
    if (line.size() < kFcConfigLineChars) line.push_back(static_cast<char>(c));
  }
  return readAny;
}

FcConfigOutcome ReadFcConfigRows(std::FILE* file, fc_config_file_entry**& list) {
  std::string line;
  // Skipped lines count too, so the number reported matches the line's position in the file.
  for (int lineNumber = 1; ReadFcConfigLine(file, line); ++lineNumber) {
    if (IsFcConfigSkippedLine(line)) continue;
    FcConfigOutcome outcome = ReadRow(line, lineNumber, list);
    if (outcome.code != RET_OK) return outcome;
  }
  return FcConfigOutcome();
}

std::string BadHexCellMessage(const FcConfigOutcome& outcome) {
  return "\nError line " + std::to_string(outcome.line) + ": " + outcome.column + " " + outcome.cell +
         " is not a valid hex value!\n";
}

}  // namespace selvid
