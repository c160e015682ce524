/*
 * Builds a message box from a request, runs it in its own message loop and returns the chosen
 * result. RunBox keeps one Box on its stack and hands its address to the window, so the window
 * procedure, the input filter and the loop all work on the same state. The text control is filled
 * before it is measured, and the window gets its final size before the buttons are laid out in it.
 * A key, click or timeout ends in Choose, which stores the result and posts WM_CLOSE; the
 * destruction that follows sets done, and the loop stops.
 */
#include "stub/ui/MsgBoxWindow.h"

#include <richedit.h>

#include <vector>

#include "stub/ui/CharsetText.h"
#include "stub/ui/MsgBoxInput.h"
#include "stub/ui/MsgBoxLayout.h"
#include "stub/ui/MsgBoxMarkup.h"
#include "stub/ui/MsgBoxSeams.h"
#include "stub/ui/RichEditLibrary.h"
#include "stub/util/KSUB.h"
#include "stub/util/TopLevelFailure.h"
#include "stub/util/Utils.h"
#include "stub/util/WinHandle.h"

namespace kmsgbox {

const char kBoxClassName[] = "KMsgBox";

namespace {

// Must spell the same name as kBoxClassName: this one registers the class, the narrow one is what
// other files see.
const wchar_t kBoxClassNameW[] = L"KMsgBox";
constexpr UINT_PTR kTimeoutTimer = 1;
// Button i gets the control id 100 + i, but WM_COMMAND tells the buttons apart by window handle,
// not by id.
constexpr int kFirstButtonId = 100;
constexpr COLORREF kWhite = RGB(255, 255, 255);

// Never null, because SetDeveloperModeQuery turns null into IsDeveloperMode; PlaceBox therefore
// calls it unchecked.
DeveloperModeQuery g_developerMode = IsDeveloperMode;

// State of one open box. The window holds a bare pointer to it in GWLP_USERDATA, so it must
// outlive the window; the request is borrowed from RunBox's caller.
struct Box {
  const BoxRequest* request = nullptr;
  std::function<void()> beforeClose;
  MarkedText content;
  UINT codePage = CP_ACP;  // of the texts' character set
  win::GdiObject font;
  HICON icon = nullptr;
  HWND window = nullptr;
  HWND text = nullptr;
  // Runs parallel to captions: CreateButtons appends to both together, so one index names the same
  // button in each.
  std::vector<HWND> buttons;
  std::vector<std::string> captions;
  // Stays kNoButton when the box is closed without a choice.
  int result = kNoButton;
  bool choiceMade = false;
  // Written by the EN_REQUESTRESIZE handler while RequestedContentAt waits for its answer.
  Size requested;  // last content size the text control asked for
  // Set when the window is destroyed or when handling a message fails; RunModalLoop tests it
  // before fetching the next message.
  bool done = false;
  // Zero if the registration failed; the window procedure then skips the comparison, since 0 is
  // also the number of WM_NULL.
  UINT autoPlayMessage = 0;
};

// The class exists while at least one box is open.
class BoxClassRegistration {
 public:
  // Only the first of several open boxes registers the class; nested ones just raise the count and
  // share it.
  explicit BoxClassRegistration(WNDPROC procedure) {
    if (openBoxes_++ > 0) return;
    // A Unicode window, so that its caption shows a title in any character set.
    WNDCLASSW windowClass = {};
    windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // Windows expects a system colour here as its index plus one, so that index 0 is not mistaken
    // for a null brush.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kBoxClassNameW;
    ::RegisterClassW(&windowClass);
  }
  // Has to run after the box's window is gone, because a class that still has windows cannot be
  // unregistered.
  ~BoxClassRegistration() {
    if (--openBoxes_ == 0) ::UnregisterClassW(kBoxClassNameW, ::GetModuleHandleW(nullptr));
  }
  // A copy would lower the count twice for one increase and unregister the class under an open
  // box.
  BoxClassRegistration(const BoxClassRegistration&) = delete;
  BoxClassRegistration& operator=(const BoxClassRegistration&) = delete;

