/*
 * Registers a window class and creates a window whose procedure turns each incoming debug message
 * into a chunk. The chunks live in one global list shared by all viewers; the constructor empties
 * it, so a test reads what came in since its own viewer was made. Messages arrive only while the
 * owning thread processes its queue.
 */
#include "tests/support/DebugViewer.h"

namespace testsupport {
namespace {

constexpr const char* kViewerClass = ".KDebug.";
constexpr const char* kViewerMessage = ".K_DebugMsg.";

std::vector<DebugChunk> g_chunks;

LRESULT CALLBACK ViewerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Windows gives the same number to everyone who registers this string, so one lookup per process
  // is enough.
  static const UINT debugMessage = ::RegisterWindowMessageA(kViewerMessage);
  if (message == debugMessage) {
    char text[512] = {};
    // The text travels as a global atom whose number is in lParam; an unknown atom gives length 0
    // and an empty chunk.
    const UINT length = ::GlobalGetAtomNameA(static_cast<ATOM>(lParam), text, sizeof(text));
    g_chunks.push_back(DebugChunk{std::string(text, length), wParam});
    return 0;
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

DebugViewer::DebugViewer() {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = ViewerProc;
  windowClass.hInstance = ::GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kViewerClass;
  ::RegisterClassA(&windowClass);
  window_ = ::CreateWindowExA(0, kViewerClass, "viewer", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                              windowClass.hInstance, nullptr);
  g_chunks.clear();
}

DebugViewer::~DebugViewer() {
  if (window_) ::DestroyWindow(window_);
}

const std::vector<DebugChunk>& DebugViewer::Chunks() const { return g_chunks; }

std::string DebugViewer::Text() const {
  std::string all;
  for (const DebugChunk& chunk : g_chunks) all += chunk.text;
  return all;
}

}  // namespace testsupport
