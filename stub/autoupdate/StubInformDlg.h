#pragma once
// The inform window (module StubInformDlg, class "KRichEditBox"): a resizable frame with the
// inform page in a read-only Rich Edit 1.0 control and, when there is a download address, a
// button that opens it.
#include <windows.h>

#include <functional>
#include <string>

#include "stub/autoupdate/AgentSystem.h"

namespace autoupdate {

// Shows the page and returns once the frame has been closed (by its button, its Close command
// or a quit request, which is passed on). open receives the download address when the button is
// pressed.
void ShowInformWindow(HWND owner, const InformRequest& request, const std::function<void(const std::string&)>& open);

}  // namespace autoupdate
