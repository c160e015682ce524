#pragma once
// What the process tests share: a scratch folder of their own, the test programs copied into
// it under any name, and a running child that is always ended when the test ends.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "stub/util/WinHandle.h"

namespace proctest {

// A fresh folder under the temporary path (trailing backslash), removed with everything in it.
class Scratch {
 public:
  explicit Scratch(const std::string& name);
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::string& Path() const { return path_; }
  // Copies a program of the test's bin folder into the scratch folder (sub\name).
  std::string Place(const std::string& program, const std::string& relativePath) const;

 private:
  std::string path_;
};

// Polls condition every 20 ms (pumping messages) until it holds or timeoutMs has passed.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs);

std::string ReadText(const std::string& path);
std::vector<std::string> Lines(const std::string& text);

// A started program; the destructor terminates it when it still runs.
class Child {
 public:
  // exePath is started with arguments; with a ready file the window child reports its id and
  // window there.
  bool Start(const std::string& exePath, const std::string& arguments);
  // Waits for the window child's ready file: its process id and main window.
  bool WaitReady(const std::string& readyFile, DWORD timeoutMs = 20000);
  bool WaitForEnd(DWORD timeoutMs);
  bool Running() const;
  DWORD ExitCode() const;
  DWORD Id() const { return id_; }
  HWND Window() const { return window_; }
  ~Child();

 private:
  win::KernelHandle process_;
  DWORD id_ = 0;
  HWND window_ = nullptr;
};

std::string BinFolder();  // the test programs' folder, trailing backslash

}  // namespace proctest
