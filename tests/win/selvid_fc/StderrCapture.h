#pragma once
// Captures what this process writes to its standard error stream (file descriptor 2, which the
// C run-time's stderr and every module sharing that run-time write to) while it lives.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace fctest {

class StderrCapture {
 public:
  StderrCapture() {
    char folder[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, folder);
    char name[MAX_PATH] = {};
    ::GetTempFileNameA(folder, "err", 0, name);
    path_ = name;
    std::fflush(stderr);
    saved_ = _dup(2);
    const int capture = _open(path_.c_str(), _O_WRONLY | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (saved_ >= 0 && capture >= 0) active_ = _dup2(capture, 2) == 0;
    if (capture >= 0) _close(capture);
  }
  ~StderrCapture() {
    Restore();
    ::DeleteFileA(path_.c_str());
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  bool Active() const { return active_; }

  // Everything written so far; the capture ends here.
  std::string Text() {
    Restore();
    std::ifstream file(path_, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  void Restore() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      _dup2(saved_, 2);
      _close(saved_);
      saved_ = -1;
    }
  }

  std::string path_;
  int saved_ = -1;
  bool active_ = false;
};

}  // namespace fctest
