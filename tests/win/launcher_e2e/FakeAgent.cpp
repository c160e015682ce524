// A stand-in for a running X_ agent copy: its main window has the class that the agent's own
// window registers (from this program's path), and a hidden top-level helper window of another
// class lies above it, as helper windows of a process may. Both write every control message
// they receive (1123..1125) to the report file, one line each: "main|helper message wParam
// lParam"; the program writes "start" when it begins and "ready" once both windows exist.
//   fake_agent.exe /Report=path [/LifeMs=n]   ends after n ms (default 60000) or on WM_CLOSE
#include <windows.h>

#include <cstdio>
#include <string>

#include "stub/app/StubClassName.h"
#include "stub/util/Switches.h"

namespace {

constexpr const char* kHelperClass = "FakeAgentHelper";
constexpr UINT_PTR kLifeTimer = 1;
std::string g_report;

void Report(const std::string& line) {
  if (FILE* file = std::fopen(g_report.c_str(), "ab")) {
    std::fputs((line + "\r\n").c_str(), file);
    std::fclose(file);
  }
}

LRESULT Record(const char* which, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= 1123 && message <= 1125) {
    Report(std::string(which) + " " + std::to_string(message) + " " + std::to_string(wParam) + " " +
           std::to_string(lParam));
    return 0;
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER || message == WM_CLOSE) {
    ::PostQuitMessage(0);
    return 0;
  }
  return Record("main", window, message, wParam, lParam);
}

LRESULT CALLBACK HelperProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return Record("helper", window, message, wParam, lParam);
}

HWND CreateHidden(const std::string& className, WNDPROC procedure) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = ::GetModuleHandleA(nullptr);
  windowClass.lpszClassName = className.c_str();
  if (!::RegisterClassA(&windowClass)) return nullptr;
  return ::CreateWindowExA(0, className.c_str(), "", WS_OVERLAPPED, 0, 0, 100, 50, nullptr, nullptr,
                           windowClass.hInstance, nullptr);
}

std::string OwnPath() {
  char path[1024] = {};
  const DWORD length = ::GetModuleFileNameA(nullptr, path, sizeof(path));
  return std::string(path, length < sizeof(path) ? length : 0);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const std::string commandLine = ::GetCommandLineA();
  g_report = switches::SwitchValueIn(commandLine, "/Report=", std::string());
  Report("start");
  HWND main = CreateHidden(roles::StubClassNameFor(OwnPath(), true), MainProc);
  HWND helper = CreateHidden(kHelperClass, HelperProc);  // created later, so it lies above
  if (!main || !helper) return 1;
  ::SetTimer(main, kLifeTimer, static_cast<UINT>(switches::SwitchIntIn(commandLine, "/LifeMs=", 60000)), nullptr);
  Report("ready");
  MSG message;
  while (::GetMessageA(&message, nullptr, 0, 0) > 0) ::DispatchMessageA(&message);
  ::DestroyWindow(helper);
  ::DestroyWindow(main);
  return 0;
}
