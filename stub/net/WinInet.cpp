/*
 * Forwards WinINet calls to addresses looked up by name while the program runs. A wrapper asks its
 * Entry for the address; the Entry returns the cached one or has LoadedLibrary load the module and
 * searches it. The module and the generation counter are shared by the entries, and Unload
 * advances the counter to make their cached addresses stale. BindAll does the lookups ahead of
 * time, which matters before a second thread calls the wrappers, as Get changes its cache without
 * a lock.
 */
#include "stub/net/WinInet.h"

#include <string>

namespace wininet {
namespace {

// A local static is built on first use, so the module object does not depend on the start-up order
// of other globals.
win::Module& Library() {
  static win::Module library;
  return library;
}

// Bumped by Unload(), so that every cached address is looked up again in the new module.
unsigned& Generation() {
  static unsigned generation = 1;
  return generation;
}

// GetSystemDirectoryA returns the size it needs when the buffer is too small, hence the upper
// check. On failure the path is empty and LoadedLibrary loads nothing, rather than searching for a
// bare file name.
std::string SystemLibraryPath() {
  char folder[MAX_PATH + 1] = {};
  const UINT length = ::GetSystemDirectoryA(folder, MAX_PATH);
  if (length == 0 || length > MAX_PATH) return std::string();
  return std::string(folder, length) + "\\WinINet.dll";
}

HMODULE LoadedLibrary() {
  if (!Library()) {
    const std::string path = SystemLibraryPath();
    if (!path.empty()) Library().reset(::LoadLibraryA(path.c_str()));
  }
  return Library().get();
}

// One cached address per entry point; empty until it was found in the loaded library.
template <typename Function>
class Entry {
 public:
  // The name pointer is kept, not the text, so it must stay valid as long as the entry; the string
  // literals below do.
  explicit Entry(const char* name) : name_(name) {}

  Function Get() {
    // An entry filled in generation 1 sees 2 after Unload, drops its address and looks again. New
    // entries start at 0, below the counter's first value of 1.
    if (generation_ != Generation()) {
      address_ = nullptr;
      generation_ = Generation();
    }
    if (!address_) {
      if (HMODULE module = LoadedLibrary())
        address_ = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name_)));
    }
    return address_;
  }

 private:
  const char* name_;
  Function address_ = nullptr;
  unsigned generation_ = 0;
};

// At namespace scope, so that BindAll can reach every one of them.
Entry<BOOL(WINAPI*)(LPDWORD, DWORD)> g_InternetGetConnectedState("InternetGetConnectedState");
Entry<BOOL(WINAPI*)(HINTERNET)> g_InternetCloseHandle("InternetCloseHandle");
Entry<HINTERNET(WINAPI*)(LPCSTR, DWORD, LPCSTR, LPCSTR, DWORD)> g_InternetOpenA("InternetOpenA");
Entry<HINTERNET(WINAPI*)(HINTERNET, LPCSTR, LPCSTR, DWORD, DWORD, DWORD_PTR)> g_InternetOpenUrlA("InternetOpenUrlA");
Entry<BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, LPDWORD, LPDWORD)> g_HttpQueryInfoA("HttpQueryInfoA");
Entry<BOOL(WINAPI*)(HINTERNET, LPVOID, DWORD, LPDWORD)> g_InternetReadFile("InternetReadFile");
Entry<BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, DWORD)> g_InternetSetOptionA("InternetSetOptionA");
Entry<BOOL(WINAPI*)(LPDWORD, LPSTR, LPDWORD)> g_InternetGetLastResponseInfoA("InternetGetLastResponseInfoA");
Entry<INTERNET_STATUS_CALLBACK(WINAPI*)(HINTERNET, INTERNET_STATUS_CALLBACK)> g_InternetSetStatusCallbackA(
    "InternetSetStatusCallbackA");
Entry<BOOL(WINAPI*)(HINTERNET, LPDWORD, DWORD, DWORD_PTR)> g_InternetQueryDataAvailable(
    "InternetQueryDataAvailable");

}  // namespace

// As in the wrappers below, the zero result for a missing entry point looks the same to the caller
// as a failure of the call itself.
BOOL InternetGetConnectedState(LPDWORD flags, DWORD reserved) {
  auto function = g_InternetGetConnectedState.Get();
  return function ? function(flags, reserved) : FALSE;
}

BOOL InternetCloseHandle(HINTERNET handle) {
  auto function = g_InternetCloseHandle.Get();
  return function ? function(handle) : FALSE;
}

HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR proxyBypass, DWORD flags) {
  auto function = g_InternetOpenA.Get();
  return function ? function(agent, accessType, proxy, proxyBypass, flags) : nullptr;
}

HINTERNET InternetOpenUrlA(HINTERNET internet, LPCSTR url, LPCSTR headers, DWORD headersLength, DWORD flags,
                           DWORD_PTR context) {
  auto function = g_InternetOpenUrlA.Get();
  return function ? function(internet, url, headers, headersLength, flags, context) : nullptr;
}

BOOL HttpQueryInfoA(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength, LPDWORD index) {
  auto function = g_HttpQueryInfoA.Get();
  return function ? function(request, infoLevel, buffer, bufferLength, index) : FALSE;
}

BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead) {
  auto function = g_InternetReadFile.Get();
  return function ? function(file, buffer, bytesToRead, bytesRead) : FALSE;
}

BOOL InternetSetOptionA(HINTERNET internet, DWORD option, LPVOID buffer, DWORD bufferLength) {
  auto function = g_InternetSetOptionA.Get();
  return function ? function(internet, option, buffer, bufferLength) : FALSE;
}

BOOL InternetGetLastResponseInfoA(LPDWORD error, LPSTR buffer, LPDWORD bufferLength) {
  auto function = g_InternetGetLastResponseInfoA.Get();
  return function ? function(error, buffer, bufferLength) : FALSE;
}

INTERNET_STATUS_CALLBACK InternetSetStatusCallbackA(HINTERNET internet, INTERNET_STATUS_CALLBACK callback) {
  auto function = g_InternetSetStatusCallbackA.Get();
  return function ? function(internet, callback) : nullptr;
}

BOOL InternetQueryDataAvailable(HINTERNET file, LPDWORD available, DWORD flags, DWORD_PTR context) {
  auto function = g_InternetQueryDataAvailable.Get();
  return function ? function(file, available, flags, context) : FALSE;
}

bool BindAll() {
  bool all = true;
  // Get stands before "&& all" so that the lookup still happens after an earlier entry has failed;
  // the other way round, the first miss would skip the rest.
  const auto bind = [&all](auto& entry) { all = entry.Get() != nullptr && all; };
  bind(g_InternetGetConnectedState);
  bind(g_InternetCloseHandle);
  bind(g_InternetOpenA);
  bind(g_InternetOpenUrlA);
  bind(g_HttpQueryInfoA);
  bind(g_InternetReadFile);
  bind(g_InternetSetOptionA);
  bind(g_InternetGetLastResponseInfoA);
  bind(g_InternetSetStatusCallbackA);
  bind(g_InternetQueryDataAvailable);
  return all;
}

// WinINet handles should be closed before this: closing an InternetHandle afterwards goes through
// the wrappers, which would load the library again.
void Unload() {
  Library().reset();
  ++Generation();
}

bool IsLoaded() { return static_cast<bool>(Library()); }

}  // namespace wininet