 private:
  static int openBoxes_;
};

int BoxClassRegistration::openBoxes_ = 0;

// Gives null until WM_NCCREATE has stored the pointer; a few messages arrive before that.
Box* BoxOf(HWND window) { return reinterpret_cast<Box*>(::GetWindowLongPtrA(window, GWLP_USERDATA)); }

win::GdiObject CreateBoxFont(const BoxRequest& request) {
  win::WindowDc screen(nullptr, ::GetDC(nullptr));
  const int pixelsPerInch = screen.get() ? ::GetDeviceCaps(screen.get(), LOGPIXELSY) : 96;
  // A negative height asks for the character height without internal leading. At 96 pixels per
  // inch, 8 points become 8 * 96 / 72, rounded to 11, so the height passed is -11.
  return win::GdiObject(::CreateFontA(-::MulDiv(request.pointSize, pixelsPerInch, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                                      FALSE, static_cast<DWORD>(request.fontCharset), OUT_DEFAULT_PRECIS,
                                      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, request.faceName.c_str()));
}

// A system icon named by the flags comes first, then the program's own "MainIcon", then the
// standard application icon. LoadIcon returns shared icons, so nobody destroys the handle.
HICON IconOf(std::uint32_t flags) {
  const int systemIcon = SystemIconOf(flags);
  if (systemIcon != 0) return ::LoadIconA(nullptr, MAKEINTRESOURCEA(systemIcon));
  HICON own = ::LoadIconA(::GetModuleHandleA(nullptr), "MainIcon");
  return own ? own : ::LoadIconA(nullptr, MAKEINTRESOURCEA(32512));  // IDI_APPLICATION
}

// Posts WM_CLOSE instead of sending it, so the handler that made the choice finishes before the
// window is destroyed.
void Choose(Box& box, int result) {
  if (box.choiceMade) return;  // the first choice stands (a timer may strike after a key)
  box.choiceMade = true;
  box.result = result;
  ::PostMessageA(box.window, WM_CLOSE, 0, 0);
}

// The result was put into the button's user data by CreateButtons. An index outside the list does
// nothing, which leaves the box open.
void ChooseButton(Box& box, int index) {
  if (index < 0 || index >= static_cast<int>(box.buttons.size())) return;
  Choose(box, static_cast<int>(::GetWindowLongPtrA(box.buttons[index], GWLP_USERDATA)));
}

// --- text control ----------------------------------------------------------------------

HWND CreateTextControl(Box& box, HINSTANCE instance) {
  const std::uint32_t flags = box.request->flags;
  // The position and size given below are provisional; SizeTextControl and PlaceBox set the real
  // ones.
  const DWORD style =
      WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | ES_WANTRETURN | ((flags & kRightAligned) ? ES_RIGHT : 0);
  const DWORD exStyle = (flags & kRightToLeft) ? WS_EX_RTLREADING : 0;
  HWND control = nullptr;
  // The window class exists only while the Rich Edit library is loaded. The event mask set further
  // down is needed too: without ENM_REQUESTRESIZE the control never reports the size it wants.
  if (box.request->richEditAvailable)
    control = ::CreateWindowExW(exStyle, Widen(kRichEditClass, CP_ACP).c_str(), L"", style, 86, 30, 100, 13, box.window,
                                nullptr, instance, nullptr);
  if (!control) {
    // Without Rich Edit the message is still shown, as plain text without bold runs.
    box.content.boldRuns.clear();
    return ::CreateWindowExW(exStyle, L"EDIT", L"", style, 86, 30, 100, 13, box.window, nullptr, instance, nullptr);
  }
  ::SendMessageA(control, EM_SETEVENTMASK, 0, ENM_REQUESTRESIZE);
  ::SendMessageA(control, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(::GetSysColor(COLOR_WINDOW)));
  return control;
}

// Rich Edit 1.0 as a wrapper of a later Rich Edit keeps Unicode behind an ANSI window,
// which would convert the bytes with the system's code page; it takes Unicode directly
// by EM_SETTEXTEX. The original byte-based control knows no such message, keeps the bytes
// and draws them with the font's character set.
bool SetUnicodeText(HWND control, const WideText& text) {
  // The plain EDIT fallback is created as a Unicode window and takes this path.
  if (::IsWindowUnicode(control)) return ::SetWindowTextW(control, text.c_str()) != FALSE;
  SETTEXTEX how = {ST_DEFAULT, 1200};  // 1200: UTF-16
  // Only an answer of 1 means the text was set; a control that does not know the message returns
  // 0, and the caller then passes the bytes.
  return ::SendMessageW(control, EM_SETTEXTEX, reinterpret_cast<WPARAM>(&how),
                        reinterpret_cast<LPARAM>(text.c_str())) == 1;
}

void FillTextControl(const Box& box) {
  const std::string& text = box.content.text;
  const bool unicode = SetUnicodeText(box.text, Widen(text, box.codePage));
  if (!unicode) ::SetWindowTextA(box.text, text.c_str());
  ::SendMessageA(box.text, WM_SETFONT, reinterpret_cast<WPARAM>(box.font.get()), FALSE);
  // Bold runs count bytes, but a control holding Unicode counts UTF-16 units. After one two-byte
  // character, byte offset 2 is character offset 1; without the conversion the bold would slip to
  // the right.
  auto offset = [&](std::size_t bytes) {
    return static_cast<LONG>(unicode ? WideOffset(text, bytes, box.codePage) : bytes);
  };
  CHARFORMATA bold = {};
  bold.cbSize = sizeof(bold);
  // The mask names four attributes and the effects only one, so italic, underline and strikeout
  // are switched off explicitly in each run.
  bold.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT;
  bold.dwEffects = CFE_BOLD;
  for (const BoldRun& run : box.content.boldRuns) {
    CHARRANGE range = {offset(run.start), offset(run.end)};
    ::SendMessageA(box.text, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    ::SendMessageA(box.text, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&bold));
  }
  // Puts the caret back to the start; otherwise the last bold run would stay selected.
  CHARRANGE start = {0, 0};
  ::SendMessageA(box.text, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&start));
}

// Width of one line as the text control lays it out: tabs advance to the next stop,
// which Rich Edit places every half inch.
int LineWidth(HDC dc, int tabStop, UINT codePage, const std::string& line) {
  // Adds up the pieces between tabs; x is the running width in pixels, and the piece without a
  // following tab ends the loop.
  int x = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    const WideText piece =
        Widen(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start), codePage);
    SIZE extent = {};
    if (!piece.empty()) ::GetTextExtentPoint32W(dc, piece.c_str(), static_cast<int>(piece.size()), &extent);
    x += extent.cx;
    if (tab == std::string::npos) return x;
    // Moves to the next stop even from exactly on one: with stops every 48 pixels, x = 50 gives 96
    // and x = 48 gives 96 as well.
    if (tabStop > 0) x = (x / tabStop + 1) * tabStop;
    start = tab + 1;
  }
}

