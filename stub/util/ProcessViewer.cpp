/*
 * Finds a process id by one of several searches and then acts on that process or its main window.
 * The window functions choose a search by system version, collect the process's top-level windows
 * in a TAnalizer, and post a message to the winner; the running check and termination go through
 * the process list instead, or ToolHelp on Windows 9x. An id of 0 means not found in every search
 * and stops the action that follows. The PSAPI functions and those of the ToolHelp search are
 * bound at run time, so each search checks its pointers before the first call.
 */
#include "stub/util/ProcessViewer.h"

#include <tlhelp32.h>

#include <algorithm>
#include <vector>

#include "stub/util/ExecPipe.h"
#include "stub/util/MessagePump.h"
#include "stub/util/OsClassRules.h"
#include "stub/util/Process.h"
#include "stub/util/ProcessRules.h"
#include "stub/util/SafeDll.h"
#include "stub/util/TextBits.h"
#include "stub/util/UtilsWin.h"
#include "stub/util/Win64.h"
#include "stub/util/WinHandle.h"

namespace {

constexpr DWORD kWaitStepMs = 100;
constexpr DWORD kDefaultWaitMs = 1000;
constexpr DWORD kModuleNameLimit = 256;
constexpr DWORD kListModuleNameLimit = 260;
// Room for 1,025 ids of four bytes; GetPsapiProcessList asks once with this size, while
// AllProcessIds grows its buffer in steps of 256 ids.
constexpr DWORD kListIdBufferBytes = 4100;
constexpr DWORD kIdBufferStepBytes = 1024;

using EnumProcessesProc = BOOL(WINAPI*)(DWORD*, DWORD, DWORD*);
using EnumModulesProc = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, LPDWORD);
using ModuleNameProc = DWORD(WINAPI*)(HANDLE, HMODULE, LPSTR, DWORD);
using SnapshotProc = HANDLE(WINAPI*)(DWORD, DWORD);
using WalkProc = BOOL(WINAPI*)(HANDLE, LPPROCESSENTRY32);

// A function that could not be bound is null, so Complete() has to be true before any of the four
// is called.
struct Psapi {
  EnumProcessesProc enumProcesses = BindSystemProc<EnumProcessesProc>("PSAPI.dll", "EnumProcesses");
  EnumModulesProc enumModules = BindSystemProc<EnumModulesProc>("PSAPI.dll", "EnumProcessModules");
  ModuleNameProc baseName = BindSystemProc<ModuleNameProc>("PSAPI.dll", "GetModuleBaseNameA");
  ModuleNameProc fileName = BindSystemProc<ModuleNameProc>("PSAPI.dll", "GetModuleFileNameExA");
  bool Complete() const { return enumProcesses && enumModules && baseName && fileName; }
};

// Bound on the first call and kept for the rest of the run.
const Psapi& PsapiFunctions() {
  static const Psapi psapi;
  return psapi;
}

// kernel32.dll is loaded in every Win32 process, so its handle is only looked up and needs no
// release.
FARPROC KernelProc(const char* name) {
  HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
  return kernel ? ::GetProcAddress(kernel, name) : nullptr;
}

// SamePath finds two empty texts equal, so a path without a short form would match every process
// without one. The marker holds "*", which no Windows file name can contain.
std::string ShortOrNone(const std::string& path) {
  const std::string shortPath = ShortPathOf(path);
  return shortPath.empty() ? processrules::kNoShortPath : shortPath;
}

bool IsWindowsNinetyX() { return GetOSVersionInfo().dwPlatformId == osclass::kPlatform9x; }

// EnumProcesses does not say when the buffer was too small, so a completely filled one counts as
// cut off and is enlarged. With 300 processes the first round fills all 1,024 bytes; the second
// offers 2,048, uses 1,200 and returns 300 ids. A failed call gives an empty list.
std::vector<DWORD> AllProcessIds(const Psapi& psapi) {
  std::vector<DWORD> ids(kIdBufferStepBytes / sizeof(DWORD));
  for (;;) {
    DWORD used = 0;
    const DWORD bytes = static_cast<DWORD>(ids.size() * sizeof(DWORD));
    if (!psapi.enumProcesses(ids.data(), bytes, &used)) return {};
    if (used < bytes) {
      ids.resize(used / sizeof(DWORD));
      return ids;
    }
    ids.resize(ids.size() + kIdBufferStepBytes / sizeof(DWORD));
  }
}

