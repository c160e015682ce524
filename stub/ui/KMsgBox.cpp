// The markup message box: a modal window of class "KMsgBox" with a Rich Edit 1.0 text,
// an icon strip and up to three buttons, run by its own message loop.
#include "stub/ui/KMsgBox.h"

#include <windows.h>

#include <string>

#include "stub/ui/MsgBoxLayout.h"
#include "stub/ui/MsgBoxMarkup.h"
#include "stub/ui/MsgBoxWindow.h"
#include "stub/ui/RichEditLibrary.h"
#include "stub/util/KSUB.h"
#include "stub/util/MessagePump.h"
#include "stub/util/WinHandle.h"

using namespace kmsgbox;

namespace {

struct FontSetting {
  std::string faceName = "Tahoma";
  int size = 8;
  int charset = DEFAULT_CHARSET;
};

FontSetting& Font() {
  static FontSetting setting;
  return setting;
}

constexpr DWORD kPumpAfterCloseMs = 100;
constexpr DWORD kPumpSleepMs = 10;

// Keeps the thread's other windows (progress window, timers) alive for a moment after the
// box, so that what the box's close caused is handled before the caller goes on. A quit
// message ends the pump and is posted again for the caller's loop.
void PumpMessagesAfterClose() {
  const DWORD started = ::GetTickCount();
  while (::GetTickCount() - started < kPumpAfterCloseMs) {
    if (!DispatchPendingMessages()) return;
    ::Sleep(kPumpSleepMs);
  }
}

// The window that is disabled while the box is up and activated again afterwards.
class DisabledWindow {
 public:
  explicit DisabledWindow(HWND window) : window_(window) {
    // A window that was disabled already (by an outer box, say) is left for its owner to enable.
    if (window_) disabledHere_ = ::EnableWindow(window_, FALSE) == 0;
  }
  DisabledWindow(const DisabledWindow&) = delete;
  DisabledWindow& operator=(const DisabledWindow&) = delete;
  void Restore() {
    if (!window_ || !::IsWindow(window_)) return;
    if (disabledHere_) ::EnableWindow(window_, TRUE);
    ::SetActiveWindow(window_);
    ::SetFocus(window_);
    window_ = nullptr;
  }

 private:
  HWND window_ = nullptr;
  bool disabledHere_ = false;
};

HWND OwnerOf(MsgBoxOwner modeOrOwner, HWND activeWindow) {
  if (modeOrOwner <= 2) return activeWindow;
  HWND owner = reinterpret_cast<HWND>(modeOrOwner);
  // A handle that is no longer a window would make the box fail to appear.
  return ::IsWindow(owner) ? owner : nullptr;
}

}  // namespace

void SetMsgBoxFont(const std::string& faceName, int size, int charset) {
  Font().faceName = faceName;
  if (size != 0) Font().size = size;
  Font().charset = charset;
}

int MsgBox(MsgBoxOwner modeOrOwner, const std::string& text, const std::string& title, const std::string& captions,
           int charset, std::uint32_t flags, std::uint32_t timeoutMs) {
  BoxRequest request;
  request.text = modeOrOwner == 0 ? ComposeHeading(title, text) : text;
  request.title = title;
  // Buttons without captions could not be told apart.
  request.captions = captions.empty() ? std::string(kBuiltInCaptions) : captions;
  request.flags = EffectiveFlags(modeOrOwner, charset, flags);
  request.timeoutMs = timeoutMs;
  request.faceName = Font().faceName;
  request.pointSize = Font().size;
  request.fontCharset = Font().charset;
  request.textCharset = charset;

  HWND activeWindow = ::GetActiveWindow();
  request.owner = OwnerOf(modeOrOwner, activeWindow);
  DisabledWindow disabled(activeWindow);
  win::Module richEdit = AcquireRichEditLibrary();
  request.richEditAvailable = static_cast<bool>(richEdit);

  const BoxOutcome outcome = RunBox(request, [&disabled] { disabled.Restore(); });
  disabled.Restore();
  richEdit.reset();
  if (outcome.quitSeen) {
    ::PostQuitMessage(outcome.quitCode);
    return outcome.result;
  }
  PumpMessagesAfterClose();
  return outcome.result;
}

namespace {

std::string OrDefault(const std::string& value, const std::string& fallback) {
  return value.empty() ? fallback : value;
}

std::string DefaultTitle(int index) { return SUB::Item(kDefaultTitles, index); }

}  // namespace

void ErrorBox(MsgBoxOwner modeOrOwner, const std::string& text, const std::string& title, const std::string& captions,
              int charset) {
  MsgBox(modeOrOwner, text, OrDefault(title, DefaultTitle(0)), OrDefault(captions, kBuiltInCaptions), charset,
         MB_OK | MB_ICONHAND, 0);
}

void AttentionBox(MsgBoxOwner modeOrOwner, const std::string& text, const std::string& title,
                  const std::string& captions, int charset, std::uint32_t timeoutMs) {
  MsgBox(modeOrOwner, text, OrDefault(title, DefaultTitle(1)), OrDefault(captions, kBuiltInCaptions), charset,
         MB_OK | MB_ICONEXCLAMATION, timeoutMs);
}

bool ConfirmBox(MsgBoxOwner modeOrOwner, const std::string& text, const std::string& title, const std::string& captions,
                int charset, std::uint32_t timeoutMs) {
  return MsgBox(modeOrOwner, text, OrDefault(title, DefaultTitle(2)), OrDefault(captions, kBuiltInCaptions), charset,
                MB_YESNO | MB_ICONQUESTION, timeoutMs) == kYes;
}

bool OkCancelBox(MsgBoxOwner modeOrOwner, const std::string& text, const std::string& title,
                 const std::string& captions, int charset) {
  return MsgBox(modeOrOwner, text, OrDefault(title, DefaultTitle(2)), OrDefault(captions, kBuiltInCaptions), charset,
                MB_OKCANCEL | MB_ICONQUESTION, 0) == kOk;
}