Size MeasureTextControl(const Box& box) {
  win::WindowDc dc(box.text, ::GetDC(box.text));
  // Without a device context nothing can be measured, so a fixed size keeps the box usable.
  if (!dc.get()) return Size{kWrapWidth, 100};
  // A fresh device context holds the system font, which would give wrong widths. The old font is
  // selected again before the context is released.
  HGDIOBJ previous = ::SelectObject(dc.get(), box.font.get());
  TEXTMETRICA metrics = {};
  ::GetTextMetricsA(dc.get(), &metrics);
  const int lineHeight = LineHeight(metrics.tmHeight, metrics.tmExternalLeading, box.request->faceName);
  // Half an inch in pixels, for example 48 at 96 pixels per inch.
  const int tabStop = ::GetDeviceCaps(dc.get(), LOGPIXELSX) / 2;
  const Size size = MeasureText(box.content.text, lineHeight, [&](const std::string& line) {
    return LineWidth(dc.get(), tabStop, box.codePage, line);
  });
  ::SelectObject(dc.get(), previous);
  return size;
}

// Tries a control size and returns the content size Rich Edit asks for at it. The notification
// arrives while EM_REQUESTRESIZE is still being sent, so the answer is there when the call
// returns.
Size RequestedContentAt(Box& box, Size control) {
  ::SetWindowPos(box.text, nullptr, 0, 0, control.cx, control.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Cleared first, so a control that sends no notification yields a zero size and not the answer
  // of an earlier trial.
  box.requested = Size{};
  ::SendMessageA(box.text, EM_REQUESTRESIZE, 0, 0);
  return box.requested;
}

// The measurement uses the regular font throughout, so the fitting is also told whether there are
// bold runs, and it can try sizes on the real control through the callback.
Size SizeTextControl(Box& box) {
  const Size measured = MeasureTextControl(box);
  const Size control = TextControlSizeFor(measured);
  ::SetWindowPos(box.text, nullptr, 0, 0, control.cx, control.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return FittedTextControlSize(measured, !box.content.boldRuns.empty(),
                               [&box](Size trial) { return RequestedContentAt(box, trial); });
}

// --- placement and buttons ---------------------------------------------------------------

Point WorkAreaCentre(Size boxSize) {
  RECT work = {};
  // If the work area is unavailable, the whole primary screen is used; left and top are still zero
  // from the initialisation.
  if (!::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) {
    work.right = ::GetSystemMetrics(SM_CXSCREEN);
    work.bottom = ::GetSystemMetrics(SM_CYSCREEN);
  }
  return CenterIn(Rect{work.left, work.top, work.right, work.bottom}, boxSize);
}

Size ClientSize(HWND window) {
  RECT client = {};
  ::GetClientRect(window, &client);
  return Size{client.right - client.left, client.bottom - client.top};
}

void PlaceBox(Box& box, Size textControl) {
  const FrameMetrics frame{::GetSystemMetrics(SM_CXFRAME), ::GetSystemMetrics(SM_CYFRAME),
                           ::GetSystemMetrics(SM_CYCAPTION)};
  const Size boxSize = BoxSize(textControl, frame);
  const bool developerMode = g_developerMode();
  const Point place = DeveloperOffset(WorkAreaCentre(boxSize), developerMode, box.request->text);
  ::SetWindowPos(box.window, nullptr, place.x, place.y, boxSize.cx, boxSize.cy, SWP_NOZORDER);
  // Read after the window was resized, since the text rectangle depends on the client area that
  // really results.
  const Rect text = TextControlRect(ClientSize(box.window), textControl);
  ::MoveWindow(box.text, text.left, text.top, text.Width(), text.Height(), TRUE);
  ::ShowWindow(box.text, SW_SHOW);
}

// Needs the final client size, so it must follow PlaceBox. Each button carries its result code in
// its user data for ChooseButton.
void CreateButtons(Box& box, HINSTANCE instance) {
  const std::vector<ButtonSpec> specs = ButtonsOf(box.request->flags);
  const std::vector<Rect> rects = ButtonRects(ClientSize(box.window), static_cast<int>(specs.size()));
  for (std::size_t i = 0; i < specs.size(); ++i) {
    // A missing caption leaves the button without text.
    const std::string caption = SUB::Item(box.request->captions, specs[i].captionIndex);
    const Rect& r = rects[i];
    HWND button =
        ::CreateWindowExW(0, L"Button", Widen(caption, box.codePage).c_str(), WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                          r.left, r.top, r.Width(), r.Height(), box.window,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstButtonId + i)), instance, nullptr);
    ::SetWindowLongPtrA(button, GWLP_USERDATA, specs[i].result);
    ::SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(box.font.get()), FALSE);
    box.buttons.push_back(button);
    box.captions.push_back(caption);
  }
  // Without buttons there is nothing to focus; such a box ends by its timeout or by being closed.
  if (box.buttons.empty()) return;
  // One button gets the default look and the focus; FilterInput later reports the focused button
  // to OnKeyDown.
  HWND chosen = box.buttons[DefaultButtonIndex(box.request->flags, static_cast<int>(box.buttons.size()))];
  for (HWND button : box.buttons)
    ::SendMessageA(button, BM_SETSTYLE, button == chosen ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
  ::SetForegroundWindow(box.window);
  ::SetFocus(chosen);
}

