#include "stub/util/KDebug.h"

#include <iostream>
#include <streambuf>

#include "stub/app/DebugText.h"
#include "stub/util/Files.h"
#include "stub/util/UtilsWin.h"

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

class Locked {
 public:
  explicit Locked(CriticalSection& section) : section_(section) { section_.Enter(); }
  ~Locked() { section_.Leave(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  CriticalSection& section_;
};

// The standard output of the stub: every byte goes through the 128-byte chunk buffer.
class DebugStreamBuf : public std::streambuf {
 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      const char ch = traits_type::to_char_type(c);
      xsputn(&ch, 1);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    Locked hold(lock_);
    chunks_.Write(data, static_cast<std::size_t>(size));
    return size;
  }
  int sync() override {
    Locked hold(lock_);
    chunks_.Flush();
    return 0;
  }

 private:
  CriticalSection lock_;
  debugtext::ChunkBuffer chunks_{[](const std::string& chunk) { SendDebugText(chunk); }};
};

const UINT g_viewerMessage = ::RegisterWindowMessageA(kdebug::kViewerMessage);

// Set up with the program's modules, before the entry point runs.
struct DebugChannel {
  DebugChannel() { previous = std::cout.rdbuf(&device); }
  ~DebugChannel() {
    std::cout.flush();
    std::cout.rdbuf(previous);
  }
  DebugStreamBuf device;
  std::streambuf* previous = nullptr;
} g_channel;

bool g_stubLogEnabled = false;
std::string g_stubLogIndent = "   ";

}  // namespace

void SendDebugText(const std::string& text) {
  if (kdebug::kDebugOutputMode == 1 || kdebug::kDebugOutputMode == 2)
    AppendText(kdebug::kDebugFile, debugtext::DebugFileText(text), false, 0);
  if (kdebug::kDebugOutputMode == 1) return;
  HWND viewer = ::FindWindowA(kdebug::kViewerClass, nullptr);
  if (!viewer || text.empty()) return;
  const ATOM atom = ::GlobalAddAtomA(text.c_str());
  if (!atom) return;
  // A viewer that hangs must not hang the setup: the send gives up after a while.
  DWORD_PTR ignored = 0;
  ::SendMessageTimeoutA(viewer, g_viewerMessage, kdebug::kViewerWParam, atom, SMTO_NORMAL | SMTO_ABORTIFHUNG, 5000,
                        &ignored);
  ::GlobalDeleteAtom(atom);
}

void Writeln(const std::string& text) {
  std::cout << text << "\r\n";
  std::cout.flush();
}

std::string ProcessIdText() { return std::to_string(::GetCurrentProcessId()); }

void LogException(const std::string& message, const std::string& method, const std::string& remark) {
  Writeln(debugtext::ExceptionLine(method, remark, message));
}

void LogException(const std::exception& failure, const std::string& method, const std::string& remark) {
  LogException(std::string(failure.what()), method, remark);
}

void SetStubLogEnabled(bool enabled) { g_stubLogEnabled = enabled; }
bool StubLogEnabled() { return g_stubLogEnabled; }
void SetStubLogIndent(const std::string& indent) { g_stubLogIndent = indent; }

std::string StubLogFileName() {
  static const std::string path = debugtext::StubLogFileNameFor(ExePath(false));
  return path;
}

void StubLog(const std::string& message) {
  if (!g_stubLogEnabled) return;
  const std::string line =
      debugtext::StubLogLine(LocalShortDateTimeText(false, -1), ::GetCurrentThreadId(), g_stubLogIndent, message);
  AppendText(StubLogFileName(), line, true, 0);
}

void YieldX(DWORD ms) {
  MSG message;
  while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    try {
      ::TranslateMessage(&message);
      ::DispatchMessageA(&message);
    } catch (const std::exception& failure) {
      LogException(failure, "YieldX", std::string());
    } catch (...) {
      LogException(std::string("unknown failure"), "YieldX", std::string());
    }
  }
  ::Sleep(ms);
}

std::int64_t CounterMilliseconds() {
  static const std::int64_t frequency = [] {
    LARGE_INTEGER value;
    return ::QueryPerformanceFrequency(&value) && value.QuadPart > 0 ? value.QuadPart : 1000;
  }();
  LARGE_INTEGER counter;
  ::QueryPerformanceCounter(&counter);
  // Split the multiplication so that a counter of many days cannot overflow.
  return counter.QuadPart / frequency * 1000 + counter.QuadPart % frequency * 1000 / frequency;
}

void WaitYielding(DWORD slice, DWORD ms) {
  const DWORD step = debugtext::WaitSlice(slice, ms);
  const std::int64_t end = CounterMilliseconds() + ms;
  while (CounterMilliseconds() < end) YieldX(step);
}
