#pragma once
// WinINet bound by name at run time. The library is loaded from the system folder by its full
// path on first use (never from the program's folder, where a planted copy could lie); an entry
// point that cannot be found makes its wrapper return 0 and is looked for again on the next call.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <wininet.h>

#include "stub/util/WinHandle.h"

namespace wininet {

BOOL InternetGetConnectedState(LPDWORD flags, DWORD reserved);
BOOL InternetCloseHandle(HINTERNET handle);
HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR proxyBypass, DWORD flags);
HINTERNET InternetOpenUrlA(HINTERNET internet, LPCSTR url, LPCSTR headers, DWORD headersLength, DWORD flags,
                           DWORD_PTR context);
BOOL HttpQueryInfoA(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength, LPDWORD index);
BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead);
BOOL InternetSetOptionA(HINTERNET internet, DWORD option, LPVOID buffer, DWORD bufferLength);
BOOL InternetGetLastResponseInfoA(LPDWORD error, LPSTR buffer, LPDWORD bufferLength);
INTERNET_STATUS_CALLBACK InternetSetStatusCallbackA(HINTERNET internet, INTERNET_STATUS_CALLBACK callback);
BOOL InternetQueryDataAvailable(HINTERNET file, LPDWORD available, DWORD flags, DWORD_PTR context);

// Loads the library and looks up every entry point now; true when all were found. Afterwards the
// wrappers only read what was found, so another thread may call them too (until Unload).
bool BindAll();

// Frees the library; every cached entry point is forgotten with it.
void Unload();

// True while the library is loaded (for tests of the loading rules).
bool IsLoaded();

}  // namespace wininet

namespace win {

// A WinINet handle loses any status callback before it is closed, so no callback can run
// for a handle that is going away.
struct InternetHandleTraits {
  using Handle = HINTERNET;
  static Handle Invalid() noexcept { return nullptr; }
  static bool IsValid(Handle h) noexcept { return h != nullptr; }
  static void Close(Handle h) noexcept {
    wininet::InternetSetStatusCallbackA(h, nullptr);
    wininet::InternetCloseHandle(h);
  }
};

using InternetHandle = UniqueHandle<InternetHandleTraits>;

}  // namespace win
