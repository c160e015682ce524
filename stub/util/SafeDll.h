#pragma once
// The stub runs elevated, usually from a downloads folder: a DLL planted beside it must never
// load. Start-up restricts the DLL search to the system folder, and the stub loads system
// libraries by their full path.
#include <string>

#include "stub/util/WinHandle.h"

// Limits the search of LoadLibrary to System32 (SetDefaultDllDirectories, bound by name; where
// it is missing, the application folder and the current folder are taken out of the search).
// Returns true when the search is restricted to System32 itself.
bool RestrictDllSearchToSystem();

// Loads a Windows library from the system folder by its full path.
HMODULE LoadSystemLibrary(const std::string& fileName);

// A function of a system library, bound by name; the library stays loaded for the process.
FARPROC SystemProc(const std::string& fileName, const char* procName);

template <typename Function>
Function BindSystemProc(const std::string& fileName, const char* procName) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(SystemProc(fileName, procName)));
}
