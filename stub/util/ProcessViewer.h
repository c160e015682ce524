#pragma once
// Finding other programs by the path of their executable, and acting on them (module
// ProcessViewer): is it running, wait for its end, find its main window, post it a message,
// close, quit or terminate it. The search method follows the system class: the window list on
// the NT family, PSAPI on XP, ToolHelp on Windows 9x, tasklist.exe on Windows 8 and later.
// Every search answers 0, false or an empty list when nothing matches or a function is missing.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// The search is by file name on the NT family: prog.exe in one folder is "running" while a
// PROG.EXE from another folder runs.
bool IsProcessRunning(const std::string& path);
// Waits (dispatching messages, 100 ms at a time) until IsProcessRunning(path) is false or
// timeoutMs has passed (0: about one second).
void WaitForProcessEnd(const std::string& path, DWORD timeoutMs);
// While such a window exists: dispatches pending messages and sleeps 100 ms.
void WaitWhileWindowExists(const std::string& className, const std::string& windowName);

HWND FindProcessMainWindow(const std::string& path, bool fullPathOnly);
bool PostProcessMessage(const std::string& path, bool fullPathOnly, UINT message, WPARAM wParam, LPARAM lParam);
// WM_CLOSE with wParam 15 and lParam 255; then, when waitMs > 0, WaitForProcessEnd(path, waitMs).
bool CloseProcessWindow(const std::string& path, bool fullPathOnly, DWORD waitMs);
// WM_QUIT with wParam 15 and lParam 255.
bool QuitProcess(const std::string& path, bool fullPathOnly);
// TerminateProcess with exit code 0; the result is that call's success.
bool TerminateProcessByPath(const std::string& path, bool fullPathOnly);

// The processes whose executable is exactly this file (full image paths compared without regard
// to case), found in a process snapshot: unlike the searches above, a program of the same name
// in another folder does not count.
std::vector<DWORD> FindProcessIdsByImagePath(const std::string& path);
// The main window of a process by the owner scoring of FindProcessMainWindow; null when none.
HWND ProcessMainWindow(DWORD processId);

namespace processviewer {
constexpr WPARAM kPostedWParam = 15;
constexpr LPARAM kPostedLParam = 255;
}  // namespace processviewer

// Runs System32's tasklist.exe by its full path: the stub runs elevated, often from a downloads
// folder, and a tasklist.exe beside it or in the current folder must never run.
DWORD FindProcessIdByTasklist(const std::string& path);
// The same with another program that writes tasklist's "/FO csv" report.
DWORD FindProcessIdByTasklist(const std::string& path, const std::string& tasklistProgram);
std::string SystemTasklistProgram();
DWORD FindProcessIdByToolHelp(const std::string& path, bool fullPathOnly);
DWORD FindProcessIdByPsapi(const std::string& path, bool fullPathOnly);
DWORD FindProcessIdInList(const std::string& path, bool fullPaths);

// On Windows XP the PSAPI list, elsewhere the window list; "name=id" items when withIds.
std::string GetProcessList(bool fullPaths, bool withIds);
// The PSAPI list itself: every process whose main module can be read.
std::string GetPsapiProcessList(bool fullPaths, bool withIds);

// The short (8.3) form of a path; empty when the path does not exist.
std::string ShortPathOf(const std::string& path);
