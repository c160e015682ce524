/*
 * Runs the inform window as a blocking call: ShowInformWindow points g_inform at a record on its
 * own stack, registers the class, creates the frame and its controls, and pumps messages until the
 * record is marked closed. The window procedure reaches the record only through g_inform, so the
 * pointer must be set before the frame is created and stay set until it is destroyed. Painting and
 * placing both compute the layout afresh from the current client area. A click on the button
 * passes the download address to the caller's callback and then closes the frame.
 */
#include "stub/autoupdate/StubInformDlg.h"

#include <richedit.h>

#include "stub/autoupdate/InformLayout.h"
#include "stub/ui/RichEditLibrary.h"
#include "stub/util/TopLevelFailure.h"
#include "stub/util/WinHandle.h"

namespace autoupdate {

namespace {

// The one inform window of the process (one probe runs at a time).
struct InformWindow {
  std::string downloadUrl;
  std::function<void(const std::string&)> open;
  HWND frame = nullptr;
  HWND text = nullptr;
  HWND button = nullptr;
  win::GdiObject textFont;
  win::GdiObject buttonFont;
  // Ends RunLoop. Set on WM_DESTROY, but also when the window procedure catches an exception, and
  // then the frame may still exist.
  bool closed = false;
};
InformWindow* g_inform = nullptr;

RECT ClientRect(HWND window) {
  RECT client = {};
  ::GetClientRect(window, &client);
  return client;
}

InformLayout CurrentLayout(HWND frame) {
  const RECT client = ClientRect(frame);
  // A client rectangle starts at 0, 0, so right and bottom are its width and height. The address,
  // not the button's handle, decides the layout, so creating, placing and painting agree.
  return LayOutInform(client.right, client.bottom, !g_inform->downloadUrl.empty());
}

void Paint(HWND frame) {
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(frame, &paint);
  RECT client = ClientRect(frame);
  ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_WINDOW));
  const InformLayout layout = CurrentLayout(frame);
  if (layout.hasButton) {
    // FillRect leaves out the right and bottom edges: in a client area 300 high the line is pixel
    // row 257 alone and the strip covers rows 258 to 299.
    RECT line = {0, layout.stripTop, client.right, layout.stripTop + 1};
    ::FillRect(dc, &line, ::GetSysColorBrush(COLOR_3DDKSHADOW));
    RECT strip = {0, layout.stripTop + 1, client.right, client.bottom};
    ::FillRect(dc, &strip, ::GetSysColorBrush(COLOR_BTNFACE));
  }
  ::EndPaint(frame, &paint);
}

void Place(HWND control, const InformRect& rect) {
  // The control is still null when CreateWindowExA sends the frame its first WM_SIZE, before
  // CreateControls has run.
  if (control)
    ::SetWindowPos(control, nullptr, rect.x, rect.y, rect.width, rect.height, SWP_NOZORDER | SWP_SHOWWINDOW);
}

void PlaceControls(HWND frame) {
  const InformLayout layout = CurrentLayout(frame);
  Place(g_inform->text, layout.text);
  if (layout.hasButton) Place(g_inform->button, layout.button);
}

LRESULT HandleMessage(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      Paint(frame);
      return 0;
    case WM_SIZE:
      PlaceControls(frame);
      return 0;
    case WM_COMMAND:
      // The null check matters because menu commands arrive with lParam 0, which would otherwise
      // match a button that was not created.
      if (g_inform->button && reinterpret_cast<HWND>(lParam) == g_inform->button && HIWORD(wParam) == BN_CLICKED) {
        // The close is posted, not carried out here, so this handler returns first. DefWindowProcA
        // then answers WM_CLOSE by destroying the frame, and WM_DESTROY ends the loop.
        if (g_inform->open) g_inform->open(g_inform->downloadUrl);
        ::PostMessageA(frame, WM_CLOSE, 0, 0);
      }
      break;
    case WM_DESTROY:
      g_inform->closed = true;
      return 1;
    default:
      break;
  }
  return ::DefWindowProcA(frame, message, wParam, lParam);
}

LRESULT CALLBACK InformProcedure(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!g_inform) return ::DefWindowProcA(frame, message, wParam, lParam);
  try {
    return HandleMessage(frame, message, wParam, lParam);
  } catch (...) {
    // Recorded for the entry point's report; the window goes, so the agent is not left waiting.
    RecordCurrentFailure();
    g_inform->closed = true;
    return 0;
  }
}

// The class lives while its window does.
class InformClass {
 public:
  InformClass() {
    WNDCLASSA windowClass = {};
    // The redraw styles repaint the whole client area on a resize; the strip is measured from the
    // bottom edge and would otherwise leave its old image behind.
    windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    windowClass.lpfnWndProc = InformProcedure;
    windowClass.hInstance = ::GetModuleHandleA(nullptr);
    windowClass.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kInformClassName;
    registered_ = ::RegisterClassA(&windowClass) != 0;
  }
  ~InformClass() {
    if (registered_) ::UnregisterClassA(kInformClassName, ::GetModuleHandleA(nullptr));
  }
  InformClass(const InformClass&) = delete;
  InformClass& operator=(const InformClass&) = delete;
  bool registered() const { return registered_; }

