/*
 * Writes ANSI text to a console that the process may first have to obtain. Open attaches to or
 * creates a console and only then fetches the standard output handle, since attaching can change
 * it. Both write methods end in WriteConsoleA on that handle. Close detaches the process and
 * invalidates the handle, after which writes return 0.
 */
#include "selvid/ConsoleOut.h"

#include <cstdarg>
#include <cstring>

#include "stub/util/WinHandle.h"

namespace selvid {
namespace {

constexpr DWORD kFormatBufferSize = 1024;

// Must run directly after the attach call, before anything else changes the last error.
bool AttachFailedForRealReason(BOOL attached) { return !attached && ::GetLastError() != ERROR_ACCESS_DENIED; }

void AttachOrCreateConsole(bool allowAllocate) {
  win::Module kernel(::LoadLibraryA("kernel32"));
  if (!kernel) {
    if (allowAllocate) ::AllocConsole();
    return;
  }
  using AttachConsoleFunction = BOOL(WINAPI*)(DWORD);
  // Looked up at run time, so the module still loads where kernel32 lacks AttachConsole; in that
  // case no console is created either.
  auto attach = reinterpret_cast<AttachConsoleFunction>(
      reinterpret_cast<void*>(::GetProcAddress(kernel.get(), "AttachConsole")));
  if (attach == nullptr) return;
  // ERROR_ACCESS_DENIED means a console is attached already.
  if (!AttachFailedForRealReason(attach(ATTACH_PARENT_PROCESS))) return;
  if (!AttachFailedForRealReason(attach(::GetCurrentProcessId()))) return;
  if (allowAllocate) ::AllocConsole();
}

}  // namespace

CConsoleOut::~CConsoleOut() {
  if (open_) Close();
}

void CConsoleOut::Open(bool allowAllocate, const char* title) {
  AttachOrCreateConsole(allowAllocate);
  output_ = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (title != nullptr && *title != '\0') ::SetConsoleTitleA(title);
  open_ = true;
}

DWORD CConsoleOut::Write(const char* text) {
  // The handle is invalid before Open and after Close, and null when the process has no standard
  // output.
  if (text == nullptr || output_ == nullptr || output_ == INVALID_HANDLE_VALUE) return 0;
  DWORD written = 0;
  // WriteConsoleA accepts console handles only: with output redirected to a file or pipe it fails
  // and the result is 0.
  if (!::WriteConsoleA(output_, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr)) return 0;
  return written;
}

DWORD CConsoleOut::WriteFormatted(const char* format, ...) {
  char text[kFormatBufferSize + 1] = {};  // wvsprintfA writes at most 1024 characters and a zero
  va_list arguments;
  va_start(arguments, format);
  ::wvsprintfA(text, format, arguments);
  va_end(arguments);
  return Write(text);
}

void CConsoleOut::Close() {
  ::FreeConsole();
  output_ = INVALID_HANDLE_VALUE;
  open_ = false;
}

}  // namespace selvid
