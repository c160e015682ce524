/*
 * Collects the processes behind the top-level windows as parallel "|" lists, in which one index
 * describes one window. EnumWindowProcesses passes its state through EnumWindows to a callback,
 * which adds an item to each list and decides whether to go on. Executable names come from a
 * process snapshot shared by the whole walk. The remaining functions read the class, text or owner
 * of a single window, or the name of a single process.
 */
#include "stub/util/Process.h"

#include <tlhelp32.h>

#include <exception>
#include <map>
#include <vector>

#include "stub/util/KSUB.h"
#include "stub/util/TextBits.h"
#include "stub/util/WinHandle.h"

namespace {

constexpr int kClassNameLimit = 1024;
constexpr int kWindowTextLimit = 102401;
// Owner chains are short; a longer one can only be a cycle.
constexpr int kOwnerChainLimit = 4096;

using SnapshotProc = HANDLE(WINAPI*)(DWORD, DWORD);
using WalkProc = BOOL(WINAPI*)(HANDLE, LPPROCESSENTRY32);

// Looking the functions up at run time lets the program start where kernel32 lacks them, as on
// Windows NT 4; process names are then empty.
FARPROC KernelProc(const char* name) {
  HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
  return kernel ? ::GetProcAddress(kernel, name) : nullptr;
}

// Executable names by process id, from one ToolHelp snapshot; taken again once when asked for
// a process that started after it.
class ExeNames {
 public:
  // The first call takes the snapshot and a later miss takes a second one. After that an unknown
  // id gives an empty name at once, so a walk over many windows costs two snapshots at most.
  std::string Of(DWORD processId) {
    auto found = names_.find(processId);
    if (found == names_.end() && !refreshed_) {
      Take();
      found = names_.find(processId);
    }
    return found == names_.end() ? std::string() : found->second;
  }

 private:
  void Take() {
    // This must read taken_ before the next line sets it; otherwise the first snapshot would
    // already count as the refresh.
    refreshed_ = taken_;
    taken_ = true;
    names_.clear();
    static const auto snapshot = reinterpret_cast<SnapshotProc>(reinterpret_cast<void*>(KernelProc("CreateToolhelp32Snapshot")));
    static const auto first = reinterpret_cast<WalkProc>(reinterpret_cast<void*>(KernelProc("Process32First")));
    static const auto next = reinterpret_cast<WalkProc>(reinterpret_cast<void*>(KernelProc("Process32Next")));
    if (!snapshot || !first || !next) return;
    win::KernelHandle handle(snapshot(TH32CS_SNAPPROCESS, 0));
    if (!handle) return;
    PROCESSENTRY32 entry;
    // Process32First fails unless the structure's size is filled in beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = first(handle.get(), &entry); more; more = next(handle.get(), &entry))
      names_[entry.th32ProcessID] = textbits::FileNamePart(entry.szExeFile);
  }
  std::map<DWORD, std::string> names_;
  bool taken_ = false;
  bool refreshed_ = false;
};

struct Enumeration {
  TProcessData data;
  ExeNames exeNames;
  bool failed = false;
};

// An empty item still adds its delimiter, which keeps the indexes of the parallel lists in step.
void Append(std::string& list, const std::string& item) { list += item + "|"; }

// Without allWindows only the first window of each executable name is recorded: windows of a.exe,
// b.exe and A.EXE give two entries. The stop test comes after the recording, so the window that
// ends the walk is included. It compares the name with letter case, unlike the duplicate test.
bool RecordWindow(Enumeration& e, HWND window) {
  DWORD processId = 0;
  const DWORD threadId = ::GetWindowThreadProcessId(window, &processId);
  const std::string exe = e.exeNames.Of(processId);
  TProcessData& d = e.data;
  if (d.allWindows || !SUB::Contains(d.exeNames, exe, true, true)) {
    Append(d.processIds, std::to_string(processId));
    Append(d.exeNames, exe);
    Append(d.classNames, WindowClassName(window));
    Append(d.windowHandles, std::to_string(reinterpret_cast<std::uintptr_t>(window)));
    Append(d.threadIds, std::to_string(threadId));
    Append(d.titles, WindowText(window));
    Append(d.visibleFlags, ::IsWindowVisible(window) ? "1" : "0");
  }
  if (d.allWindows) return true;
  // Widening the id to 64 bits keeps a stop id of -1 from matching; as a DWORD it would equal
  // 4294967295.
  return exe != d.stopName && static_cast<std::int64_t>(processId) != d.stopProcessId;
}

BOOL CALLBACK EnumerateWindow(HWND window, LPARAM context) {
  Enumeration& e = *reinterpret_cast<Enumeration*>(context);
  try {
    return RecordWindow(e, window) ? TRUE : FALSE;
  } catch (const std::exception&) {
    // Nothing may unwind through the system's enumeration.
    e.failed = true;
    return FALSE;
  }
}

}  // namespace

// EnumWindows returns only after its last callback, so passing the address of a local is valid.
// Its result is ignored because an early stop also makes it return false.
TProcessData EnumWindowProcesses(bool allWindows, const std::string& stopName, std::int64_t stopProcessId) {
  Enumeration e;
  e.data.allWindows = allWindows;
  e.data.stopName = stopName;
  e.data.stopProcessId = stopProcessId;
  ::EnumWindows(EnumerateWindow, reinterpret_cast<LPARAM>(&e));
  return e.data;
}

std::string GetWindowProcessList(bool withIds) {
  // No file name can contain "*" and no process id is -1, so the walk never stops early.
  const TProcessData data = EnumWindowProcesses(false, "*", -1);
  if (!withIds) return data.exeNames;
  const std::vector<std::string> names = SUB::Items(data.exeNames);
  const std::vector<std::string> ids = SUB::Items(data.processIds);
  std::string list = "|";
  // Names and ids pair up by index, giving for example "|a.exe=1234|b.exe=88|". The id is that of
  // the first window found for the name.
  for (std::size_t i = 0; i < names.size() && i < ids.size(); ++i) list += names[i] + "=" + ids[i] + "|";
  return list;
}

std::string WindowClassName(HWND window) {
  if (!window) return std::string();
  std::vector<char> buffer(kClassNameLimit + 1, '\0');
  // The limit includes the closing NUL, so at most 1023 characters are returned; a length of 0
  // also covers failure.
  const int length = ::GetClassNameA(window, buffer.data(), kClassNameLimit);
  return length > 0 ? std::string(buffer.data(), static_cast<std::size_t>(length)) : std::string();
}

std::string WindowText(HWND window) {
  if (!window) return std::string();
  std::vector<char> buffer(kWindowTextLimit + 1, '\0');
  const int length = ::GetWindowTextA(window, buffer.data(), kWindowTextLimit);
  return length > 0 ? std::string(buffer.data(), static_cast<std::size_t>(length)) : std::string();
}

HWND TopOwner(HWND window) {
  HWND top = window;
  // A window without an owner is returned unchanged, and null gives null. At the limit, the window
  // reached so far is the result.
  for (int i = 0; i < kOwnerChainLimit; ++i) {
    HWND owner = ::GetWindow(top, GW_OWNER);
    if (!owner) break;
    top = owner;
  }
  return top;
}

std::string ExeNameOfProcess(DWORD processId) {
  // Each call takes a new snapshot, so the answer is current but costly in a loop.
  ExeNames names;
  return names.Of(processId);
}
