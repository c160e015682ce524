#include "stub/app/StubWin.h"

#include <commctrl.h>

#include "stub/package/PackX.h"
#include "stub/package/SpanDisk.h"
#include "stub/package/StubSetup.h"
#include "stub/package/UnPack.h"
#include "stub/ui/KMsgBox.h"
#include "stub/util/KDebug.h"
#include "stub/util/SafeDll.h"
#include "stub/util/StubLog.h"
#include "stub/util/Switches.h"
#include "stub/util/UtilsWin.h"
#include "stub/util/WinHandle.h"

namespace {

constexpr int kRtlCharsetHebrew = 177;
constexpr int kRtlCharsetArabic = 178;
constexpr WPARAM kNotifyMainWindow = 50;
constexpr WPARAM kNotifyAgentMessage = 51;
constexpr WPARAM kNotifyLoopEnded = 43;

struct WindowState {
  MainWindowConfig config;
  HWND window = nullptr;
  HWND status = nullptr;
  HWND mainBar = nullptr;
  HWND activityBar = nullptr;
  int activityPosition = 0;
  bool destroyed = false;
  bool setupStepDone = false;
  // Work steps under way (the setup step, agent steps; a timer message dispatched inside a step
  // starts a nested one): a package may be extracting into the primary folder, and the step
  // removes the folder itself.
  int workSteps = 0;
  bool localAbort = false;  // stands in for the download abort flag when no download is linked
  HWND notifyWindow = nullptr;
  UINT notifyMessage = 0;
  win::GdiObject statusFont;
  win::GdiObject controlFont;
  HICON icon = nullptr;
  agent::ControlState control;
  agent::AgentSettings noSettings;
};

WindowState g_state;

bool IsRtl(int charset) { return charset == kRtlCharsetHebrew || charset == kRtlCharsetArabic; }

void SetDownloadAbort(bool aborted) {
  if (g_state.config.hooks.setDownloadAbort) g_state.config.hooks.setDownloadAbort(aborted);
  g_state.localAbort = aborted;
}

bool IsDownloadAborted() {
  return g_state.config.hooks.isDownloadAborted ? g_state.config.hooks.isDownloadAborted() : g_state.localAbort;
}

void TraceLine(const std::string& text) {
  StubLog(text);
  Writeln(text);
}

void InitProgressControls() {
  // Bound by name after the DLL search is restricted; the manifest's activation context
  // redirects this name to version 6 of the common controls.
  using InitProc = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  static win::Module comctl(::LoadLibraryA("comctl32.dll"));
  const auto init = comctl ? reinterpret_cast<InitProc>(
                                 reinterpret_cast<void*>(::GetProcAddress(comctl.get(), "InitCommonControlsEx")))
                           : nullptr;
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
  if (init) init(&controls);
}

void CreateControls(HWND window) {
  const HINSTANCE instance = ::GetModuleHandleA(nullptr);
  const int charset = g_state.config.ownPackage ? g_state.config.ownPackage->Charset() : 0;
  const bool rtl = IsRtl(charset);
  g_state.status = ::CreateWindowExA(0, "Static", "", WS_CHILD | WS_VISIBLE, rtl ? 122 : 70, 20, 340, 18, window,
                                     nullptr, instance, nullptr);
  g_state.mainBar = ::CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 70, 38, 392, 13, window, nullptr,
                                      instance, nullptr);
  g_state.activityBar =
      ::CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD, rtl ? 70 : 416, 20, 46, 13, window, nullptr, instance, nullptr);
  ::SetTimer(window, mainwin::kTimerId, mainwin::kTimerPeriodMs, nullptr);
  g_state.controlFont.reset(::CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma"));
  ::SendMessageA(g_state.status, WM_SETFONT, reinterpret_cast<WPARAM>(g_state.controlFont.get()), TRUE);
}

void Paint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(window, &paint);
  RECT client;
  ::GetClientRect(window, &client);
  ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
  if (g_state.icon) ::DrawIcon(dc, 18, 20, g_state.icon);
  ::EndPaint(window, &paint);
}

void CloseMainWindow(HWND window) {
  TraceLine(".. CloseMainWindow() - Start");
  if (IsDownloadAborted()) {
    ::DestroyWindow(window);
  } else {
    SetDownloadAbort(true);
  }
  TraceLine(".. CloseMainWindow() - End");
}

void DestroyMainWindow() {
  TraceLine(".. DestroyMainWindow() - Start");
  SetDownloadAbort(true);
  // While the work step runs, files of the folder may be open: the step sees the destroyed
  // window, stops, and removes the folder itself.
  if (g_state.workSteps == 0) RemovePrimaryTempFolder();
  ::PostQuitMessage(0);
  g_state.destroyed = true;
  TraceLine(".. DestroyMainWindow() - End");
}

