#pragma once
// The message box's small tag language: "\\n", "\\t", "<P>", "<T>" and "<B>" ... "</B>".
#include <cstddef>
#include <string>
#include <vector>

namespace kmsgbox {

// A bold run as character offsets into the converted text: start inclusive, end exclusive.
struct BoldRun {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const BoldRun& other) const { return start == other.start && end == other.end; }
};

struct MarkedText {
  std::string text;  // lines end in CR LF
  std::vector<BoldRun> boldRuns;
};

// The default titles "Error", "Attention" and "Confirm", as one self-delimited list.
extern const char kDefaultTitles[];

// Mode 0 puts the title in front of the text as a bold heading; a default title is
// shown in upper case ("ERROR"), a translated one keeps its letters.
std::string ComposeHeading(const std::string& title, const std::string& text);

// Turns markup into plain text with line breaks, tabs and the bold runs to apply.
MarkedText ConvertMarkup(const std::string& markup);

}  // namespace kmsgbox
