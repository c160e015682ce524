#pragma once
// The main window of the setup launcher and of the X_ agent copy: a hidden-first 492 x 110
// window with a status line, a main progress bar and a small activity bar, whose one-second
// timer runs the setup work step (or the agent's step), and which receives the agent control
// messages 1123..1125 from other copies of the stub.
#include <windows.h>

#include <functional>
#include <string>

#include "stub/app/AgentCommands.h"
#include "stub/package/StubSetup.h"
#include "stub/util/TopLevelFailure.h"

class TGFileInfo;

// What the window needs from parts of the stub that live elsewhere (download, agent). Every
// member may stay empty; the window then does without.
struct MainWindowHooks {
  std::function<void(bool)> setDownloadAbort;
  std::function<bool()> isDownloadAborted;
  std::function<void()> unloadWinInet;
  std::function<void(const std::string& agentName)> runWebSetup;  // the web-download run
  std::function<void(HWND)> agentTimerStep;                        // the agent's step, every second
  std::function<void()> agentStart;                                // the agent copy starts (before WinMain)
  agent::AgentSettings* agentSettings = nullptr;
};

struct MainWindowConfig {
  std::string className;     // StubClassName
  bool autoUpdateProgram = false;
  const TGFileInfo* ownPackage = nullptr;
  MainWindowHooks hooks;
};

namespace mainwin {
constexpr int kWidth = 492;
constexpr int kHeight = 110;
constexpr DWORD kStyle = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr UINT_PTR kTimerId = 1;
constexpr UINT kTimerPeriodMs = 1000;
constexpr const char* kDefaultTitle = "Kavro Installation Suite";
}  // namespace mainwin

// Runs the window until its work is done (the system calls this step WinMain).
void RunStubWinMain(const MainWindowConfig& config);

HWND MainWindow();
// True once the window has been destroyed (a second close request, or the agent's restart).
bool MainWindowDestroyed();
void ShowMainWindow(bool visible);
void ShowActivityBar();
void SetStatusText(const std::string& text, const std::string& faceName, int charset, int size);
void UpdateProgressBars(int mode, int reserved, int maximum, int position, int step, const std::string& text);
// The main window as RunPackage sees it (status, visibility, bars), for every run of a package.
SetupWindow& MainWindowForPackage();
// The control state that wm_ShutDown, wm_LocalMsg and wm_AgentMsg change.
agent::ControlState& AgentControl();
HWND NotificationWindow();
UINT NotificationMessage();
