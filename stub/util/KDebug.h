#pragma once
// The debug channel.
//
// Diagnostic lines, the stub's standard text output, written with Writeln, pass through an
// output device with a 128-byte buffer to a viewer window of class ".KDebug." in another
// process: each chunk travels as a global atom with the registered message ".K_DebugMsg.".
// Without a viewer the text is dropped. Everything else in the stub may write here, so this
// module uses nothing of the stub but its portable texts.
#include <windows.h>

#include <exception>
#include <string>

namespace kdebug {
constexpr const char* kViewerClass = ".KDebug.";
constexpr const char* kViewerMessage = ".K_DebugMsg.";
constexpr WPARAM kViewerWParam = 1;
// 0 = viewer window only, 1 = debug file only, 2 = both.
constexpr int kDebugOutputMode = 0;
constexpr const char* kDebugFile = "C:\\ProgramData\\_kdebug.txt";
}  // namespace kdebug

// Delivers one chunk (at most 128 bytes) to the viewer and/or the debug file.
void SendDebugText(const std::string& text);

// Writes text and a line end to the standard output, that is to the debug channel.
void Writeln(const std::string& text);
// The process id in decimal; lines of the launcher begin with it ("1234 ==== STUB START ...").
std::string ProcessIdText();

void LogException(const std::string& message, const std::string& method, const std::string& remark);
void LogException(const std::exception& failure, const std::string& method, const std::string& remark);

// The file helpers' trace lines, on the debug channel.
void WriteTrace(const std::string& text);
void WriteTrace5(const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                 const std::string& e);
void WriteTracePair(const std::string& a, const std::string& b);
