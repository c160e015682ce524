#pragma once
// A debug viewer window in the test process: it takes the ".KDebug." class and collects every
// chunk that programs of the desktop send with the ".K_DebugMsg." message, as the real viewer
// does. Tests that own one hold the debug_viewer lock.
#include <windows.h>

#include <string>
#include <vector>

namespace testsupport {

struct DebugChunk {
  std::string text;
  WPARAM wParam = 0;
};

class DebugViewer {
 public:
  DebugViewer();
  ~DebugViewer();
  DebugViewer(const DebugViewer&) = delete;
  DebugViewer& operator=(const DebugViewer&) = delete;

  HWND window() const { return window_; }
  // Every chunk received since the viewer was made, in order.
  const std::vector<DebugChunk>& Chunks() const;
  // The chunks' texts joined.
  std::string Text() const;

 private:
  HWND window_ = nullptr;
};

}  // namespace testsupport
