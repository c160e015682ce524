#pragma once
// Text rules shared by the plug-in's conditions: quoted values, field trimming, the blank
// rule, virtual-platform prefixes, D-numbers, list matching and the System-ID table cells.
// Portable: no <windows.h>.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace selvid {

// Copies the double-quoted value that follows the first occurrence of key in text into out
// (a caller buffer of at least 512 bytes). The key is found as a plain substring, so
// "appname" also matches inside "rivappname". Only the first 511 characters of text are
// looked at. False for a null key, text or out, an empty text, a missing key or a missing
// opening or closing quote; out is then untouched.
bool GetQuotedValue(const char* key, const char* text, char* out);

// Turns double quotes, tabs and line feeds into blanks, cuts trailing blanks (overwriting
// them with zeros) and returns a pointer to the first non-blank character. Changes text in
// place; a null text gives null.
char* TrimField(char* text);

// The value between the first single quote and the next one (or the end when there is no
// second quote); a text without a single quote comes back unchanged.
std::string StripSingleQuotes(const std::string& cell);

// A source value is missing when it is null, empty, or made of 1 to 30 blanks.
bool IsMissingValue(const char* value);

// Model names and chassis IDs of virtual machines begin with one of these.
bool HasVirtualPrefix(const char* value);
// Board texts of virtual machines: the virtual prefixes or "440BX".
bool HasVirtualBoardPrefix(const char* value);

// The part of a system-board text from its first capital D to its end; empty when the text
// has no D.
std::string DNumberOf(const std::string& boardText);

// The text stored as "systemBoard": the D-number alone when the board text is the D-number,
// otherwise "<D-number> == <board text>".
std::string StoredBoardText(const std::string& dNumber, const std::string& boardText);

// True when value begins with one element of the comma-separated list. Empty elements
// between commas are skipped; an element that trims to nothing accepts every value.
bool ListAcceptsValue(const char* list, const char* value);

// The keyword texts of the "Valid System ?" condition: board="..." and chassis="...".
// Neither value present → false. Both words in the text → board test, then chassis test
// only when the board test passed; otherwise the test of the word that is there.
using ListTest = std::function<bool(const char* value)>;
bool EvaluateBoardChassisText(const char* text, const ListTest& boardTest, const ListTest& chassisTest);

// System-ID and FC table lines: a line holding '#' but not "--+--" is a comment.
bool IsTableComment(const std::string& line);
// Cells of a table line split at '|'; runs of '|' count as one separator and separators at
// the ends produce no cell.
std::vector<std::string> SplitTableCells(const std::string& line);
// A System-ID cell cleaned: the trimming rule, leading blanks skipped, single quotes
// stripped, then cut to fit a field of fieldSize bytes (terminating zero included).
std::string CleanSystemIdCell(const std::string& cell, std::size_t fieldSize);

// Copies text into a buffer of bufferSize bytes, cut to fit, always zero-terminated.
void CopyBounded(char* buffer, std::size_t bufferSize, const std::string& text);

}  // namespace selvid
