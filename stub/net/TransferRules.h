#pragma once
// The arithmetic and naming rules of a download, kept apart from WinINet so they can be
// checked on any machine.
#include <cstdint>
#include <string>

// A progress chunk is at most this many bytes (the size of a read when each read was one step).
constexpr std::uint32_t kReadBufferSize = 8192;

// The size of the next read of a download. A read returns only when its buffer is full or the
// body has ended, so a fixed large read would keep the window waiting on a slow line, and a fixed
// small one holds a fast transfer back by the number of calls: the size doubles while full reads
// come back quickly and halves when one took long, between 8 KiB and 1 MiB.
class ReadSizer {
 public:
  static constexpr std::uint32_t kSmallest = 8192;
  static constexpr std::uint32_t kLargest = 1048576;
  static constexpr std::int64_t kQuickMs = 10;  // a full read this fast: ask for more
  static constexpr std::int64_t kSlowMs = 40;   // a read slower than this: ask for less

  std::uint32_t Size() const { return size_; }
  // A read asked for Size() bytes, got `got` and took `milliseconds`.
  void Completed(std::uint32_t got, std::int64_t milliseconds);

 private:
  std::uint32_t size_ = kSmallest;
};
// Content-Length of a server that sends none (HttpQueryInfo leaves the preset value).
constexpr std::uint32_t kUnknownSize = 0xFFFFFFFFu;
// Above these sizes the rate meter shows kilobytes, then megabytes.
constexpr std::uint32_t kKilobyteDisplayThreshold = 102400;
constexpr std::uint32_t kMegabyteDisplayThreshold = 10485760;

// A tenth of the file, between 1 and 8192 bytes, so the bar moves about ten times at least.
std::uint32_t DownloadChunkSize(std::uint32_t contentLength);

// Maximum of the progress range: one step per chunk, plus the starting position 1.
std::uint32_t ProgressMaximum(std::uint32_t contentLength, std::uint32_t chunk);

// The file-name part of a URL (after the last "/" or "\"), used in texts and as caption.
std::string DownloadDisplayName(const std::string& url);

// destFile + "." + (size + stamp) modulo 2^32: a resumed or repeated download of the same
// file version reuses the name, while another version gets its own.
std::string PartialFileName(const std::string& destFile, std::uint32_t size, std::uint32_t stamp);

// A URL that names no scheme ("host/path/file.exe") is taken as plain HTTP; one that names
// its scheme ("https://host/x") is used as it is.
std::string NormaliseDownloadUrl(const std::string& url);

// Where a file is fetched from. Only a drive path ("C:\...") or a UNC path ("\\server\share...")
// names a file on disk; an address with the scheme http or https, or without a scheme
// ("host/path"), is asked of a web server; anything else (a path relative to the working folder,
// a drive-relative or rooted path, a device path, another scheme) is no source at all.
enum class SourceKind { LocalPath, WebAddress, Refused };
SourceKind ClassifySource(const std::string& base);

// Redirects are followed by the client itself, at most this many in a row.
constexpr int kMaxRedirects = 10;

// The address a redirect leads to: its Location resolved against the address that answered
// (an absolute address, "//host/path", "/path", or a path relative to the answering folder).
std::string ResolveRedirect(const std::string& from, const std::string& location);

// Empty when a transfer of from may go on at to; otherwise why not. Only http and https are
// followed, and an https transfer never goes on over plain http.
std::string RedirectRefusal(const std::string& from, const std::string& to);

// Packed FAT date and time (date in the high word), 0 when the date cannot be packed.
std::uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second);