// The buffer is one character longer than the limit told to the function, so a terminating zero
// remains even when a long name is cut. Zero length, the sign of failure, becomes an empty text.
std::string ModuleText(ModuleNameProc proc, HANDLE process, HMODULE module, DWORD limit) {
  std::vector<char> buffer(limit + 1, '\0');
  const DWORD length = proc(process, module, buffer.data(), limit);
  return length > 0 ? std::string(buffer.data(), std::min(length, limit)) : std::string();
}

// The context must point to the TAnalizer that names the wanted process. TRUE goes on to the next
// window; FALSE, once the analizer is full, ends the enumeration with the windows held so far.
BOOL CALLBACK CollectProcessWindow(HWND window, LPARAM context) {
  auto& analizer = *reinterpret_cast<processrules::TAnalizer*>(context);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner != analizer.ProcessId()) return TRUE;
  return analizer.Add(reinterpret_cast<std::uintptr_t>(window)) ? TRUE : FALSE;
}

HWND AsWindow(std::uintptr_t handle) { return reinterpret_cast<HWND>(handle); }

// The main window of a process by the owner scoring of TAnalizer.
HWND MainWindowOfProcess(DWORD processId) {
  // EnumWindows returns only after its last callback, so this local object outlives every use of
  // its pointer, and scoring starts with the complete set.
  processrules::TAnalizer analizer(processId);
  ::EnumWindows(CollectProcessWindow, reinterpret_cast<LPARAM>(&analizer));
  processrules::TAnalizer::WindowFacts facts;
  facts.topOwner = [](std::uintptr_t w) { return reinterpret_cast<std::uintptr_t>(TopOwner(AsWindow(w))); };
  facts.hasText = [](std::uintptr_t w) {
    // GetWindowText reads another process's caption without sending it a message.
    char first[2] = {};
    // Two bytes hold one character and the terminating zero, enough to tell a caption from none.
    return ::GetWindowTextA(AsWindow(w), first, sizeof(first)) > 0;
  };
  facts.visible = [](std::uintptr_t w) { return ::IsWindowVisible(AsWindow(w)) != FALSE; };
  return AsWindow(analizer.MainWindow(facts));
}

// The limited query right is granted for more processes than the full one, elevated ones among
// them. The size goes in as the capacity and comes back as the length without the zero. A process
// that cannot be opened gives an empty path.
std::string ImagePathOf(DWORD processId) {
  win::KernelHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process) return std::string();
  std::vector<char> buffer(1024, '\0');
  DWORD size = static_cast<DWORD>(buffer.size());
  return ::QueryFullProcessImageNameA(process.get(), 0, buffer.data(), &size) ? std::string(buffer.data(), size)
                                                                               : std::string();
}

// The tasklist report gives names without folders, so fullPathOnly has no effect on that branch.
DWORD FindProcessIdForWindow(const std::string& path, bool fullPathOnly) {
  if (IsWindowsNinetyX()) return FindProcessIdByToolHelp(path, fullPathOnly);
  if (IsWin8OrLater()) return FindProcessIdByTasklist(path);
  return FindProcessIdByPsapi(path, fullPathOnly);
}

}  // namespace