// --- painting and window procedure -------------------------------------------------------

void DrawLine(HDC dc, int y, int right, COLORREF colour) {
  win::GdiObject pen(::CreatePen(PS_SOLID, 1, colour));
  // The previous pen must be selected again before the new one's owner deletes it, as GDI does not
  // delete a selected object properly.
  HGDIOBJ previous = ::SelectObject(dc, pen.get());
  ::MoveToEx(dc, 0, y, nullptr);
  ::LineTo(dc, right, y);
  ::SelectObject(dc, previous);
}

// Works upwards from the bottom edge. In a client area 200 high, the dark line is at 163, the
// white one at 164, the button band covers 165 to 199 and the coloured strip ends above 163.
void Paint(const Box& box, HDC dc) {
  RECT client = {};
  ::GetClientRect(box.window, &client);
  const int b = client.bottom;
  const int r = client.right;
  ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_WINDOW));
  DrawLine(dc, b - 37, r, ::GetSysColor(COLOR_3DDKSHADOW));
  DrawLine(dc, b - 36, r, kWhite);
  const RECT band = {0, b - 35, r, b};
  ::FillRect(dc, &band, ::GetSysColorBrush(COLOR_BTNFACE));
  const RECT strip = {0, 0, kStripWidth, b - 37};
  win::GdiObject stripBrush(::CreateSolidBrush(RGB(kStripRed, kStripGreen, kStripBlue)));
  ::FillRect(dc, &strip, static_cast<HBRUSH>(stripBrush.get()));
  if (box.icon) ::DrawIcon(dc, kIconPosition.x, kIconPosition.y, box.icon);
}

