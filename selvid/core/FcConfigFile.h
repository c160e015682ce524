#pragma once
// The FC configuration file: a pipe-separated table of adapter descriptions, one row per
// line, read into the exported list of fc_config_file_entry records. Portable: no <windows.h>.
#include <cstdio>
#include <string>

#include "selvid/core/SelvidRecords.h"

namespace selvid {

// Lines hold up to this many characters; the rest of a longer line is dropped.
constexpr std::size_t kFcConfigLineChars = 1023;

// Lines holding '#' or "--+--" (comments and rulers) are no rows.
bool IsFcConfigSkippedLine(const std::string& line);

// Reads one line of file without its line feed, cut to kFcConfigLineChars characters; false at
// the end of the file. The line feed ends a line and belongs to no cell, so a blank line holds
// no cell and a separator before the line feed makes no empty last cell.
bool ReadFcConfigLine(std::FILE* file, std::string& line);

// Why reading stopped.
struct FcConfigOutcome {
  int code = 0;            // 0, or RET_OUT_OF_MEMORY, RET_FATAL_ERROR (bad hexadecimal cell), 1 (overflow)
  int line = 0;            // the line that stopped the reading, counted from 1
  const char* column = "";  // "Vendor-Id", "Device-Id", "Sub-Vendor-Id" or "Sub-System-Id"
  std::string cell;        // the hexadecimal cell that could not be converted
};

// Reads every row of file and appends one entry per row to list. A row is appended only when
// it is complete, so on any failure the list holds exactly the rows before the failing line.
FcConfigOutcome ReadFcConfigRows(std::FILE* file, fc_config_file_entry**& list);

// "\nError line %d: <column> %s is not a valid hex value!\n" for a bad hexadecimal cell.
std::string BadHexCellMessage(const FcConfigOutcome& outcome);

}  // namespace selvid
