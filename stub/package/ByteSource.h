// Random-access bytes for the package reader: a file on disk or an image in memory.
// Reads past the end are short, never an error, so a reader can take any bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class ReadOnlyFile;

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t Size() const = 0;
  // Reads up to count bytes at offset into buffer; returns how many were read.
  virtual std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const = 0;

  // Reads exactly count bytes; false when the source ends first.
  bool ReadExactly(std::uint64_t offset, void* buffer, std::size_t count) const;
  // A little-endian 32-bit value; 0 when it lies past the end.
  std::uint32_t ReadU32(std::uint64_t offset) const;
};

class FileSource : public ByteSource {
 public:
  explicit FileSource(const std::string& path);
  ~FileSource() override;
  bool IsOpen() const;
  std::uint64_t Size() const override;
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const override;

 private:
  std::unique_ptr<ReadOnlyFile> file_;
};

class MemorySource : public ByteSource {
 public:
  MemorySource(const void* data, std::size_t size) : data_(static_cast<const unsigned char*>(data)), size_(size) {}
  explicit MemorySource(const std::string& bytes) : MemorySource(bytes.data(), bytes.size()) {}
  std::uint64_t Size() const override { return size_; }
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const override;

 private:
  const unsigned char* data_;
  std::size_t size_;
};
