#pragma once
// The portable rules of the process utilities: how paths compare, how a tasklist report and a
// process list are searched, how a console program's command line is formed, and how the
// windows of one process are scored to find its main window (TAnalizer).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace processrules {

// Stands in for a short path that does not exist: no short path equals it.
constexpr const char* kNoShortPath = "*XX*";
// Stands in for a file name that must not be compared.
constexpr const char* kNoFileName = "*X*";

// Equal after trimming blanks at both ends and upper-casing.
bool SamePath(const std::string& a, const std::string& b);
// The path trimmed, with every double quote at either end removed.
std::string WithoutEnclosingQuotes(const std::string& path);

// The process id of the first line of a "tasklist.exe /FO csv" report whose first field is
// name (trimmed, letter case ignored); 0 when no line gives an id greater than 0.
std::uint32_t ProcessIdFromTasklist(const std::string& report, const std::string& name);

// Splits an item "name=id" of a process list at its last "="; the id is 0 when it does not parse.
struct ProcessListItem {
  std::string name;
  std::uint32_t id = 0;
};
ProcessListItem SplitProcessListItem(const std::string& item);

// Searches a "|"-list of "name=id" items from its last item to its first: the first whose name
// equals searchName, or whose short form (shortFormOf) equals shortName, gives its id; else 0.
std::uint32_t FindIdInProcessList(const std::string& list, const std::string& searchName,
                                  const std::string& shortName,
                                  const std::function<std::string(const std::string&)>& shortFormOf);

// ---- Running a console program ---------------------------------------------------------------
// A command line may hold 32,767 characters with its terminating zero.
constexpr std::size_t kMaxCommandLine = 32766;
constexpr std::uint32_t kStartFailedExitCode = 21;
constexpr const char* kCommandLineTooLong = "Command line is too long";
constexpr std::size_t kFailureCommandPrefix = 256;
constexpr std::size_t kPipeReadLimit = 30000;

// A program path with a blank and without quotes is quoted; parameters follow after a blank.
std::string ExecCommandLine(const std::string& program, const std::string& parameters);
// The error text of a program that could not be started.
std::string ExecStartFailureText(const std::string& commandLine, const std::string& systemText);
// The first wait slice: 1 ms when a callback follows the output, else 100 ms.
std::uint32_t FirstWaitSlice(bool withCallback);
// Once output has arrived, every round shortens a slice above 10 ms by 10 ms.
std::uint32_t NextWaitSlice(std::uint32_t slice, bool outputArrived);

// ---- Main-window scoring ------------------------------------------------------------------------
// Collects the top-level windows of one process (handles as integers, at most 2001) and picks
// the one that owns the most of them; a window with text scores above one without, a visible
// one above a hidden one.
class TAnalizer {
 public:
  static constexpr std::size_t kMaxWindows = 2001;

  explicit TAnalizer(std::uint32_t processId = 0) : processId_(processId) {}
  std::uint32_t ProcessId() const { return processId_; }

  // False (and nothing stored) once kMaxWindows windows are held.
  bool Add(std::uintptr_t window);
  std::size_t Count() const { return count_; }

  struct WindowFacts {
    std::function<std::uintptr_t(std::uintptr_t)> topOwner;  // follows the owner links to the end
    std::function<bool(std::uintptr_t)> hasText;
    std::function<bool(std::uintptr_t)> visible;
  };
  // The winning window, or 0 when nothing scores above 0.
  std::uintptr_t MainWindow(const WindowFacts& facts);
  std::uint16_t Score(std::size_t index) const { return index < count_ ? scores_[index] : 0; }

 private:
  std::uint32_t processId_;
  std::vector<std::uintptr_t> windows_ = std::vector<std::uintptr_t>(kMaxWindows, 0);
  std::vector<std::uint16_t> scores_ = std::vector<std::uint16_t>(kMaxWindows, 0);
  std::size_t count_ = 0;
};

}  // namespace processrules
