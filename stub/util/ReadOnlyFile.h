#pragma once
// A file opened for reading through the C library: positions and sizes of 64 bits, reads at
// any offset. Portable (no <windows.h>); the stub's own package is read through its checked
// Win32 opening instead, this serves the helpers that read a file by its name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& path);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  bool IsOpen() const { return file_ != nullptr; }
  std::uint64_t Size() const { return size_; }
  // Reads up to count bytes at offset into buffer; returns how many were read.
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count);
  // Up to count bytes from the start.
  std::string ReadPrefix(std::size_t count);

 private:
  std::FILE* file_ = nullptr;
  std::uint64_t size_ = 0;
};
