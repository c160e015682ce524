/*
 * Sends diagnostic lines to a viewer window, a file or both, as the output mode says. The logging
 * and trace functions format their text and end in Writeln, which writes to the one global device
 * and flushes it. The device's buffer, guarded by a lock, hands its chunks to SendDebugText for
 * delivery.
 */
#include "stub/util/KDebug.h"

#include "stub/util/DebugText.h"
#include "stub/util/WinHandle.h"

namespace {

class CriticalSection {
 public:
  CriticalSection() { ::InitializeCriticalSection(&section_); }
  ~CriticalSection() { ::DeleteCriticalSection(&section_); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  void Enter() { ::EnterCriticalSection(&section_); }
  void Leave() { ::LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

// Leaves the section on every way out of the scope, including an exception.
class Locked {
 public:
  explicit Locked(CriticalSection& section) : section_(section) { section_.Enter(); }
  ~Locked() { section_.Leave(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  CriticalSection& section_;
};

// The output device of the channel: every byte goes through the 128-byte chunk buffer.
class DebugDevice {
 public:
  void Write(const std::string& text) {
    Locked hold(lock_);
    chunks_.Write(text);
  }
  void Flush() {
    Locked hold(lock_);
    chunks_.Flush();
  }
  // Runs before the members are destroyed, so lock and buffer are still usable for the last chunk.
  ~DebugDevice() { Flush(); }

 private:
  CriticalSection lock_;
  debugtext::ChunkBuffer chunks_{[](const std::string& chunk) { SendDebugText(chunk); }};
};

// The debug file is appended to directly: the file helpers write to this channel themselves.
void AppendToDebugFile(const std::string& text) {
  // FILE_APPEND_DATA without general write access makes each write land at the end of the file, so
  // no seek is needed.
  win::FileHandle file(::CreateFileA(kdebug::kDebugFile, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (file) ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Windows gives every process that registers this name the same number, which is how the viewer
// recognises the message.
const UINT g_viewerMessage = ::RegisterWindowMessageA(kdebug::kViewerMessage);

// Set up with the program's modules, before the entry point runs.
DebugDevice g_device;

}  // namespace

void SendDebugText(const std::string& text) {
  if (kdebug::kDebugOutputMode == 1 || kdebug::kDebugOutputMode == 2)
    AppendToDebugFile(debugtext::DebugFileText(text));
  if (kdebug::kDebugOutputMode == 1) return;
  // Searched anew for each chunk, so a viewer may start or close at any time.
  HWND viewer = ::FindWindowA(kdebug::kViewerClass, nullptr);
  if (!viewer || text.empty()) return;
  // Memory is not shared between processes, but global atoms are. An atom name holds at most 255
  // bytes, so chunks must stay below that. The atom is deleted only after the send returns, which
  // gives the viewer time to read it.
  const ATOM atom = ::GlobalAddAtomA(text.c_str());
  if (!atom) return;
  // A viewer that hangs must not hang the setup: the send gives up after a while.
  DWORD_PTR ignored = 0;
  ::SendMessageTimeoutA(viewer, g_viewerMessage, kdebug::kViewerWParam, atom, SMTO_NORMAL | SMTO_ABORTIFHUNG, 5000,
                        &ignored);
  ::GlobalDeleteAtom(atom);
}

void Writeln(const std::string& text) {
  g_device.Write(text + "\r\n");
  // Without the flush a short line would wait in the buffer until more text arrived.
  g_device.Flush();
}

std::string ProcessIdText() { return std::to_string(::GetCurrentProcessId()); }

void LogException(const std::string& message, const std::string& method, const std::string& remark) {
  Writeln(debugtext::ExceptionLine(method, remark, message));
}

void LogException(const std::exception& failure, const std::string& method, const std::string& remark) {
  LogException(std::string(failure.what()), method, remark);
}

void WriteTrace(const std::string& text) { Writeln(text); }

void WriteTrace5(const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                 const std::string& e) {
  Writeln(a + b + c + d + e);
}

void WriteTracePair(const std::string& a, const std::string& b) { Writeln("[" + a + "]  [" + b + "]"); }
