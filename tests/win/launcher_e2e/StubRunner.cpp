/*
 * Runs a program in a temporary folder of its own, watches its windows from outside and reads the
 * report the engine wrote. Constructing a StubRun empties the folder, Place fills it, and Start
 * stores the process handle and id on which the waiting and window searches depend. Windows are
 * found by class together with either that id or an image path, and boxes are then read and
 * answered through messages. The waits poll against GetTickCount and pump messages between tries.
 * Destruction ends the processes still running from the folder before deleting it.
 */
#include "tests/win/launcher_e2e/StubRunner.h"

#include <tlhelp32.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "stub/util/Files.h"
#include "stub/util/UtilsWin.h"
#include "tests/support/WinTestSupport.h"
#include "tests/win/launcher_e2e/HandPackage.h"

namespace e2e {

// Must end with a separator, since callers append file names to it directly.
std::string BinFolder() { return testsupport::ThisProgramFolder(); }
std::string StubImage() { return handpack::ReadFile(BinFolder() + "stub.exe"); }
std::string FaultStubImage() { return handpack::ReadFile(BinFolder() + "stub_faults.exe"); }
std::string EngineImage() { return handpack::ReadFile(BinFolder() + "Engine.exe"); }

// A missing key and a key with an empty value both give an empty string. For a key that occurs
// several times, such as File, use All.
std::string EngineReport::Get(const std::string& key) const {
  const auto found = values.find(key);
  return found == values.end() ? std::string() : found->second;
}

std::vector<std::string> EngineReport::All(const std::string& key) const {
  std::vector<std::string> all;
  for (auto [it, end] = values.equal_range(key); it != end; ++it) all.push_back(it->second);
  return all;
}

EngineReport ReadEngineReport(const std::string& path) {
  EngineReport report;
  std::ifstream in(path, std::ios::binary);
  if (!in) return report;
  report.exists = true;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) report.values.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return report;
}

// The process id in the name keeps test programs running at the same time apart: test "search" in
// process 1234 gets e2e_search_1234.
StubRun::StubRun(const std::string& testName)
    : StubRun(AtFolder{TempDir(true) + "e2e_" + testName + "_" + std::to_string(::GetCurrentProcessId())}) {}

// Process ids are reused, so a folder of this name may remain from an earlier run; it is removed
// first.
StubRun::StubRun(const AtFolder& folder) : folder_(folder.path) {
  DeleteTree(folder_, true);
  ForceFolders(folder_);
}

StubRun::~StubRun() {
  // TerminateProcess only begins the ending, hence the wait: Windows does not delete the file of a
  // program that is still running.
  if (process_ && Running()) {
    ::TerminateProcess(process_.get(), 255);
    ::WaitForSingleObject(process_.get(), 5000);
  }
  // Boxes or engine dialogs left by a failed test end with their process; copies started from
  // the folder too.
  EndProcessesIn(folder_);
  DeleteTree(folder_, true);
}

// Gives an empty string for a process that has ended or may not be opened; the callers take that
// as no match. size goes in as the buffer's capacity and comes back as the length without the
// terminator.
std::string ImagePathOf(DWORD processId) {
  win::KernelHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  char path[2048] = {};
  DWORD size = sizeof(path);
  return process && ::QueryFullProcessImageNameA(process.get(), 0, path, &size) ? std::string(path, size)
                                                                                : std::string();
}

namespace {

// Borrows the caller's strings; that holds because EnumWindows returns only after its last
// callback.
struct ClassInImage {
  const std::string* className;
  const std::string* imagePath;
  HWND found = nullptr;
};

BOOL CALLBACK MatchClassInImage(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<ClassInImage*>(data);
  char name[256] = {};
  ::GetClassNameA(window, name, sizeof(name));
  // The class is compared first, so a process is opened only for windows that already match. TRUE
  // goes on to the next window, FALSE ends the enumeration.
  if (*search->className != name) return TRUE;
  DWORD processId = 0;
  ::GetWindowThreadProcessId(window, &processId);
  const std::string image = ImagePathOf(processId);
  if (::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, image.c_str(), -1, search->imagePath->c_str(), -1) !=
      CSTR_EQUAL)
    return TRUE;
  search->found = window;
  return FALSE;
}

