#pragma once
// Windows libraries the plug-in binds at run time are loaded from the system folder by their
// full path, never through the search path (the host's folder may hold anything).
#include <windows.h>

#include "stub/util/WinHandle.h"

namespace selvid {

// Loads fileName from the system folder; an empty owner when it cannot be loaded.
win::Module LoadFromSystemFolder(const char* fileName);

template <typename Function>
Function BindFunction(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

}  // namespace selvid