LRESULT HandleBoxMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // CreateWindowExW has not returned yet, so the Box pointer is stored here for WM_CREATE and
  // later messages to find. The message still goes on to DefWindowProcW, whose TRUE lets the
  // creation continue.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* box = static_cast<Box*>(create->lpCreateParams);
    box->window = window;
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(box));
  }
  Box* box = BoxOf(window);
  if (!box) return ::DefWindowProcW(window, message, wParam, lParam);
  if (box->autoPlayMessage != 0 && message == box->autoPlayMessage) return 1;  // no AutoPlay while a box asks
  switch (message) {
    case WM_CREATE:
      // A timeout of 0 means the box waits without limit.
      if (box->request->timeoutMs > 0) ::SetTimer(window, kTimeoutTimer, box->request->timeoutMs, nullptr);
      return 0;
    case WM_TIMER:
      if (wParam != kTimeoutTimer) break;
      ::KillTimer(window, kTimeoutTimer);
      // A timeout picks the first button, whichever one is the default.
      if (box->buttons.empty())
        Choose(*box, kNoButton);
      else
        ChooseButton(*box, 0);
      return 0;
    case WM_COMMAND:
      // lParam holds the control's handle and the high word of wParam its notification; other
      // notifications are ignored.
      for (std::size_t i = 0; i < box->buttons.size(); ++i)
        if (reinterpret_cast<HWND>(lParam) == box->buttons[i] && HIWORD(wParam) == BN_CLICKED)
          ChooseButton(*box, static_cast<int>(i));
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // Keeps the wanted size for RequestedContentAt, which is waiting for it.
      if (header->hwndFrom == box->text && header->code == EN_REQUESTRESIZE) {
        const RECT& wanted = reinterpret_cast<const REQRESIZE*>(lParam)->rc;
        box->requested = Size{wanted.right - wanted.left, wanted.bottom - wanted.top};
      }
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = ::BeginPaint(window, &paint);
      Paint(*box, dc);
      ::EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT fills every pixel
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of wParam itself, so they are masked off. This refuses
      // Alt+F4 and the system menu, while a choice still closes the box because it posts WM_CLOSE
      // directly.
      if ((wParam & 0xFFF0) == SC_CLOSE && (box->request->flags & kCloseGreyed)) return 0;
      break;
    case WM_CLOSE:
      // Called before DestroyWindow, so the callback can pass the activation on while the box
      // still exists.
      if (box->beforeClose) box->beforeClose();
      ::KillTimer(window, kTimeoutTimer);
      ::DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      box->done = true;
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

// A failure while a message is handled is recorded for the entry point's report and ends the
// box (no button chosen); it never leaves through the system's dispatch.
LRESULT CALLBACK BoxProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    return HandleBoxMessage(window, message, wParam, lParam);
  } catch (...) {
    RecordCurrentFailure();
    // Ends the loop without destroying the window; RunBox does that afterwards.
    if (Box* box = BoxOf(window)) box->done = true;
    return 0;
  }
}

// --- modal loop ------------------------------------------------------------------------------

int FocusedButton(const Box& box) {
  // Returns -1 when the focus is on the text control or outside the box.
  HWND focus = ::GetFocus();
  for (std::size_t i = 0; i < box.buttons.size(); ++i)
    if (box.buttons[i] == focus) return static_cast<int>(i);
  return -1;
}

