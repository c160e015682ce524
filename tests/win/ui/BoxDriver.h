#pragma once
// Drives a message box of this process from a second thread: waits until the box is
// built, runs a script against it and, whatever happens, makes sure the box ends so the
// test thread's modal loop returns.
#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace boxtest {

// The box window of this process, once it is placed on screen and has its buttons.
HWND WaitForBox(DWORD timeoutMs);

// Buttons of the box, left to right, and the text control.
std::vector<HWND> ButtonsOf(HWND box);
HWND TextControlOf(HWND box);
std::string WindowText(HWND window);
std::string ClassNameOf(HWND window);

void PostKey(HWND box, UINT message, WPARAM key);

class BoxDriver {
 public:
  // script runs on the driver thread with the box window (null if none appeared in time).
  explicit BoxDriver(std::function<void(HWND box)> script, DWORD safetyCloseMs = 20000);
  ~BoxDriver();
  BoxDriver(const BoxDriver&) = delete;
  BoxDriver& operator=(const BoxDriver&) = delete;

  // Waits for the driver thread to end (bounded).
  void Join();

 private:
  std::thread thread_;
};

}  // namespace boxtest
