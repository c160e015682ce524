#include "stub/ui/MsgBoxMarkup.h"

#include "stub/util/TextBits.h"

namespace kmsgbox {

const char kDefaultTitles[] = "|Error|Attention|Confirm|";

namespace {

const char kLineBreak[] = "\r\n";

// Replaces a tag in any letter case; the tags are plain ASCII, so an upper-cased
// copy finds them at the same offsets.
void ReplaceAllIgnoringCase(std::string& text, const std::string& upperTag, const std::string& to) {
  std::string upper = UpperAscii(text);
  for (std::size_t at = upper.find(upperTag); at != std::string::npos; at = upper.find(upperTag, at + to.size())) {
    text.replace(at, upperTag.size(), to);
    upper.replace(at, upperTag.size(), to);
  }
}

// Removes every "<B>" and "</B>" in one walk from left to right, so every recorded offset
// is an offset into the final text: a run starts at an opening tag and ends at the next
// closing tag; an opening tag inside a run, a closing tag outside one and an opening tag
// that is never closed leave no trace and make nothing bold.
std::vector<BoldRun> ExtractBoldRuns(std::string& text) {
  static const std::string kOpen = "<B>";
  static const std::string kClose = "</B>";
  std::vector<BoldRun> runs;
  std::string upper = UpperAscii(text);
  bool inRun = false;
  std::size_t runStart = 0;
  std::size_t at = 0;
  while ((at = upper.find('<', at)) != std::string::npos) {
    const bool opens = upper.compare(at, kOpen.size(), kOpen) == 0;
    const bool closes = upper.compare(at, kClose.size(), kClose) == 0;
    if (!opens && !closes) {
      ++at;
      continue;
    }
    const std::size_t length = opens ? kOpen.size() : kClose.size();
    text.erase(at, length);
    upper.erase(at, length);
    if (opens && !inRun) {
      inRun = true;
      runStart = at;
    } else if (closes && inRun) {
      inRun = false;
      if (at > runStart) runs.push_back(BoldRun{runStart, at});
    }
  }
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
  text = textbits::ReplaceAll(text, "\\\\n", kLineBreak);
  text = textbits::ReplaceAll(text, "\\\\t", "\t");
  ReplaceAllIgnoringCase(text, "<P>", kLineBreak);
  ReplaceAllIgnoringCase(text, "<T>", "\t");
  if (text.compare(0, 4, "<<b>") == 0) text.erase(0, 1);
  result.boldRuns = ExtractBoldRuns(text);
  return result;
}

}  // namespace kmsgbox
