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

// How long to wait for another program at most: milliseconds, times the whole number in the
// environment variable SETUP_TEST_SLOWDOWN when it is set (the 32-bit set sets it: every process
// start there is emulated). A bound against a hang, never a measurement.
DWORD Patience(DWORD milliseconds);

// Pumps this thread's messages for the given time.
void PumpMessagesFor(DWORD milliseconds);

// A symbolic link at linkPath (a Windows path) to the folder target, made on the Unix side:
// Wine cannot make a junction itself, but shows a Unix link to a folder as a reparse point
// (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY). False when it cannot be made.
bool MakeFolderLink(const std::string& linkPath, const std::string& target);
// Removes such a link (the link only), from the Unix side.
bool RemoveFolderLink(const std::string& linkPath);

// Owns a folder link for the length of a test.
class FolderLink {
 public:
  FolderLink(std::string linkPath, const std::string& target) : path_(std::move(linkPath)) {
    made_ = MakeFolderLink(path_, target);
  }
  ~FolderLink() {
    if (made_) RemoveFolderLink(path_);
  }
  FolderLink(const FolderLink&) = delete;
  FolderLink& operator=(const FolderLink&) = delete;
  bool made() const { return made_; }

 private:
  std::string path_;
  bool made_ = false;
};

}  // namespace testsupport
