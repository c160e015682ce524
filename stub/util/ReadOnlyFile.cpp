/*
 * Reads parts of a file at any offset, within the size the constructor measured once by seeking to
 * the end. Every read moves the one file position, so an object must not serve two threads at
 * once.
 */
#include "stub/util/ReadOnlyFile.h"

#include <sys/types.h>

#include <algorithm>

namespace {

// The C library's 64-bit seek and tell: the standard ones take a long, which is 32 bits on
// Windows.
bool SeekTo(std::FILE* file, std::uint64_t offset, int origin) {
#ifdef _WIN32
  return ::_fseeki64(file, static_cast<__int64>(offset), origin) == 0;
#else
  return ::fseeko(file, static_cast<off_t>(offset), origin) == 0;
#endif
}

std::int64_t Position(std::FILE* file) {
#ifdef _WIN32
  return ::_ftelli64(file);
#else
  return ::ftello(file);
#endif
}

}  // namespace

ReadOnlyFile::ReadOnlyFile(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {
  if (!file_) return;
  // A file that cannot be measured is closed again, so IsOpen() also means that the size is known.
  if (!SeekTo(file_, 0, SEEK_END) || Position(file_) < 0) {
    std::fclose(file_);
    file_ = nullptr;
    return;
  }
  size_ = static_cast<std::uint64_t>(Position(file_));
}

ReadOnlyFile::~ReadOnlyFile() {
  if (file_) std::fclose(file_);
}

std::size_t ReadOnlyFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
  if (!file_ || offset >= size_ || count == 0) return 0;
  // With size 10, offset 8 and count 5, 2 bytes are read; the check above keeps the subtraction
  // from wrapping.
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
  if (!SeekTo(file_, offset, SEEK_SET)) return 0;
  return std::fread(buffer, 1, wanted, file_);
}

std::string ReadOnlyFile::ReadPrefix(std::size_t count) {
  std::string prefix(count, '\0');
  prefix.resize(count == 0 ? 0 : ReadAt(0, &prefix[0], count));
  return prefix;
}