 private:
  bool registered_ = false;
};

class CurrentWindow {
 public:
  // Calls must not nest: the destructor clears the pointer and does not restore an earlier one.
  explicit CurrentWindow(InformWindow& window) { g_inform = &window; }
  ~CurrentWindow() { g_inform = nullptr; }
  CurrentWindow(const CurrentWindow&) = delete;
  CurrentWindow& operator=(const CurrentWindow&) = delete;
};

int PixelHeightOfPoints(int points) {
  win::WindowDc screen(nullptr, ::GetDC(nullptr));
  // A negative height asks CreateFontA for character height instead of cell height: 9 points at 96
  // dots per inch give -12. Zero points give 0, which selects a default height.
  return -::MulDiv(points, ::GetDeviceCaps(screen.get(), LOGPIXELSY), 72);
}

void CreateControls(InformWindow& window, const InformRequest& request) {
  const HINSTANCE instance = ::GetModuleHandleA(nullptr);
  const InformLayout layout = CurrentLayout(window.frame);
  window.textFont.reset(::CreateFontA(kInformTextFontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0,
                                      static_cast<DWORD>(request.charset), 0, 0, 0, 0,
                                      InformFontFace(request.fontName).c_str()));
  window.buttonFont.reset(::CreateFontA(PixelHeightOfPoints(request.fontSize), 0, 0, 0, FW_NORMAL, 0, 0, 0,
                                        static_cast<DWORD>(request.charset), 0, 0, 0, 0, request.fontName.c_str()));
  window.text = ::CreateWindowExA(0, kmsgbox::kRichEditClass, "",
                                  WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_WANTRETURN,
                                  layout.text.x, layout.text.y, layout.text.width, layout.text.height, window.frame,
                                  nullptr, instance, nullptr);
  if (window.text) {
    ::SendMessageA(window.text, EM_SETEVENTMASK, 0, ENM_REQUESTRESIZE);
    ::SendMessageA(window.text, WM_SETFONT, reinterpret_cast<WPARAM>(window.textFont.get()), TRUE);
    ::SendMessageA(window.text, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(::GetSysColor(COLOR_WINDOW)));
    // Text that begins with "{\rtf" is read as rich text.
    ::SendMessageA(window.text, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(request.text.c_str()));
  }
  if (layout.hasButton) {
    window.button = ::CreateWindowExA(0, "Button", request.buttonCaption.c_str(),
                                      WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, layout.button.x, layout.button.y,
                                      layout.button.width, layout.button.height, window.frame, nullptr, instance,
                                      nullptr);
    if (window.button) {
      ::SendMessageA(window.button, WM_SETFONT, reinterpret_cast<WPARAM>(window.buttonFont.get()), TRUE);
      ::SetFocus(window.button);
    }
  }
}

// Until the frame is gone. A quit request closes the window and is passed on to the loop
// that owns it.
void RunLoop(InformWindow& window) {
  MSG message;
  while (!window.closed) {
    // No window filter is given, so the thread's other windows keep getting their messages while
    // the page is shown.
    const BOOL got = ::GetMessageA(&message, nullptr, 0, 0);
    if (got == 0) {
      // GetMessageA has already taken WM_QUIT off the queue, so it is posted again with the same
      // exit code once the frame has been destroyed.
      if (::IsWindow(window.frame)) ::DestroyWindow(window.frame);
      ::PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    if (got == -1) return;
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
}

}  // namespace

void ShowInformWindow(HWND owner, const InformRequest& request, const std::function<void(const std::string&)>& open) {
  InformWindow window;
  window.downloadUrl = request.downloadUrl;
  window.open = open;
  // Locals are destroyed in reverse order: the class is unregistered first, then the rich-edit
  // library handle goes, then g_inform is cleared, and the record with its fonts goes last. Keep
  // this order, so that the library and the fonts outlast the controls that use them.
  const CurrentWindow current(window);
  win::Module richEdit = kmsgbox::AcquireRichEditLibrary();
  const InformClass windowClass;
  if (!windowClass.registered()) return;
  const int width = request.width;
  const int height = request.height;
  const int x = CentredOrigin(::GetSystemMetrics(SM_CXSCREEN), width);
  const int y = CentredOrigin(::GetSystemMetrics(SM_CYSCREEN), height);
  window.frame = ::CreateWindowExA(WS_EX_DLGMODALFRAME, kInformClassName, request.title.c_str(),
                                   WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, x, y, width, height, owner,
                                   nullptr, ::GetModuleHandleA(nullptr), nullptr);
  if (!window.frame) return;
  CreateControls(window, request);
  RunLoop(window);
  // However the loop ended (a failure inside the window procedure too), no window of the class
  // outlives it: a frame left behind would keep the class registered and every later page from
  // showing.
  if (::IsWindow(window.frame)) ::DestroyWindow(window.frame);
}

}  // namespace autoupdate