// This process's environment with the given variables replaced or added, as a block for
// CreateProcess.
std::string EnvironmentBlock(const Environment& overrides) {
  std::string block;
  // The '=' must follow right after the name, so replacing PATH leaves PATHEXT alone. Case is
  // ignored, as Windows does for variable names.
  const auto overridden = [&overrides](const std::string& entry) {
    for (const auto& [name, value] : overrides)
      if (entry.size() > name.size() && entry[name.size()] == '=' &&
          ::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, entry.c_str(), static_cast<int>(name.size()),
                           name.c_str(), static_cast<int>(name.size())) == CSTR_EQUAL)
        return true;
    return false;
  };
  char* strings = ::GetEnvironmentStringsA();
  for (const char* entry = strings; entry && *entry; entry += std::strlen(entry) + 1)
    if (!overridden(entry)) block += std::string(entry) + '\0';
  if (strings) ::FreeEnvironmentStringsA(strings);
  // The terminator is added as a char; the literal "\0" would append nothing. The block ends with
  // one more null, so a single A=1 becomes A=1, null, null.
  for (const auto& [name, value] : overrides) block += name + "=" + value + '\0';
  return block + '\0';
}

}  // namespace

// For top-level windows of a process whose id is not known, such as a copy the stub started;
// nullptr if there is none.
HWND FindWindowOfClassIn(const std::string& className, const std::string& imagePath) {
  ClassInImage search{&className, &imagePath};
  ::EnumWindows(MatchClassInImage, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void EndProcessesIn(const std::string& folder) {
  // The trailing separator keeps e2e_search_12 from matching programs in e2e_search_123.
  const std::string prefix = folder + "\\";
  win::KernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return;
  PROCESSENTRY32 entry = {};
  // Process32First fails unless the size is set beforehand.
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32First(snapshot.get(), &entry); more; more = ::Process32Next(snapshot.get(), &entry)) {
    const std::string image = ImagePathOf(entry.th32ProcessID);
    // The length check comes first because the comparison reads prefix.size() characters of the
    // image path; it also drops the empty path of a process that could not be opened.
    if (image.size() <= prefix.size() || ::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, image.c_str(),
                                                          static_cast<int>(prefix.size()), prefix.c_str(),
                                                          static_cast<int>(prefix.size())) != CSTR_EQUAL)
      continue;
    // SYNCHRONIZE is needed for the wait after the termination.
    win::KernelHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID));
    if (process && ::TerminateProcess(process.get(), 255)) ::WaitForSingleObject(process.get(), 5000);
  }
}

// The name may hold subfolders, as in\Engine.exe does; they are created before the file is
// written.
std::string StubRun::Place(const std::string& exeName, const std::string& bytes) {
  const std::string path = PathOf(exeName);
  ForceFolders(path.substr(0, path.rfind('\\')));
  handpack::WriteFile(path, bytes);
  return path;
}

bool StubRun::Start(const std::string& exePath, const std::string& arguments, const Environment& environment) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started = {};
  // Quoted because the path may contain spaces and, without an application name, CreateProcess
  // takes the program from this line.
  std::string commandLine = "\"" + exePath + "\"" + (arguments.empty() ? "" : " " + arguments);
  // Without overrides the child gets a null block and inherits this process's environment.
  std::string block = environment.empty() ? std::string() : EnvironmentBlock(environment);
  if (!::CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, block.empty() ? nullptr : &block[0],
                        folder_.c_str(), &startup, &started))
    return false;
  process_.reset(started.hProcess);
  win::KernelHandle thread(started.hThread);
  processId_ = started.dwProcessId;
  exitCode_ = STILL_ACTIVE;
  return true;
}

// On the handle: a process may well end with the code 259 (STILL_ACTIVE).
bool StubRun::Running() const { return process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

// On a timeout the process is killed and exitCode_ keeps the STILL_ACTIVE that Start gave it; it
// is read only after a normal end.
bool StubRun::WaitForExit(DWORD timeoutMs) {
  const DWORD start = ::GetTickCount();
  while (Running()) {
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 is
    // 0x200, or 512 ms.
    if (::GetTickCount() - start > timeoutMs) {
      ::TerminateProcess(process_.get(), 255);
      ::WaitForSingleObject(process_.get(), 5000);
      return false;
    }
    testsupport::PumpMessagesFor(50);
  }
  ::GetExitCodeProcess(process_.get(), &exitCode_);
  return true;
}

namespace {
struct Search {
  DWORD processId;
  std::string className;
  bool visibleOnly;
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId) return TRUE;
  if (search->visibleOnly && !::IsWindowVisible(window)) return TRUE;
  char name[512] = {};
  ::GetClassNameA(window, name, sizeof(name));
  if (search->className != name) return TRUE;
  search->found = window;
  return FALSE;
}
}  // namespace

