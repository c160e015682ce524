/*
 * Picks values out of condition texts and table lines and matches them by prefix. Condition texts
 * go through GetQuotedValue into caller buffers, and EvaluateBoardChassisText hands the results to
 * the tests it is given. Table lines are split by SplitTableCells, and CleanSystemIdCell then runs
 * a cell through TrimField and StripSingleQuotes. TrimField edits its argument in place, so the
 * callers here pass it a private copy.
 */
#include "selvid/core/TextRules.h"

#include <cstring>

#include "selvid/core/SelvidCodes.h"

namespace selvid {
namespace {

constexpr std::size_t kBlankRuleLength = 30;
constexpr const char* kVirtualPrefixes[] = {"Virtual Machine", "VMware Virtual Platform", "HVM"};
constexpr const char* kVirtualBoardOnlyPrefix = "440BX";

bool StartsWith(const char* value, const char* prefix) {
  return std::strncmp(value, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

bool GetQuotedValue(const char* key, const char* text, char* out) {
  if (key == nullptr || text == nullptr || out == nullptr || *text == '\0') return false;
  char work[kQuotedWorkChars + 1] = {};
  std::strncpy(work, text, kQuotedWorkChars);  // the rest of work stays zero
  const char* keyAt = std::strstr(work, key);
  if (keyAt == nullptr) return false;
  // The search takes the first quote anywhere behind the start of the key. For board="D30" the
  // quotes sit at 6 and 10, which gives a length of 3.
  const char* open = std::strchr(keyAt, '"');
  if (open == nullptr) return false;
  const char* close = std::strchr(open + 1, '"');
  if (close == nullptr) return false;
  const std::size_t length = static_cast<std::size_t>(close - (open + 1));  // < 511 by construction
  std::memcpy(out, open + 1, length);
  out[length] = '\0';
  return true;
}

char* TrimField(char* text) {
  if (text == nullptr) return nullptr;
  std::size_t length = 0;
  // Replacement comes before the trailing cut, so a closing quote or line feed at the end is cut
  // along with the blanks.
  for (char* c = text; *c != '\0'; ++c, ++length) {
    if (*c == '"' || *c == '\t' || *c == '\n') *c = ' ';
  }
  while (length > 0 && text[length - 1] == ' ') text[--length] = '\0';
  char* first = text;
  while (*first == ' ') ++first;
  // The result can point into the middle of text, so it lives only as long as that buffer and must
  // not be freed in its place.
  return first;
}

std::string StripSingleQuotes(const std::string& cell) {
  const std::size_t open = cell.find('\'');
  if (open == std::string::npos) return cell;
  const std::size_t close = cell.find('\'', open + 1);
  if (close == std::string::npos) return cell.substr(open + 1);
  return cell.substr(open + 1, close - open - 1);
}

bool IsMissingValue(const char* value) {
  if (value == nullptr || *value == '\0') return true;
  const std::size_t length = std::strlen(value);
  // Longer texts count as present even when they are all blanks: 31 blanks are a value, 30 are
  // not.
  if (length > kBlankRuleLength) return false;
  return std::strspn(value, " ") == length;
}

bool HasVirtualPrefix(const char* value) {
  if (value == nullptr) return false;
  for (const char* prefix : kVirtualPrefixes) {
    if (StartsWith(value, prefix)) return true;
  }
  return false;
}

bool HasVirtualBoardPrefix(const char* value) {
  return HasVirtualPrefix(value) || (value != nullptr && StartsWith(value, kVirtualBoardOnlyPrefix));
}

std::string DNumberOf(const std::string& boardText) {
  const std::size_t d = boardText.find('D');
  return d == std::string::npos ? std::string() : boardText.substr(d);
}

std::string StoredBoardText(const std::string& dNumber, const std::string& boardText) {
  if (boardText == dNumber) return dNumber;
  return dNumber + " == " + boardText;
}

bool ListAcceptsValue(const char* list, const char* value) {
  if (list == nullptr || *list == '\0' || value == nullptr) return false;
  std::string work(list);
  std::size_t start = 0;
  while (start <= work.size()) {
    std::size_t comma = work.find(',', start);
    if (comma == std::string::npos) comma = work.size();
    if (comma > start) {
      std::string element = work.substr(start, comma - start);
      // trimmed points into element, so both must stay in this block. For the list "D30, D31" the
      // second element becomes "D31" and accepts "D3128".
      const char* trimmed = TrimField(&element[0]);
      if (std::strncmp(value, trimmed, std::strlen(trimmed)) == 0) return true;
    }
    start = comma + 1;
  }
  return false;
}

bool EvaluateBoardChassisText(const char* text, const ListTest& boardTest, const ListTest& chassisTest) {
  if (text == nullptr) return false;
  char board[kTextBufferSize] = {};
  char chassis[kTextBufferSize] = {};
  const bool hasBoardValue = GetQuotedValue("board", text, board);
  const bool hasChassisValue = GetQuotedValue("chassis", text, chassis);
  if (!hasBoardValue && !hasChassisValue) return false;
  const bool mentionsBoard = std::strstr(text, "board") != nullptr;
  const bool mentionsChassis = std::strstr(text, "chassis") != nullptr;
  // The buffers start zeroed, so a word whose value could not be read hands its test an empty
  // string.
  if (mentionsBoard && mentionsChassis) return boardTest(board) && chassisTest(chassis);
  if (mentionsBoard) return boardTest(board);
  return chassisTest(chassis);
}

bool IsTableComment(const std::string& line) {
  return line.find('#') != std::string::npos && line.find("--+--") == std::string::npos;
}

std::vector<std::string> SplitTableCells(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t start = 0;
  while (start < line.size()) {
    const std::size_t bar = line.find('|', start);
    const std::size_t end = bar == std::string::npos ? line.size() : bar;
    // Empty cells vanish and later ones move up: "|a||b|" gives a at index 0 and b at 1. A cell
    // holding a blank keeps its place.
    if (end > start) cells.push_back(line.substr(start, end - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return cells;
}

std::string CleanSystemIdCell(const std::string& cell, std::size_t fieldSize) {
  std::string work(cell);
  work.push_back('\0');
  // Trimming runs before the quotes are stripped, so blanks inside them survive: "' AB '" gives "
  // AB ".
  std::string cleaned = StripSingleQuotes(TrimField(&work[0]));
  if (fieldSize > 0 && cleaned.size() > fieldSize - 1) cleaned.resize(fieldSize - 1);
  return cleaned;
}

void CopyBounded(char* buffer, std::size_t bufferSize, const std::string& text) {
  // A size of 0 has to leave here, since bufferSize - 1 would wrap to the largest size_t and lift
  // the bound.
  if (buffer == nullptr || bufferSize == 0) return;
  const std::size_t length = text.size() < bufferSize - 1 ? text.size() : bufferSize - 1;
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

}  // namespace selvid
