#pragma once
// File helpers shared by extraction, clean-up and download: 64-bit sizes and positions, reading
// part of a file, writing or appending bytes, free space, recursive deletion.
// Nothing here shows a message; failures come back as false, 0 or an empty text.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

// Called before the first block and after each block: (0, 0, total, written, 1, stop).
using WriteProgress = std::function<void(int, int, std::int64_t, std::int64_t, int, bool&)>;

std::int64_t FileSeek64(HANDLE file, int origin, std::int64_t offset);
std::int64_t FileSize64(HANDLE file);
std::int64_t FileSizeByName(const std::string& path);
bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
// Creates a folder and any missing parents; true when it exists afterwards.
bool ForceFolders(const std::string& path);

std::string ReadFilePart(const std::string& path, std::int64_t maxLen, bool trim, std::int64_t offset);

// The size of the pieces in which data of total bytes is written: a tenth, at most 1 MiB, and
// 1 KiB (or the whole data, if smaller) when a tenth would be 1 KiB or less.
std::int64_t WriteBlockSize(std::int64_t total);
bool WriteFileData(const std::string& path, const std::string& data, std::uint32_t dosFileTime,
                   const WriteProgress& progress, bool append);
bool AppendText(const std::string& path, const std::string& text, bool newline, std::uint32_t dosFileTime);
bool SetFileDosTime(HANDLE file, std::uint32_t dosFileTime);
std::uint32_t FileDosTime(const std::string& path);

double DiskFreeBytes(const std::string& path);
bool DeleteFiles(const std::string& mask, bool clearAttributes);
bool DeleteTree(const std::string& folder, bool clearAttributes);
