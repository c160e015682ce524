#pragma once
// The Rich Edit 1.0 library of the message box, always from the system folder.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include "stub/util/WinHandle.h"

namespace kmsgbox {

extern const char kRichEditClass[];

// "RICHED32.DLL" in the system folder; a DLL of that name beside the program (which may
// run elevated) must never be the one that loads.
std::string RichEditLibraryPath();

// Loads the library the first time and keeps it until the program ends; returns one more
// reference for the caller (an empty owner when the library cannot be loaded).
win::Module AcquireRichEditLibrary();

}  // namespace kmsgbox
