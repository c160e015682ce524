#pragma once

#include <string>

#include "stub/package/PackX.h"
#include "tools/pack/Manifest.h"

namespace kpacktest {

// A fresh folder under the system's temporary folder, removed at the end of the test.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string Path(const std::string& name) const;
  std::string Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  int FileCount() const;  // in the folder itself

 private:
  std::string root_;
};

std::string RandomBytes(std::size_t size, unsigned seed);
std::string ReadFile(const std::string& path);
// Writes a small fake stub (MZ, PE at 256) and the manifest, builds on `threads` threads
// (0: one per core); returns the error.
std::string Build(const TempFolder& folder, const std::string& manifestBody, const std::string& output = "out.exe",
                  unsigned threads = 0);
kpack::Manifest Parse(const std::string& text, std::string& error);

}  // namespace kpacktest
