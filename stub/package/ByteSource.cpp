/*
 * Implements the shared exact and 32-bit reads on top of each source's ReadAt, which a file source
 * passes to ReadOnlyFile and a memory source serves by copying.
 */
#include "stub/package/ByteSource.h"

#include "stub/util/ReadOnlyFile.h"

#include <algorithm>
#include <cstring>

bool ByteSource::ReadExactly(std::uint64_t offset, void* buffer, std::size_t count) const {
  return ReadAt(offset, buffer, count) == count;
}

// Bytes 10 02 00 00 (hex) give 0x210, or 528. A stored 0 and a failed read look alike to the
// caller.
std::uint32_t ByteSource::ReadU32(std::uint64_t offset) const {
  unsigned char b[4];
  if (!ReadExactly(offset, b, sizeof b)) return 0;
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

FileSource::FileSource(const std::string& path) : file_(new ReadOnlyFile(path)) {}

FileSource::~FileSource() = default;

bool FileSource::IsOpen() const { return file_->IsOpen(); }

std::uint64_t FileSource::Size() const { return file_->Size(); }

std::size_t FileSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const {
  return file_->ReadAt(offset, buffer, count);
}

std::size_t MemorySource::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const {
  // Checking the offset first keeps the subtraction from wrapping. With 10 bytes, offset 8 and
  // count 4, two are copied.
  if (offset >= size_ || count == 0) return 0;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
  std::memcpy(buffer, data_ + offset, n);
  return n;
}
