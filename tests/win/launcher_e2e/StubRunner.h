#pragma once
// Runs a packaged stub as a real process under Wine, in a folder of its own, and looks at what
// it does: its windows, its message boxes, the demo engine's report. Whatever fails, the
// destructor ends the process and removes the folder.
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "stub/util/WinHandle.h"

namespace e2e {

std::string BinFolder();  // where stub.exe and Engine.exe are
std::string StubImage();  // the bytes of stub.exe
// The bytes of stub_faults.exe, the test build of the stub in which every allocation above
// kAllocationLimitVariable (bytes) fails.
std::string FaultStubImage();
constexpr const char* kAllocationLimitVariable = "STUB_FAULT_ALLOCATION_LIMIT";
// In stub_faults.exe the clock of the transfers' limits runs this many times faster.
constexpr const char* kClockSpeedVariable = "STUB_FAULT_CLOCK_SPEED";
std::string EngineImage();

// Name and value of environment variables given to a started process on top of this one's
// (LANG and LC_ALL choose the locale of a process under Wine).
using Environment = std::vector<std::pair<std::string, std::string>>;

// Key=value lines of the demo engine's report; repeated keys collect in order.
struct EngineReport {
  bool exists = false;
  std::multimap<std::string, std::string> values;
  std::string Get(const std::string& key) const;
  std::vector<std::string> All(const std::string& key) const;
};
EngineReport ReadEngineReport(const std::string& path);

class StubRun {
 public:
  // A fresh folder under the temporary path named after the test.
  explicit StubRun(const std::string& testName);
  // A fresh folder at exactly that path (for programs whose long names need a short folder).
  struct AtFolder {
    std::string path;
  };
  explicit StubRun(const AtFolder& folder);
  ~StubRun();
  StubRun(const StubRun&) = delete;
  StubRun& operator=(const StubRun&) = delete;

  const std::string& Folder() const { return folder_; }
  std::string PathOf(const std::string& name) const { return folder_ + "\\" + name; }
  // Writes the package as folder\exeName.
  std::string Place(const std::string& exeName, const std::string& bytes);
  bool Start(const std::string& exePath, const std::string& arguments, const Environment& environment = {});
  // Waits for the end; false on timeout (the process is then terminated).
  bool WaitForExit(DWORD timeoutMs);
  DWORD ExitCode() const { return exitCode_; }
  DWORD ProcessId() const { return processId_; }
  HANDLE Process() const { return process_.get(); }
  bool Running() const;

  // A visible top-level window of the stub's process with the class, or null.
  HWND FindWindowOfClass(const std::string& className, bool visibleOnly = true) const;
  // Waits (pumping messages) until a visible window of the class appears; null on timeout.
  HWND WaitForWindow(const std::string& className, DWORD timeoutMs) const;

 private:
  std::string folder_;
  win::KernelHandle process_;
  DWORD processId_ = 0;
  DWORD exitCode_ = STILL_ACTIVE;
};

// The full path of the program a process runs; empty when it cannot be asked.
std::string ImagePathOf(DWORD processId);
// A top-level window of the class whose process runs the program at imagePath (letter case
// ignored), or null: a window of the same class from another test's run does not count.
HWND FindWindowOfClassIn(const std::string& className, const std::string& imagePath);

// Ends every process whose program lies in the folder (a copy the stub started, a dialog).
void EndProcessesIn(const std::string& folder);

// The text of a message box (its rich edit control).
std::string MessageBoxText(HWND box);
// Waits until the box shows its text and its buttons (it is filled after it appears); false
// on timeout or when the box went away.
bool WaitForBoxFilled(HWND box, DWORD timeoutMs);
// Clicks the box's button with that caption (or its first button).
bool ClickButton(HWND box, const std::string& caption);
std::string WindowTextOf(HWND window);
// The folder where the stub extracts: the temporary path + "SETUP_" + the exe's time of day.
std::string PrimaryFolderFor(const std::string& exePath);

}  // namespace e2e
