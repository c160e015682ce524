#pragma once
// A package file opened once for the whole run: for reading, shared with readers only, so that
// nobody can write, rename or delete it while it is open. Every check of the file and the
// extraction read through this one opening.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "stub/package/ByteSource.h"
#include "stub/util/WinHandle.h"

class PackageFile : public ByteSource {
 public:
  // Null when the file cannot be opened; error then holds the system's error code.
  static std::unique_ptr<PackageFile> Open(const std::string& path, DWORD* error = nullptr);
  // The same for a file the caller made itself: a link or folder at path is refused
  // (ERROR_CANT_ACCESS_FILE), never followed.
  static std::unique_ptr<PackageFile> OpenNoLink(const std::string& path, DWORD* error = nullptr);

  std::uint64_t Size() const override { return size_; }
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const override;

  const std::string& Path() const { return path_; }
  // The file's last-write time as a DOS date-time stamp (0 when it cannot be read).
  std::uint32_t DosTime() const;

 private:
  static std::unique_ptr<PackageFile> OpenWith(const std::string& path, DWORD flags, DWORD* error);
  PackageFile(std::string path, win::FileHandle file, std::uint64_t size)
      : path_(std::move(path)), file_(std::move(file)), size_(size) {}

  std::string path_;
  win::FileHandle file_;
  std::uint64_t size_;
};
