#pragma once
// CConsoleOut: writes the executions' texts onto a console, the parent's when there is one.
#include <windows.h>

namespace selvid {

class CConsoleOut {
 public:
  CConsoleOut() = default;
  ~CConsoleOut();
  CConsoleOut(const CConsoleOut&) = delete;
  CConsoleOut& operator=(const CConsoleOut&) = delete;

  // Attaches to the parent's console, else to the process's own; when allowed, creates one.
  void Open(bool allowAllocate, const char* title);
  // The number of characters written (0 without a console).
  DWORD Write(const char* text);
  // Formats with wvsprintfA (at most 1024 characters), then writes.
  DWORD WriteFormatted(const char* format, ...);
  // Releases the console.
  void Close();

 private:
  HANDLE output_ = INVALID_HANDLE_VALUE;  // borrowed standard output handle: not ours to close
  bool open_ = false;
};

}  // namespace selvid
