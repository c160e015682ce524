/*
 * Opens a file, keeps its handle together with the size taken at opening, and serves positioned
 * reads from that one handle. The two public openers differ only in the flags they pass to
 * OpenWith, which builds the object only once size and attributes have been read from the open
 * handle. ReadAt bounds its requests by the stored size, and DosTime asks the same handle.
 */
#include "stub/package/PackageFile.h"

#include <algorithm>

std::unique_ptr<PackageFile> PackageFile::Open(const std::string& path, DWORD* error) {
  return OpenWith(path, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, error);
}

std::unique_ptr<PackageFile> PackageFile::OpenNoLink(const std::string& path, DWORD* error) {
  return OpenWith(path, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, error);
}

std::unique_ptr<PackageFile> PackageFile::OpenWith(const std::string& path, DWORD flags, DWORD* error) {
  win::FileHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, flags, nullptr));
  LARGE_INTEGER size;
  BY_HANDLE_FILE_INFORMATION facts;
  if (!file || !::GetFileSizeEx(file.get(), &size) || !::GetFileInformationByHandle(file.get(), &facts)) {
    if (error) *error = ::GetLastError();
    return nullptr;
  }
  // Without the reparse flag the handle is that of a link's target, so the link bit is tested only
  // when the flag is set.
  const DWORD notAFile = (flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0
                             ? FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY
                             : FILE_ATTRIBUTE_DIRECTORY;
  if ((facts.dwFileAttributes & notAFile) != 0) {
    if (error) *error = ERROR_CANT_ACCESS_FILE;
    return nullptr;
  }
  if (error) *error = 0;
  return std::unique_ptr<PackageFile>(new PackageFile(path, std::move(file), static_cast<std::uint64_t>(size.QuadPart)));
}

std::size_t PackageFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const {
  if (offset >= size_ || count == 0) return 0;
  std::size_t done = 0;
  // Clipped to the stored size: with size 100, offset 90 and count 20 give 10 bytes.
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
  while (done < wanted) {
    // The offset travels with each read, so reads never depend on a shared file position.
    OVERLAPPED at = {};
    const std::uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(wanted - done, 1u << 30));
    DWORD got = 0;
    // An error and an early end of file both just stop the loop, so the caller must compare the
    // returned count.
    if (!::ReadFile(file_.get(), static_cast<char*>(buffer) + done, ask, &got, &at) || got == 0) break;
    done += got;
  }
  return done;
}

std::uint32_t PackageFile::DosTime() const {
  FILETIME utc;
  FILETIME local;
  WORD date = 0;
  WORD time = 0;
  if (!::GetFileTime(file_.get(), nullptr, nullptr, &utc) || !::FileTimeToLocalFileTime(&utc, &local) ||
      !::FileTimeToDosDateTime(&local, &date, &time))
    return 0;
  return static_cast<std::uint32_t>(date) << 16 | time;
}
