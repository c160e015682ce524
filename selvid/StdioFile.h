#pragma once
// Owner of a C stream: closed when the owner goes, unless closed before.
#include <cstdio>

namespace selvid {

class StdioFile {
 public:
  explicit StdioFile(FILE* opened) : file_(opened) {}
  ~StdioFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  StdioFile(const StdioFile&) = delete;
  StdioFile& operator=(const StdioFile&) = delete;

  FILE* get() const { return file_; }
  // The result of fclose (0 on success).
  int Close() {
    const int result = file_ != nullptr ? std::fclose(file_) : 0;
    file_ = nullptr;
    return result;
  }

 private:
  FILE* file_;
};

}  // namespace selvid