// Sees windows of the started process only, not those of the engine or another child, which have
// ids of their own.
HWND StubRun::FindWindowOfClass(const std::string& className, bool visibleOnly) const {
  Search search{processId_, className, visibleOnly, nullptr};
  ::EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND StubRun::WaitForWindow(const std::string& className, DWORD timeoutMs) const {
  const DWORD start = ::GetTickCount();
  for (;;) {
    // Looks before checking the time, so even a timeout of 0 searches once. A process that has
    // ended stops the wait early, so nullptr does not always mean a timeout.
    if (HWND window = FindWindowOfClass(className)) return window;
    if (::GetTickCount() - start > timeoutMs || !Running()) return nullptr;
    testsupport::PumpMessagesFor(50);
  }
}

namespace {
BOOL CALLBACK FindRichEdit(HWND child, LPARAM param) {
  char name[64] = {};
  ::GetClassNameA(child, name, sizeof(name));
  // The first name is the class of riched32.dll, the second that of riched20.dll, so a box made
  // with either is read.
  if (std::string(name) == "RICHEDIT" || std::string(name) == "RichEdit20A") {
    *reinterpret_cast<HWND*>(param) = child;
    return FALSE;
  }
  return TRUE;
}
}  // namespace

std::string WindowTextOf(HWND window) {
  char text[8192] = {};
  // WM_GETTEXT is sent because GetWindowText does not fetch the text of a control in another
  // process. The call blocks until the window's thread answers, and text beyond 8191 characters is
  // cut off.
  const LRESULT length = ::SendMessageA(window, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text));
  return std::string(text, static_cast<std::size_t>(length > 0 ? length : 0));
}

std::string MessageBoxText(HWND box) {
  HWND edit = nullptr;
  ::EnumChildWindows(box, FindRichEdit, reinterpret_cast<LPARAM>(&edit));
  return edit ? WindowTextOf(edit) : std::string();
}

namespace {
// first is the fallback for when no button bears the caption.
struct ButtonSearch {
  std::string caption;
  HWND first;
  HWND match;
};
BOOL CALLBACK FindButton(HWND child, LPARAM param) {
  auto* search = reinterpret_cast<ButtonSearch*>(param);
  char name[64] = {};
  ::GetClassNameA(child, name, sizeof(name));
  if (std::string(name) != "Button") return TRUE;
  if (!search->first) search->first = child;
  if (WindowTextOf(child) == search->caption) {
    search->match = child;
    return FALSE;
  }
  return TRUE;
}
}  // namespace

// A box can be found before its controls are filled in; this waits until it has both text and a
// button, and gives up if the box is destroyed.
bool WaitForBoxFilled(HWND box, DWORD timeoutMs) {
  const DWORD start = ::GetTickCount();
  for (;;) {
    if (!::IsWindow(box)) return false;
    // The caption is irrelevant here: first is set before captions are compared, and only first is
    // used.
    ButtonSearch buttons{std::string(), nullptr, nullptr};
    ::EnumChildWindows(box, FindButton, reinterpret_cast<LPARAM>(&buttons));
    if (!MessageBoxText(box).empty() && buttons.first) return true;
    if (::GetTickCount() - start > timeoutMs) return false;
    testsupport::PumpMessagesFor(20);
  }
}

// The message is posted, so true means it was queued, not that the box has closed. An unknown
// caption presses the first button, and a box without buttons gets WM_CLOSE.
bool ClickButton(HWND box, const std::string& caption) {
  ButtonSearch search{caption, nullptr, nullptr};
  ::EnumChildWindows(box, FindButton, reinterpret_cast<LPARAM>(&search));
  HWND button = search.match ? search.match : search.first;
  if (!button) return ::PostMessageA(box, WM_CLOSE, 0, 0) != FALSE;
  // The same notification a button sends its parent when clicked: control id in the low word,
  // BN_CLICKED in the high word.
  return ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(button), BN_CLICKED),
                        reinterpret_cast<LPARAM>(button)) != FALSE;
}

// Depends on the file's time, so the program must already be in place. Only the low 16 bits count:
// 0x5A4B5A5D gives 0x5A5D, so SETUP_23133.
std::string PrimaryFolderFor(const std::string& exePath) {
  return TempDir(true) + "SETUP_" + std::to_string(FileDosTime(exePath) & 0xFFFF);
}

}  // namespace e2e