std::string ShortPathOf(const std::string& path) {
  if (path.empty()) return std::string();
  std::vector<char> buffer(MAX_PATH + 1, '\0');
  for (;;) {
    const DWORD length = ::GetShortPathNameA(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::string();
    // On success the length leaves out the terminating zero and is below the buffer size;
    // otherwise it is the size needed, and the loop tries again with that much room.
    if (length < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(length + 1);
  }
}

bool IsProcessRunning(const std::string& path) {
  const std::string target = processrules::WithoutEnclosingQuotes(path);
  if (IsWindowsNinetyX()) return FindProcessIdByToolHelp(target, false) != 0;
  return FindProcessIdInList(target, false) != 0;
}

// Returns at once when the program is not running, and gives no sign whether it ended or the time
// ran out. The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
// are 32 ms.
void WaitForProcessEnd(const std::string& path, DWORD timeoutMs) {
  const std::string target = processrules::WithoutEnclosingQuotes(path);
  const DWORD start = ::GetTickCount();
  const DWORD limit = timeoutMs == 0 ? kDefaultWaitMs : timeoutMs;
  while (IsProcessRunning(target) && ::GetTickCount() - start <= limit) WaitYielding(0, kWaitStepMs);
}

void WaitWhileWindowExists(const std::string& className, const std::string& windowName) {
  // A null pointer makes FindWindow accept any class or any title, so an empty argument leaves
  // that test out. The loop has no time limit.
  const char* cls = className.empty() ? nullptr : className.c_str();
  const char* name = windowName.empty() ? nullptr : windowName.c_str();
  while (::FindWindowA(cls, name)) {
    DispatchPendingMessages();
    ::Sleep(kWaitStepMs);
  }
}

std::vector<DWORD> FindProcessIdsByImagePath(const std::string& path) {
  std::vector<DWORD> ids;
  const std::string target = processrules::WithoutEnclosingQuotes(path);
  if (target.empty()) return ids;
  win::KernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return ids;
  PROCESSENTRY32 entry;
  // Process32First fails unless the structure's size is set beforehand.
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32First(snapshot.get(), &entry); more; more = ::Process32Next(snapshot.get(), &entry)) {
    // The name decides cheaply; only a process of that name is opened for its full path.
    if (!processrules::SamePath(entry.szExeFile, textbits::FileNamePart(target))) continue;
    if (processrules::SamePath(ImagePathOf(entry.th32ProcessID), target)) ids.push_back(entry.th32ProcessID);
  }
  return ids;
}

HWND ProcessMainWindow(DWORD processId) { return processId ? MainWindowOfProcess(processId) : nullptr; }

HWND FindProcessMainWindow(const std::string& path, bool fullPathOnly) {
  const DWORD processId = FindProcessIdForWindow(path, fullPathOnly);
  return processId ? MainWindowOfProcess(processId) : nullptr;
}

// True means the message was queued, not that the program has handled it.
bool PostProcessMessage(const std::string& path, bool fullPathOnly, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = FindProcessMainWindow(path, fullPathOnly);
  return window && ::PostMessageA(window, message, wParam, lParam);
}

bool CloseProcessWindow(const std::string& path, bool fullPathOnly, DWORD waitMs) {
  const bool posted =
      PostProcessMessage(path, fullPathOnly, WM_CLOSE, processviewer::kPostedWParam, processviewer::kPostedLParam);
  // The wait runs even when nothing was posted, and its outcome does not change the result.
  if (waitMs > 0) WaitForProcessEnd(path, waitMs);
  return posted;
}

// WM_QUIT makes GetMessage return 0, so the message loop of the window's thread ends without the
// window being asked to close as with WM_CLOSE.
bool QuitProcess(const std::string& path, bool fullPathOnly) {
  return PostProcessMessage(path, fullPathOnly, WM_QUIT, processviewer::kPostedWParam, processviewer::kPostedLParam);
}

bool TerminateProcessByPath(const std::string& path, bool fullPathOnly) {
  const DWORD processId =
      IsWindowsNinetyX() ? FindProcessIdByToolHelp(path, fullPathOnly) : FindProcessIdInList(path, fullPathOnly);
  if (processId == 0) return false;
  win::KernelHandle process(::OpenProcess(PROCESS_TERMINATE, FALSE, processId));
  // TerminateProcess only starts the end and returns; a caller that needs the process gone, for
  // instance to replace its file, has to wait afterwards.
  return process && ::TerminateProcess(process.get(), 0);
}

std::string SystemTasklistProgram() { return SystemDir(true) + "tasklist.exe"; }

DWORD FindProcessIdByTasklist(const std::string& path) { return FindProcessIdByTasklist(path, SystemTasklistProgram()); }

DWORD FindProcessIdByTasklist(const std::string& path, const std::string& tasklistProgram) {
  if (path.empty()) return 0;
  DWORD exitCode = 0;
  std::string output, errors;
  ExecAndCapture(tasklistProgram, "/FO csv", SW_HIDE, exitCode, output, errors, 1, nullptr);
  // Only the captured output counts: the exit code and error text are not looked at, and a report
  // without the name gives 0.
  return processrules::ProcessIdFromTasklist(output, textbits::FileNamePart(path));
}

DWORD FindProcessIdByToolHelp(const std::string& path, bool fullPathOnly) {
  if (path.empty()) return 0;
  static const auto snapshot =
      reinterpret_cast<SnapshotProc>(reinterpret_cast<void*>(KernelProc("CreateToolhelp32Snapshot")));
  static const auto first = reinterpret_cast<WalkProc>(reinterpret_cast<void*>(KernelProc("Process32First")));
  static const auto next = reinterpret_cast<WalkProc>(reinterpret_cast<void*>(KernelProc("Process32Next")));
  if (!snapshot || !first || !next) return 0;
  win::KernelHandle handle(snapshot(TH32CS_SNAPPROCESS, 0));
  if (!handle) return 0;
  const std::string shortPath = ShortOrNone(path);
  DWORD found = 0;
  PROCESSENTRY32 entry;
  entry.dwSize = sizeof(entry);
  for (BOOL more = first(handle.get(), &entry); more; more = next(handle.get(), &entry)) {
    const std::string exe = entry.szExeFile;
    // The marker switches the name test off. Without it, a bare "prog.exe" as path matches an
    // entry "C:\A\PROG.EXE" by its file name.
    const std::string exeName = fullPathOnly ? processrules::kNoFileName : textbits::FileNamePart(exe);
    if (processrules::SamePath(exe, path) || processrules::SamePath(exeName, path) ||
        processrules::SamePath(ShortPathOf(exe), shortPath))
      found = entry.th32ProcessID;
  }
  return found;
}

DWORD FindProcessIdByPsapi(const std::string& path, bool fullPathOnly) {
  const Psapi& psapi = PsapiFunctions();
  if (path.empty() || !psapi.Complete()) return 0;
  const std::string shortPath = ShortOrNone(path);
  const std::vector<DWORD> ids = AllProcessIds(psapi);
  // Goes from the last id to the first and returns at the first match, so here too the later entry
  // wins.
  for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
    win::KernelHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, *id));
    if (!process) continue;
    HMODULE module = nullptr;
    DWORD needed = 0;
    // Room for one module is enough, because the first one listed is the executable itself; the
    // size needed for the rest is ignored.
    if (!psapi.enumModules(process.get(), &module, sizeof(module), &needed) || !module) continue;
    const std::string fullName = ModuleText(psapi.fileName, process.get(), module, kModuleNameLimit);
    const std::string baseName =
        fullPathOnly ? processrules::kNoFileName : ModuleText(psapi.baseName, process.get(), module, kModuleNameLimit);
    if (processrules::SamePath(path, fullName) || processrules::SamePath(path, baseName) ||
        processrules::SamePath(shortPath, ShortPathOf(fullName)))
      return *id;
  }
  return 0;
}

