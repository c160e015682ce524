#pragma once
// The markup message box: the stub's only dialog for errors, warnings and questions.
// Texts may carry the markup "<P>" (line break), "<T>" (tab) and "<B>" ... "</B>" (bold).
#include <cstdint>
#include <string>

// modeOrOwner: 0, 1 and 2 are modes (the owner is the active window); 3 or more is the
// owner window handle itself. Mode 0 puts the title into the text as a bold heading,
// mode 1 shows the text unchanged, mode 2 also greys the box's Close command.
using MsgBoxOwner = std::uintptr_t;

// Result codes: 1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No, 0 closed without a button.
void SetMsgBoxFont(const std::string& faceName, int size, int charset);
int MsgBox(MsgBoxOwner modeOrOwner, const std::string& text, const std::string& title, const std::string& captions,
           int charset, std::uint32_t flags, std::uint32_t timeoutMs);

void ErrorBox(MsgBoxOwner modeOrOwner, const std::string& text, const std::string& title = std::string(),
              const std::string& captions = std::string(), int charset = 0);
void AttentionBox(MsgBoxOwner modeOrOwner, const std::string& text, const std::string& title = std::string(),
                  const std::string& captions = std::string(), int charset = 0, std::uint32_t timeoutMs = 0);
bool ConfirmBox(MsgBoxOwner modeOrOwner, const std::string& text, const std::string& title = std::string(),
                const std::string& captions = std::string(), int charset = 0, std::uint32_t timeoutMs = 0);
bool OkCancelBox(MsgBoxOwner modeOrOwner, const std::string& text, const std::string& title = std::string(),
                 const std::string& captions = std::string(), int charset = 0);
