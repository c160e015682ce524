#include "tools/pack/FileIo.h"

#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#include <sys/utime.h>
#else
#include <utime.h>
#endif

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace kpack {

namespace {

std::tm LocalTime(std::time_t t) {
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  return local;
}

}  // namespace

std::uint32_t DosStampFromTime(std::time_t t) {
  std::tm local = LocalTime(t);
  if (local.tm_year < 80) return (1u << 5 | 1u) << 16;  // 1980-01-01 00:00:00
  if (local.tm_year > 207) {  // the last DOS stamp: 2107-12-31 23:59:58
    local.tm_year = 207;
    local.tm_mon = 11;
    local.tm_mday = 31;
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 58;
  }
  const std::uint32_t date = static_cast<std::uint32_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  const std::uint32_t time = static_cast<std::uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  return date << 16 | time;
}

std::time_t TimeFromDosStamp(std::uint32_t stamp) {
  std::tm local{};
  local.tm_year = static_cast<int>(stamp >> 25) + 80;
  local.tm_mon = static_cast<int>((stamp >> 21) & 0x0F) - 1;
  local.tm_mday = static_cast<int>((stamp >> 16) & 0x1F);
  local.tm_hour = static_cast<int>((stamp >> 11) & 0x1F);
  local.tm_min = static_cast<int>((stamp >> 5) & 0x3F);
  local.tm_sec = static_cast<int>(stamp & 0x1F) * 2;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

std::string DosStampText(std::uint32_t stamp) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", (stamp >> 25) + 1980, (stamp >> 21) & 0x0F,
                (stamp >> 16) & 0x1F, (stamp >> 11) & 0x1F, (stamp >> 5) & 0x3F, (stamp & 0x1F) * 2);
  return text;
}

std::optional<std::uint32_t> FileDosStamp(const std::string& path) {
#ifdef _WIN32
  struct _stat64 info;
  if (_stat64(path.c_str(), &info) != 0) return std::nullopt;
#else
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
#endif
  return DosStampFromTime(info.st_mtime);
}

bool SetFileDosStamp(const std::string& path, std::uint32_t stamp) {
  const std::time_t t = TimeFromDosStamp(stamp);
  if (t == static_cast<std::time_t>(-1)) return false;
#ifdef _WIN32
  struct _utimbuf times{t, t};
  return _utime(path.c_str(), &times) == 0;
#else
  struct utimbuf times{t, t};
  return utime(path.c_str(), &times) == 0;
#endif
}

OutputFile::OutputFile(const std::string& target)
    : target_(target), tempPath_(target + ".kpack-partial") {
  stream_.open(tempPath_, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
}

OutputFile::~OutputFile() {
  if (committed_) return;
  if (stream_.is_open()) stream_.close();
  std::error_code ignored;
  std::filesystem::remove(tempPath_, ignored);
}

bool OutputFile::Commit(std::string& error) {
  stream_.flush();
  const bool written = stream_.good();
  stream_.close();
  if (!written || stream_.fail()) {
    error = "cannot write \"" + tempPath_ + "\"";
    return false;
  }
  std::error_code ec;
  std::filesystem::remove(target_, ec);  // a rename onto an existing file fails on Windows
  std::filesystem::rename(tempPath_, target_, ec);
  if (ec) {
    error = "cannot rename \"" + tempPath_ + "\" to \"" + target_ + "\": " + ec.message();
    return false;
  }
  committed_ = true;
  return true;
}

Progress::Progress(std::string what, std::uint64_t total)
    : what_(std::move(what)), total_(total), start_(std::chrono::steady_clock::now()), lastShown_(start_) {}

void Progress::Advance(std::uint64_t bytes) {
  done_ += bytes;
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < std::chrono::seconds(1) || now - lastShown_ < std::chrono::seconds(1)) return;
  lastShown_ = now;
  shown_ = true;
  const unsigned percent = total_ ? static_cast<unsigned>(done_ * 100 / total_) : 100;
  std::fprintf(stderr, "kpack: %s %u%% (%llu of %llu MiB)\n", what_.c_str(), percent,
               static_cast<unsigned long long>(done_ >> 20), static_cast<unsigned long long>(total_ >> 20));
}

void Progress::Finish() {
  if (!shown_) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::fprintf(stderr, "kpack: %s done, %llu MiB in %.1f s\n", what_.c_str(),
               static_cast<unsigned long long>(total_ >> 20), seconds);
}

}  // namespace kpack
