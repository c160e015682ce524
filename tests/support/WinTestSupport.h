#pragma once
// Helpers for Windows tests that run under Wine: screenshots, child processes, paths.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct Capture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3 bytes, rows top to bottom
};

// Captures the window's screen rectangle (frame included) or, for a null window, the screen.
Capture CaptureScreen(HWND window);

// Saves a PNG of the window (its screen rectangle, frame included) or, for a null window,
// of the whole screen, under the build tree's screenshots folder. Returns the file's
// path, or an empty string when the capture failed.
std::string SaveScreenshot(HWND window, const std::string& name);

struct ProcessOutcome {
  bool started = false;
  bool finished = false;  // false: still running when the timeout struck (it was terminated)
  DWORD exitCode = 0;
};

// Starts a command line and waits for it, pumping this thread's messages meanwhile.
ProcessOutcome RunProcess(const std::string& commandLine, DWORD timeoutMs,
                          const std::string& currentDirectory = std::string());

// The folder of the running test program, with a trailing backslash.
std::string ThisProgramFolder();

// Pumps this thread's messages for the given time.
void PumpMessagesFor(DWORD milliseconds);

}  // namespace testsupport
