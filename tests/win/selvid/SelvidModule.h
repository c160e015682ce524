#pragma once
// Selvid.dll loaded by file name from beside the test, its exports bound by name, as the
// setup engine does it.
#include <windows.h>

#include <string>

#include "stub/util/WinHandle.h"
#include "tests/support/WinTestSupport.h"

// Decorated names differ between the architectures in their pointer codes.
// A pointer is "P" + cv + type in 32-bit names and "PE" + cv + type in 64-bit names; a pointer
// variable ends in "EA" instead of "A".
#ifdef _WIN64
#define SELVID_PTR "PE"
#define SELVID_PTR_DATA "EA"
#else
#define SELVID_PTR "P"
#define SELVID_PTR_DATA "A"
#endif

class SelvidModule {
 public:
  SelvidModule() : module_(::LoadLibraryA((testsupport::ThisProgramFolder() + "Selvid.dll").c_str())) {}
  // A copy in another folder; the libraries it imports are looked for in that folder first.
  explicit SelvidModule(const std::string& path)
      : module_(::LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {}
  void Unload() { module_.reset(); }

  bool Loaded() const { return static_cast<bool>(module_); }
  HMODULE Handle() const { return module_.get(); }

  void* Address(const char* name) const {
    return reinterpret_cast<void*>(::GetProcAddress(module_.get(), name));
  }

  template <typename Function>
  Function Get(const char* name) const {
    return reinterpret_cast<Function>(Address(name));
  }

  template <typename Value>
  Value* Variable(const char* name) const {
    return static_cast<Value*>(Address(name));
  }

 private:
  win::Module module_;
};

using ConditionFunction = int (*)(int, int, char*);
using ExecutionFunction = int (*)(int, int, char*, char*);
using AliasFunction = char* (*)(unsigned, char*);
