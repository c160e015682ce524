#include "MsgBoxMarkup.h"

namespace kmsgbox {

const char kDefaultTitles[] = "|Error|Attention|Confirm|";

namespace {

const char kLineBreak[] = "\r\n";

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperAscii(std::string text) {
  for (char& c : text) c = UpperAscii(c);
  return text;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Replaces a tag in any letter case; the tags are plain ASCII, so an upper-cased
// copy finds them at the same offsets.
void ReplaceAllIgnoringCase(std::string& text, const std::string& upperTag, const std::string& to) {
  std::string upper = UpperAscii(text);
  for (std::size_t at = upper.find(upperTag); at != std::string::npos; at = upper.find(upperTag, at + to.size())) {
    text.replace(at, upperTag.size(), to);
    upper.replace(at, upperTag.size(), to);
  }
}

// Removes every "<B>" and records a run up to the next "</B>" behind it. A closing tag
// is looked for behind its opening tag only, so a stray "</B>" earlier in the text does
// not cost a later pair its bold run.
std::vector<BoldRun> ExtractBoldRuns(std::string& text) {
  static const std::string kOpen = "<B>";
  static const std::string kClose = "</B>";
  std::vector<BoldRun> runs;
  std::string upper = UpperAscii(text);
  for (std::size_t open = upper.find(kOpen); open != std::string::npos; open = upper.find(kOpen)) {
    text.erase(open, kOpen.size());
    upper.erase(open, kOpen.size());
    const std::size_t close = upper.find(kClose, open);
    if (close == std::string::npos) continue;
    text.erase(close, kClose.size());
    upper.erase(close, kClose.size());
    if (close > open) runs.push_back(BoldRun{open, close});
  }
  ReplaceAllIgnoringCase(text, kClose, "");
  return runs;
}

}  // namespace

std::string ComposeHeading(const std::string& title, const std::string& text) {
  const bool isDefaultTitle = std::string(kDefaultTitles).find(title) != std::string::npos;
  const std::string heading = isDefaultTitle ? UpperAscii(title) : title;
  return "<<b>" + heading + "</b><P><P>" + text + "<P>";
}

MarkedText ConvertMarkup(const std::string& markup) {
  MarkedText result;
  std::string& text = result.text;
  text = markup;
  ReplaceAll(text, "\\\\n", kLineBreak);
  ReplaceAll(text, "\\\\t", "\t");
  ReplaceAllIgnoringCase(text, "<P>", kLineBreak);
  ReplaceAllIgnoringCase(text, "<T>", "\t");
  if (text.compare(0, 4, "<<b>") == 0) text.erase(0, 1);
  result.boldRuns = ExtractBoldRuns(text);
  return result;
}

}  // namespace kmsgbox