// True when the message was a key that the box acted on; it is then not dispatched.
bool FilterInput(Box& box, const MSG& message) {
  // The loop receives messages for all windows of this thread; those outside the box must reach
  // their windows unfiltered.
  if (message.hwnd != box.window && !::IsChild(box.window, message.hwnd)) return false;
  InputAction action;
  if (message.message == WM_SYSCHAR)
    action = OnSystemCharacter(static_cast<char>(message.wParam), box.captions);
  else if (message.message == WM_KEYDOWN)
    action = OnKeyDown(static_cast<int>(message.wParam), FocusedButton(box), box.captions);
  switch (action.kind) {
    case InputAction::kSelect:
      ChooseButton(box, action.button);
      return true;
    case InputAction::kFocus:
      ::SetFocus(box.buttons[action.button]);
      return true;
    // Closes without going through Choose, so a result not yet chosen stays kNoButton.
    case InputAction::kClose:
      ::PostMessageA(box.window, WM_CLOSE, 0, 0);
      return true;
    case InputAction::kNone:
      break;
  }
  return false;
}

void RunModalLoop(Box& box, BoxOutcome& outcome) {
  MSG message;
  while (!box.done) {
    // No window filter, so the thread's other windows keep getting their messages while the box is
    // open.
    const BOOL got = ::GetMessageA(&message, nullptr, 0, 0);
    // WM_CLOSE is sent here, not posted, because no further message will be fetched to deliver it.
    if (got == 0) {
      // A quit request ends the box too; the caller posts it again for the outer loop.
      outcome.quitSeen = true;
      outcome.quitCode = static_cast<int>(message.wParam);
      ::SendMessageA(box.window, WM_CLOSE, 0, 0);
      return;
    }
    // An error from GetMessage leaves no valid message to dispatch; RunBox then removes the
    // window.
    if (got == -1) return;
    // A key that was acted on skips TranslateMessage too, so it produces no character message.
    if (FilterInput(box, message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
}

}  // namespace

void SetDeveloperModeQuery(DeveloperModeQuery query) { g_developerMode = query ? query : IsDeveloperMode; }

// Blocks until the box is gone, which is why Box may simply point at the caller's request.
BoxOutcome RunBox(const BoxRequest& request, const std::function<void()>& beforeClose) {
  BoxOutcome outcome;
  Box box;
  box.request = &request;
  box.beforeClose = beforeClose;
  box.content = ConvertMarkup(request.text);
  // The text's character set decides when it is specific. ANSI_CHARSET and DEFAULT_CHARSET do not
  // settle it, so with textCharset 1 and fontCharset 204 the font's 204 picks the code page.
  box.codePage = CodePageOfCharset(request.textCharset != ANSI_CHARSET && request.textCharset != DEFAULT_CHARSET
                                       ? request.textCharset
                                       : request.fontCharset);
  box.font = CreateBoxFont(request);
  box.icon = IconOf(request.flags);
  box.autoPlayMessage = ::RegisterWindowMessageA("QueryCancelAutoPlay");

  BoxClassRegistration registration(BoxProcedure);
  HINSTANCE instance = ::GetModuleHandleA(nullptr);
  // Created tiny and off the screen, since the final size is known only after the text has been
  // measured; PlaceBox moves it into view.
  HWND window = ::CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_TOPMOST, kBoxClassNameW,
                                  Widen(request.title, box.codePage).c_str(), WS_VISIBLE | WS_CAPTION | WS_SYSMENU,
                                  -100, -100, 10, 10, request.owner, nullptr, instance, &box);
  // Returns the default outcome: result 0 and no quit seen.
  if (!window) return outcome;
  // Greys the menu entry and the close button; the WM_SYSCOMMAND case refuses the command itself.
  if (request.flags & kCloseGreyed)
    ::EnableMenuItem(::GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);

  box.text = CreateTextControl(box, instance);
  if (box.text) {
    FillTextControl(box);
    PlaceBox(box, SizeTextControl(box));
  } else {
    // With no text control at all, a nominal text size still leaves room for the buttons.
    PlaceBox(box, Size{kWrapWidth / 2, 40});
  }
  CreateButtons(box, instance);
  ::InvalidateRect(window, nullptr, TRUE);

  RunModalLoop(box, outcome);
  // The window survives the loop after a failure or a GetMessage error. It must go before box
  // leaves scope, because its procedure would otherwise follow a dangling pointer.
  if (::IsWindow(window)) ::DestroyWindow(window);
  outcome.result = box.result;
  return outcome;
}

}  // namespace kmsgbox