// The window's face towards RunPackage.
class MainSetupWindow : public SetupWindow {
 public:
  void ShowActivityBar() override { ::ShowActivityBar(); }
  void SetStatus(const std::string& text, const std::string& faceName, int charset, int size) override {
    SetStatusText(text, faceName, charset, size);
  }
  void Show(bool visible) override { ShowMainWindow(visible); }
  void Progress(int mode, int maximum, int position, int step) override {
    UpdateProgressBars(mode, 0, maximum, position, step, std::string());
  }
  bool CancelRequested() override { return g_state.destroyed; }
};

void RunLocalPackage(const TGFileInfo& own, const std::string& agentName) {
  const bool hidden = HasSwitch("/hide") || own.HideWindow();
  IniShortcutSettings shortcuts(own);
  RunPackageContext context;
  context.window = &MainWindowForPackage();
  context.shortcuts = &shortcuts;
  context.autoUpdateProgram = g_state.config.autoUpdateProgram;
  RunLauncherPackage(PrimaryTempFolder(), own, agentName, !hidden, context);
}

// The setup work step. Whichever branch fails, the failure is recorded for the entry point's
// report and the work still ends with the primary folder removed.
void RunSetup() {
  ::KillTimer(g_state.window, mainwin::kTimerId);
  if (g_state.setupStepDone) return;
  g_state.setupStepDone = true;
  ++g_state.workSteps;
  RunGuarded([] {
    const TGFileInfo& own = *g_state.config.ownPackage;
    const std::string agentName = own.CreatesAgentCopy() ? own.ProgramName() : std::string();
    if (own.IsWebDownloadStub()) {
      if (g_state.config.hooks.runWebSetup) g_state.config.hooks.runWebSetup(agentName);
    } else {
      RunLocalPackage(own, agentName);
    }
  });
  --g_state.workSteps;
  RunGuarded(RemovePrimaryTempFolder);
  ::PostQuitMessage(0);
}

// The agent's step; a failure ends the agent's loop so that the entry point reports it.
void RunAgentStep(HWND window) {
  if (!g_state.config.hooks.agentTimerStep) return;
  ++g_state.workSteps;
  const bool completed = RunGuarded([window] { g_state.config.hooks.agentTimerStep(window); });
  --g_state.workSteps;
  // A close request during the step left the folder to the step; whatever the step left goes now.
  if (g_state.destroyed && g_state.workSteps == 0) RunGuarded(RemovePrimaryTempFolder);
  if (!completed) ::PostQuitMessage(0);
}

void NotifyClient(WPARAM what, LPARAM value) {
  if (g_state.notifyWindow && g_state.notifyMessage && ::IsWindow(g_state.notifyWindow))
    ::PostMessageA(g_state.notifyWindow, g_state.notifyMessage, what, value);
}

LRESULT HandleControlMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Only an auto-update program has settings files behind its agent commands.
  agent::AgentSettings& settings = g_state.config.autoUpdateProgram && g_state.config.hooks.agentSettings
                                       ? *g_state.config.hooks.agentSettings
                                       : g_state.noSettings;
  if (message == agent::kShutDownMessage) {
    g_state.control.shutdownCount = static_cast<std::int64_t>(wParam);
  } else if (message == agent::kLocalMessage) {
    g_state.notifyWindow = reinterpret_cast<HWND>(wParam);
    g_state.notifyMessage = static_cast<UINT>(lParam);
    NotifyClient(kNotifyMainWindow, reinterpret_cast<LPARAM>(window));
    NotifyClient(kNotifyAgentMessage, agent::kAgentMessage);
  } else {
    return agent::RunAgentCommand(g_state.control, settings, static_cast<int>(wParam), lParam);
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

LRESULT HandleMainWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      CreateControls(window);
      break;
    case WM_PAINT:
      Paint(window);
      return 0;
    case WM_CLOSE:
      CloseMainWindow(window);
      return 0;
    case WM_DESTROY:
    case WM_QUIT:
      Writeln(message == WM_DESTROY ? "- wm_Destroy -" : "- wm_Quit -");
      DestroyMainWindow();
      break;
    case WM_TIMER:
      if (g_state.config.autoUpdateProgram) {
        RunAgentStep(window);
      } else {
        RunSetup();
      }
      return 0;
    case agent::kShutDownMessage:
    case agent::kLocalMessage:
    case agent::kAgentMessage:
      return HandleControlMessage(window, message, wParam, lParam);
    default:
      if (message == QueryCancelAutoPlayMessage() && message != 0) return 1;
      break;
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

// Nothing raised while a message is handled may leave through the system's dispatch: it is
// recorded, and the work loop ends so that the entry point reports it.
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    return HandleMainWindowMessage(window, message, wParam, lParam);
  } catch (...) {
    RecordCurrentFailure();
    ::PostQuitMessage(0);
    return 0;
  }
}

bool RegisterMainClass(const std::string& className) {
  const HINSTANCE instance = ::GetModuleHandleA(nullptr);
  g_state.icon = ::LoadIconA(instance, "MainIcon");
  WNDCLASSA windowClass = {};
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = g_state.icon;
  windowClass.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
  windowClass.lpszClassName = className.c_str();
  return ::RegisterClassA(&windowClass) != 0;
}

}  // namespace

