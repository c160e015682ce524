#include "stub/package/ByteSource.h"

#include <algorithm>
#include <cstring>

bool ByteSource::ReadExactly(std::uint64_t offset, void* buffer, std::size_t count) const {
  return ReadAt(offset, buffer, count) == count;
}

std::uint32_t ByteSource::ReadU32(std::uint64_t offset) const {
  unsigned char b[4];
  if (!ReadExactly(offset, b, sizeof b)) return 0;
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

FileSource::FileSource(const std::string& path) : file_(path, std::ios::binary) {
  if (!file_) return;
  file_.seekg(0, std::ios::end);
  const std::streamoff end = file_.tellg();
  if (!file_ || end < 0) return;
  size_ = static_cast<std::uint64_t>(end);
  open_ = true;
}

std::size_t FileSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const {
  if (!open_ || offset >= size_ || count == 0) return 0;
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
  file_.clear();
  file_.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
  file_.read(static_cast<char*>(buffer), static_cast<std::streamsize>(wanted));
  return static_cast<std::size_t>(file_.gcount());
}

std::size_t MemorySource::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const {
  if (offset >= size_ || count == 0) return 0;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
  std::memcpy(buffer, data_ + offset, n);
  return n;
}
