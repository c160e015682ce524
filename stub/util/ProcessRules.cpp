/*
 * Decides from text and numbers which process or window a search means, and how a console
 * program's command line looks. Callers fetch the report, list or window handles and pass them in;
 * short paths and window queries arrive as callbacks, so nothing here calls Windows directly. An
 * id or window of 0 stands for no result. TAnalizer must have been filled through Add before
 * MainWindow scores the handles.
 */
#include "stub/util/ProcessRules.h"

#include "stub/util/KSUB.h"
#include "stub/util/TextBits.h"
#include "stub/util/Utils.h"

namespace processrules {

bool SamePath(const std::string& a, const std::string& b) {
  return UpperAscii(textbits::Trim(a)) == UpperAscii(textbits::Trim(b));
}

std::string WithoutEnclosingQuotes(const std::string& path) {
  const std::string trimmed = textbits::Trim(path);
  const std::size_t first = trimmed.find_first_not_of('"');
  if (first == std::string::npos) return std::string();
  return trimmed.substr(first, trimmed.find_last_not_of('"') + 1 - first);
}

namespace {

std::string Strip(const std::string& text, char c) {
  const std::size_t first = text.find_first_not_of(c);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(c) + 1 - first);
}

// Accepts 1 through 4,294,967,295 only, so a negative or larger number becomes 0 instead of being
// cut down to the id of some other process.
std::uint32_t IdFromText(const std::string& text) {
  const std::int64_t id = StrToInt64Def(text, 0);
  return id > 0 && id <= 0xFFFFFFFFLL ? static_cast<std::uint32_t>(id) : 0;
}

}  // namespace

// A line "a.exe","12" becomes ,a.exe,12, so that item 0 is the name and item 1 the id. A matching
// line without a usable id does not end the search.
std::uint32_t ProcessIdFromTasklist(const std::string& report, const std::string& name) {
  std::string lines = textbits::ReplaceAll(textbits::Trim(report), "\"", "");
  lines = "|" + Strip(textbits::ReplaceAll(lines, "\r\n", "|"), '|') + "|";
  for (const std::string& line : SUB::Items(lines)) {
    const std::string fields = "," + Strip(line, ',') + ",";
    if (!SameTextTrim(SUB::Item(fields, 0), name)) continue;
    const std::uint32_t id = IdFromText(SUB::Item(fields, 1));
    if (id > 0) return id;
  }
  return 0;
}

ProcessListItem SplitProcessListItem(const std::string& item) {
  // The last "=" separates, because a file name may hold one itself: "a=b.exe=12" gives "a=b.exe"
  // and 12.
  const std::size_t equals = item.rfind('=');
  if (equals == std::string::npos) return {item, 0};
  return {item.substr(0, equals), IdFromText(item.substr(equals + 1))};
}

std::uint32_t FindIdInProcessList(const std::string& list, const std::string& searchName,
                                  const std::string& shortName,
                                  const std::function<std::string(const std::string&)>& shortFormOf) {
  for (const std::string& entry : SUB::Items(SUB::Reverse(list))) {
    const ProcessListItem item = SplitProcessListItem(entry);
    if (SamePath(item.name, searchName)) return item.id;
    const std::string itemShort = shortName.empty() ? std::string() : shortFormOf(item.name);
    if (!itemShort.empty() && SamePath(itemShort, shortName)) return item.id;
  }
  return 0;
}

std::string ExecCommandLine(const std::string& program, const std::string& parameters) {
  std::string line = program;
  if (program.find(' ') != std::string::npos && program.find('"') == std::string::npos)
    line = "\"" + WithoutEnclosingQuotes(program) + "\"";
  if (!parameters.empty()) line += " " + parameters;
  return line;
}

std::string ExecStartFailureText(const std::string& commandLine, const std::string& systemText) {
  if (commandLine.size() > kMaxCommandLine) return kCommandLineTooLong;
  return commandLine.substr(0, kFailureCommandPrefix) + " --- " + systemText;
}

std::uint32_t FirstWaitSlice(bool withCallback) { return withCallback ? 1 : 100; }

std::uint32_t NextWaitSlice(std::uint32_t slice, bool outputArrived) {
  // 100 falls to 10 in nine rounds and stays there; a slice of 1 is left alone, so the unsigned
  // subtraction cannot wrap.
  return outputArrived && slice > 10 ? slice - 10 : slice;
}

bool TAnalizer::Add(std::uintptr_t window) {
  if (count_ >= kMaxWindows) return false;
  windows_[count_] = window;
  scores_[count_] = 0;
  ++count_;
  return true;
}

std::uintptr_t TAnalizer::MainWindow(const WindowFacts& facts) {
  for (std::size_t i = 0; i < count_; ++i) {
    const std::uintptr_t top = facts.topOwner(windows_[i]);
    for (std::size_t j = 0; j < count_; ++j)
      if (windows_[j] == top) ++scores_[j];
  }
  std::uintptr_t best = 0;
  std::uint16_t bestScore = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    // The count times 4 leaves room for text (2) and visibility (1), so one more owned window
    // outweighs both: a count of 2 gives 8, a count of 1 with text and visible gives 7. Even 2,001
    // windows reach only 8,007, which fits 16 bits.
    std::uint16_t score = static_cast<std::uint16_t>(scores_[i] << 2);
    if (facts.hasText(windows_[i])) score = static_cast<std::uint16_t>(score + 2);
    if (facts.visible(windows_[i])) score = static_cast<std::uint16_t>(score + 1);
    scores_[i] = score;
    // Only a higher score replaces the best, so the window added first wins a tie.
    if (score > bestScore) {
      bestScore = score;
      best = windows_[i];
    }
  }
  return best;
}

}  // namespace processrules