SetupWindow& MainWindowForPackage() {
  static MainSetupWindow window;
  return window;
}

void RunStubWinMain(const MainWindowConfig& config) {
  g_state = WindowState();
  g_state.config = config;
  const long long sleep = SwitchInt("/SleepX=", -1);
  if (sleep >= 0) g_state.control.countdown = -sleep;

  InitProgressControls();
  const bool registered = RegisterMainClass(config.className);
  TGFileInfo reader(ExePath(false));
  const POINT at = CenterInWorkArea(mainwin::kWidth, mainwin::kHeight);
  if (registered) {
    g_state.window = ::CreateWindowExA(0, config.className.c_str(), reader.GetString("s0", mainwin::kDefaultTitle).c_str(),
                                       mainwin::kStyle, at.x, at.y, mainwin::kWidth, mainwin::kHeight, nullptr, nullptr,
                                       ::GetModuleHandleA(nullptr), nullptr);
  }
  SetMsgBoxFont(reader.FontName(), reader.FontSize(), reader.Charset());
  if (g_state.window) {
    ::ShowWindow(g_state.window, SW_HIDE);
    // A quick start's work step comes at once instead of with the timer's first tick.
    if (!config.autoUpdateProgram && config.ownPackage && config.ownPackage->QuickStart())
      ::PostMessageA(g_state.window, WM_TIMER, mainwin::kTimerId, 0);
    MSG message;
    while (::GetMessageA(&message, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&message);
      ::DispatchMessageA(&message);
      if (g_state.destroyed) break;
    }
  }
  if (g_state.window) ::KillTimer(g_state.window, mainwin::kTimerId);
  SetDownloadAbort(true);
  if (config.hooks.unloadWinInet) config.hooks.unloadWinInet();
  NotifyClient(kNotifyLoopEnded, 0);
  if (g_state.window && !g_state.destroyed) ::DestroyWindow(g_state.window);
  g_state.window = nullptr;
  // Destroying the window posted a quit message of its own; it must not end a box shown later
  // by the top-level failure report.
  MSG quit;
  while (::PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

HWND MainWindow() { return g_state.window; }
bool MainWindowDestroyed() { return g_state.destroyed; }

void ShowMainWindow(bool visible) {
  if (g_state.window) ::ShowWindow(g_state.window, visible ? SW_SHOW : SW_HIDE);
}

void ShowActivityBar() {
  if (g_state.activityBar) ::ShowWindow(g_state.activityBar, SW_SHOW);
}

void SetStatusText(const std::string& text, const std::string& faceName, int charset, int size) {
  if (!g_state.status) return;
  const bool rtl = IsRtl(charset);
  ::SetWindowLongPtrA(g_state.status, GWL_EXSTYLE, rtl ? WS_EX_RTLREADING : 0);
  ::SetWindowLongPtrA(g_state.status, GWL_STYLE, WS_CHILD | WS_VISIBLE | (rtl ? SS_RIGHT : 0));
  win::WindowDc screen(nullptr, ::GetDC(nullptr));
  const int height = -::MulDiv(size, ::GetDeviceCaps(screen.get(), LOGPIXELSY), 72);
  win::GdiObject font(::CreateFontA(height, 0, 0, 0, 0, 0, 0, 0, static_cast<DWORD>(charset), 0, 0, 0, 0,
                                    faceName.c_str()));
  ::SendMessageA(g_state.status, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
  // The control keeps using the font: it lives until the next one replaces it.
  g_state.statusFont = std::move(font);
  ::SendMessageA(g_state.status, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void UpdateProgressBars(int mode, int, int maximum, int position, int step, const std::string&) {
  if (mode == 0) {
    // The 16-bit range message cannot carry more than 65,535 steps.
    if (maximum > 0xFFFF)
      ::SendMessageA(g_state.mainBar, PBM_SETRANGE32, 0, static_cast<LPARAM>(maximum));
    else
      ::SendMessageA(g_state.mainBar, PBM_SETRANGE, 0, MAKELPARAM(0, maximum & 0xFFFF));
    ::SendMessageA(g_state.mainBar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    ::SendMessageA(g_state.mainBar, PBM_SETSTEP, static_cast<WPARAM>(step), 0);
    ::SendMessageA(g_state.activityBar, PBM_SETRANGE, 0, MAKELPARAM(0, 5));
    ::SendMessageA(g_state.activityBar, PBM_SETPOS, 0, 0);
    ::SendMessageA(g_state.activityBar, PBM_SETSTEP, 1, 0);
    g_state.activityPosition = 0;
  } else if (mode == 1) {
    ::SendMessageA(g_state.mainBar, PBM_STEPIT, 0, 0);
    if (++g_state.activityPosition > 5) g_state.activityPosition = 0;
    ::SendMessageA(g_state.activityBar, PBM_SETPOS, static_cast<WPARAM>(g_state.activityPosition), 0);
  }
}

agent::ControlState& AgentControl() { return g_state.control; }
HWND NotificationWindow() { return g_state.notifyWindow; }
UINT NotificationMessage() { return g_state.notifyMessage; }
