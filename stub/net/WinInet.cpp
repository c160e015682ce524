#include "stub/net/WinInet.h"

#include <string>

namespace wininet {
namespace {

win::Module& Library() {
  static win::Module library;
  return library;
}

// Bumped by Unload(), so that every cached address is looked up again in the new module.
unsigned& Generation() {
  static unsigned generation = 1;
  return generation;
}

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
  explicit Entry(const char* name) : name_(name) {}

  Function Get() {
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

}  // namespace

BOOL InternetGetConnectedState(LPDWORD flags, DWORD reserved) {
  static Entry<BOOL(WINAPI*)(LPDWORD, DWORD)> entry("InternetGetConnectedState");
  auto function = entry.Get();
  return function ? function(flags, reserved) : FALSE;
}

BOOL InternetCloseHandle(HINTERNET handle) {
  static Entry<BOOL(WINAPI*)(HINTERNET)> entry("InternetCloseHandle");
  auto function = entry.Get();
  return function ? function(handle) : FALSE;
}

HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR proxyBypass, DWORD flags) {
  static Entry<HINTERNET(WINAPI*)(LPCSTR, DWORD, LPCSTR, LPCSTR, DWORD)> entry("InternetOpenA");
  auto function = entry.Get();
  return function ? function(agent, accessType, proxy, proxyBypass, flags) : nullptr;
}

HINTERNET InternetOpenUrlA(HINTERNET internet, LPCSTR url, LPCSTR headers, DWORD headersLength, DWORD flags,
                           DWORD_PTR context) {
  static Entry<HINTERNET(WINAPI*)(HINTERNET, LPCSTR, LPCSTR, DWORD, DWORD, DWORD_PTR)> entry("InternetOpenUrlA");
  auto function = entry.Get();
  return function ? function(internet, url, headers, headersLength, flags, context) : nullptr;
}

BOOL HttpQueryInfoA(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength, LPDWORD index) {
  static Entry<BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, LPDWORD, LPDWORD)> entry("HttpQueryInfoA");
  auto function = entry.Get();
  return function ? function(request, infoLevel, buffer, bufferLength, index) : FALSE;
}

BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead) {
  static Entry<BOOL(WINAPI*)(HINTERNET, LPVOID, DWORD, LPDWORD)> entry("InternetReadFile");
  auto function = entry.Get();
  return function ? function(file, buffer, bytesToRead, bytesRead) : FALSE;
}

BOOL InternetSetOptionA(HINTERNET internet, DWORD option, LPVOID buffer, DWORD bufferLength) {
  static Entry<BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, DWORD)> entry("InternetSetOptionA");
  auto function = entry.Get();
  return function ? function(internet, option, buffer, bufferLength) : FALSE;
}

BOOL InternetGetLastResponseInfoA(LPDWORD error, LPSTR buffer, LPDWORD bufferLength) {
  static Entry<BOOL(WINAPI*)(LPDWORD, LPSTR, LPDWORD)> entry("InternetGetLastResponseInfoA");
  auto function = entry.Get();
  return function ? function(error, buffer, bufferLength) : FALSE;
}

INTERNET_STATUS_CALLBACK InternetSetStatusCallbackA(HINTERNET internet, INTERNET_STATUS_CALLBACK callback) {
  static Entry<INTERNET_STATUS_CALLBACK(WINAPI*)(HINTERNET, INTERNET_STATUS_CALLBACK)> entry(
      "InternetSetStatusCallbackA");
  auto function = entry.Get();
  return function ? function(internet, callback) : nullptr;
}

void Unload() {
  Library().reset();
  ++Generation();
}

bool IsLoaded() { return static_cast<bool>(Library()); }

}  // namespace wininet
