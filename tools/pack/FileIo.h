// Small portable file helpers of kpack: DOS stamps of files, an output file that only
// appears under its name when complete, and progress lines on stderr.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>

namespace kpack {

// DOS date (high 16 bits) and time (low 16 bits) of a local time; clamped to 1980..2107.
std::uint32_t DosStampFromTime(std::time_t t);
std::time_t TimeFromDosStamp(std::uint32_t stamp);
std::string DosStampText(std::uint32_t stamp);  // "2010-11-24 20:40:58"
std::optional<std::uint32_t> FileDosStamp(const std::string& path);
bool SetFileDosStamp(const std::string& path, std::uint32_t stamp);

// Written under a temporary name beside the target; Commit() gives it the target's name.
// Destroyed without Commit() (any failure), it removes the temporary file.
class OutputFile {
 public:
  explicit OutputFile(const std::string& target);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool IsOpen() const { return stream_.is_open() && stream_.good(); }
  std::fstream& Stream() { return stream_; }
  const std::string& TempPath() const { return tempPath_; }
  // Flushes, closes and renames; false (with error set) when any of it fails.
  bool Commit(std::string& error);

 private:
  std::string target_;
  std::string tempPath_;
  std::fstream stream_;
  bool committed_ = false;
};

// "kpack: build 37% (190 of 512 MiB)" on stderr, once a second, after the first second.
class Progress {
 public:
  Progress(std::string what, std::uint64_t total);
  void Advance(std::uint64_t bytes);
  void Finish();

 private:
  std::string what_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastShown_;
  bool shown_ = false;
};

}  // namespace kpack
