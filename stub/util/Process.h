#pragma once
// The process list built from the top-level windows (module Process): one entry per executable
// (or per window), with the class, handle, thread, title and visibility of the window that put
// it there. A process without a top-level window is not in this list.
#include <windows.h>

#include <cstdint>
#include <string>

struct TProcessData {
  bool allWindows = false;          // every window, and never stop early
  std::string stopName;             // stop at the first window whose executable name is exactly this
  std::int64_t stopProcessId = -1;  // stop at the first window of this process
  // "|"-lists, one item per recorded window.
  std::string processIds = "|";
  std::string exeNames = "|";
  std::string classNames = "|";
  std::string windowHandles = "|";
  std::string threadIds = "|";
  std::string titles = "|";
  std::string visibleFlags = "|";
};

TProcessData EnumWindowProcesses(bool allWindows, const std::string& stopName, std::int64_t stopProcessId);
// "|"-list of the executable names of the window list, as "name=id" items when withIds.
std::string GetWindowProcessList(bool withIds);

// The class name (up to 1,024 characters) and text (up to 102,401 characters) of a window;
// empty for a null handle.
std::string WindowClassName(HWND window);
std::string WindowText(HWND window);
// Follows the owner links of a window to the last owner (the window itself when it has none).
HWND TopOwner(HWND window);

// The executable file name of a process from a ToolHelp snapshot; empty when not found.
std::string ExeNameOfProcess(DWORD processId);
