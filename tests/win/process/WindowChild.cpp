// A test program with one top-level window, told by its command line how to take WM_CLOSE and
// WM_QUIT:
//   /mode=close     closes on WM_CLOSE (and ends on WM_QUIT)
//   /mode=quit      ignores WM_CLOSE, ends only on WM_QUIT
//   /mode=ignore    ignores both
//   /mode=nowindow  runs without any window
//   /title=TEXT     the window's title      /owned=N   N visible, titled windows it owns
//   /ready=FILE     written once the window exists: "pid hwnd"
//   /record=FILE    one line per WM_CLOSE or WM_QUIT received: "WM_CLOSE wParam lParam"
// Whatever happens, it ends by itself after /lifetime=MS (default 60 s).
#include <windows.h>

#include <cstdio>
#include <string>

#include "stub/util/Switches.h"

namespace {

std::string g_mode;
std::string g_record;
bool g_destroyed = false;  // the quit message that follows is our own

void Record(const char* what, WPARAM wParam, LPARAM lParam) {
  if (g_record.empty()) return;
  FILE* file = std::fopen(g_record.c_str(), "ab");
  if (!file) return;
  std::fprintf(file, "%s %llu %lld\n", what, static_cast<unsigned long long>(wParam), static_cast<long long>(lParam));
  std::fclose(file);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      Record("WM_CLOSE", wParam, lParam);
      if (g_mode == "close") ::DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      if (::GetWindow(window, GW_OWNER) == nullptr) {
        g_destroyed = true;
        ::PostQuitMessage(0);
      }
      return 0;
    default:
      return ::DefWindowProcA(window, message, wParam, lParam);
  }
}

void WriteReady(const std::string& path, HWND window) {
  if (path.empty()) return;
  const std::string temp = path + ".tmp";
  FILE* file = std::fopen(temp.c_str(), "wb");
  if (!file) return;
  std::fprintf(file, "%lu %llu", ::GetCurrentProcessId(),
               static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(window)));
  std::fclose(file);
  ::MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

int main() {
  g_mode = SwitchValue("/mode=", "close");
  g_record = SwitchValue("/record=", "");
  const std::string ready = SwitchValue("/ready=", "");
  const DWORD lifetime = static_cast<DWORD>(SwitchInt("/lifetime=", 60000));
  const int owned = static_cast<int>(SwitchInt("/owned=", 0));
  ::SetTimer(nullptr, 0, lifetime, nullptr);
  const DWORD start = ::GetTickCount();

  if (g_mode == "nowindow") {
    WriteReady(ready, nullptr);
    ::Sleep(lifetime);
    return 0;
  }
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = ::GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "AuWindowChild";
  ::RegisterClassA(&windowClass);
  const std::string title = SwitchValue("/title=", "Window child");
  HWND window = ::CreateWindowExA(0, "AuWindowChild", title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200,
                                  100, nullptr, nullptr, windowClass.hInstance, nullptr);
  for (int i = 0; i < owned; ++i) {
    ::CreateWindowExA(0, "AuWindowChild", ("owned " + std::to_string(i)).c_str(), WS_POPUP | WS_CAPTION | WS_VISIBLE,
                      30 + 10 * i, 30, 120, 60, window, nullptr, windowClass.hInstance, nullptr);
  }
  WriteReady(ready, window);

  MSG message;
  while (::GetTickCount() - start < lifetime) {
    const BOOL got = ::GetMessageA(&message, nullptr, 0, 0);
    if (got == -1) break;
    if (got == 0) {
      // A quit message posted to the window arrives here with the sender's parameters.
      if (!g_destroyed) Record("WM_QUIT", message.wParam, message.lParam);
      if (g_mode == "ignore") continue;
      break;
    }
    if (message.message == WM_TIMER && message.hwnd == nullptr) break;  // the lifetime is over
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
  return 0;
}