DWORD FindProcessIdInList(const std::string& path, bool fullPaths) {
  if (path.empty()) return 0;
  const std::string name = textbits::FileNamePart(path);
  // The short form is taken of the bare name, which Windows resolves against the current
  // directory; when no such file is there, the marker keeps that comparison from matching.
  return processrules::FindIdInProcessList(GetProcessList(fullPaths, true), name, ShortOrNone(name), ShortPathOf);
}

// fullPaths reaches only the PSAPI list; the window list holds executable names in either case.
std::string GetProcessList(bool fullPaths, bool withIds) {
  return IsWinXP() ? GetPsapiProcessList(fullPaths, withIds) : GetWindowProcessList(withIds);
}

std::string GetPsapiProcessList(bool fullPaths, bool withIds) {
  const Psapi& psapi = PsapiFunctions();
  if (!psapi.Complete()) return "|";
  std::vector<DWORD> ids(kListIdBufferBytes / sizeof(DWORD));
  DWORD used = 0;
  if (!psapi.enumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &used)) return "|";
  ids.resize(used / sizeof(DWORD));
  const std::uint32_t osClass = GetOSClass();
  std::string list = "|";
  for (const DWORD id : ids) {
    std::string name;
    // Processes known by fixed ids get their names here without being opened; the id of the system
    // process depends on the Windows version.
    if (id == 0) {
      name = "System Idle Process";
    } else if ((id == 2 && osClass == osclass::kWinNT4) || (id == 8 && osClass == osclass::kWin2000)) {
      name = "System Process";
    } else {
      win::KernelHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id));
      // A null module asks for the executable of the process. When it cannot be opened or read,
      // the name stays empty and the process is left out below.
      if (process) name = ModuleText(psapi.fileName, process.get(), nullptr, kListModuleNameLimit);
      if (!fullPaths) name = textbits::FileNamePart(name);
    }
    if (name.empty()) continue;
    // Each item brings its closing "|", so two processes give "|a.exe=12|b.exe=40|" and none gives
    // "|".
    list += withIds ? name + "=" + std::to_string(id) + "|" : name + "|";
  }
  return list;
}
