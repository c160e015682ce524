/*
 * Makes the decisions of a download that need no network: read and progress sizes, file names, the
 * kind of a source, redirects and packed file times. ReadSizer adapts its size from read to read;
 * the functions keep no state and work on their arguments alone. A redirect takes two steps:
 * ResolveRedirect builds the full address, and RedirectRefusal judges that result, not the raw
 * Location.
 */
#include "stub/net/TransferRules.h"

#include <algorithm>
#include <cctype>

std::uint32_t DownloadChunkSize(std::uint32_t contentLength) {
  // The lower bound of 1 matters because ProgressMaximum divides by the chunk: 5 bytes give 1,
  // 50000 give 5000, and 81920 or more give 8192.
  return std::clamp<std::uint32_t>(contentLength / 10, 1, kReadBufferSize);
}

std::uint32_t ProgressMaximum(std::uint32_t contentLength, std::uint32_t chunk) {
  // Added in 64 bits, since the sum can pass 2^32. 10001 bytes in chunks of 1000 make 11 steps and
  // a maximum of 12.
  const std::uint64_t steps = (std::uint64_t{contentLength} + chunk - 1) / chunk;
  return static_cast<std::uint32_t>(steps + 1);
}

void ReadSizer::Completed(std::uint32_t got, std::int64_t milliseconds) {
  // A slow read halves the size even when it came short, but only a full one can double it. From
  // 10 to 40 ms the size stays.
  if (milliseconds > kSlowMs)
    size_ = std::max(size_ / 2, kSmallest);
  else if (got == size_ && milliseconds < kQuickMs)
    size_ = std::min(size_ * 2, kLargest);
}

std::string DownloadDisplayName(const std::string& url) {
  const std::size_t separator = url.find_last_of("/\\");
  return separator == std::string::npos ? url : url.substr(separator + 1);
}

std::string PartialFileName(const std::string& destFile, std::uint32_t size, std::uint32_t stamp) {
  const std::uint32_t number = size + stamp;  // unsigned: wraps modulo 2^32
  return destFile + "." + std::to_string(number);
}

namespace {

// RFC 3986: a letter, then letters, digits, "+", "-" or ".", then "://".
bool StartsWithScheme(const std::string& url) {
  const std::size_t end = url.find("://");
  if (end == std::string::npos || end == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) return false;
  return std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(end), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

}  // namespace

std::string NormaliseDownloadUrl(const std::string& url) {
  return StartsWithScheme(url) ? url : "http://" + url;
}

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsSlash(char c) { return c == '\\' || c == '/'; }

// "\\server\share...": a server name that is not "?" or "." (the device namespaces), then a share.
bool IsUncPath(const std::string& text) {
  if (text.size() < 5 || text[0] != '\\' || text[1] != '\\') return false;
  const std::size_t serverEnd = text.find('\\', 2);
  // At least one character must follow the server's backslash: "\\server\" alone is refused.
  if (serverEnd == std::string::npos || serverEnd == 2 || serverEnd + 1 >= text.size()) return false;
  const std::string server = text.substr(2, serverEnd - 2);
  // Windows also reads "/" as a separator, so without the last test "\\./x\y" would pass with the
  // server name "./x".
  return server != "?" && server != "." && server.find('/') == std::string::npos;
}

bool IsWebScheme(const std::string& url) {
  const std::size_t end = url.find("://");
  std::string scheme = url.substr(0, end);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "http" || scheme == "https";
}

}  // namespace

SourceKind ClassifySource(const std::string& base) {
  if (base.size() >= 3 && IsAsciiLetter(base[0]) && base[1] == ':' && IsSlash(base[2])) return SourceKind::LocalPath;
  if (IsUncPath(base)) return SourceKind::LocalPath;
  if (StartsWithScheme(base)) return IsWebScheme(base) ? SourceKind::WebAddress : SourceKind::Refused;
  // No scheme: a host and its path, unless it looks like a path on disk (a drive letter, a
  // leading slash, a backslash anywhere) or is empty.
  const bool pathLike = base.empty() || (base.size() >= 2 && IsAsciiLetter(base[0]) && base[1] == ':') ||
                        IsSlash(base[0]) || base.find('\\') != std::string::npos ||
                        base.compare(0, 2, "..") == 0 || base.compare(0, 2, "./") == 0 || base == ".";
  // "host:8080/x" is a web address, while "C:x" is refused for its single letter before the colon.
  return pathLike ? SourceKind::Refused : SourceKind::WebAddress;
}

namespace {

// The scheme before the first ":" (letters, digits, "+", "-", "." after a first letter), in
// lower case; empty when there is none.
std::string SchemeOf(const std::string& url) {
  // Unlike StartsWithScheme this needs no "//", so "mailto:x" has a scheme too, and
  // RedirectRefusal can turn it down.
  const std::size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) return std::string();
  std::string scheme = url.substr(0, colon);
  for (char& c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::string();
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return scheme;
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::string ResolveRedirect(const std::string& from, const std::string& location) {
  const std::string target = Trimmed(location);
  if (!SchemeOf(target).empty()) return target;
  const std::size_t authority = from.find("://");
  if (authority == std::string::npos) return target;
  if (target.compare(0, 2, "//") == 0) return from.substr(0, authority + 1) + target;
  const std::size_t pathStart = from.find('/', authority + 3);
  const std::string origin = pathStart == std::string::npos ? from : from.substr(0, pathStart);
  if (!target.empty() && target[0] == '/') return origin + target;
  std::string path = pathStart == std::string::npos ? "/" : from.substr(pathStart);
  path = path.substr(0, path.find_first_of("?#"));
  return origin + path.substr(0, path.rfind('/') + 1) + target;
}

std::string RedirectRefusal(const std::string& from, const std::string& to) {
  const std::string scheme = SchemeOf(to);
  // An address without a scheme is refused here as well, because SchemeOf then returns an empty
  // string.
  if (scheme != "http" && scheme != "https") return "redirect to " + to + " refused: only http and https are followed";
  if (SchemeOf(from) == "https" && scheme == "http")
    return "redirect to " + to + " refused: an https transfer does not go on over http";
  return std::string();
}

namespace {

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // month must be 1 to 12, as it indexes the table; DosDateTime tests that before it calls this.
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second) {
  // The year is stored as an offset from 1980 in seven bits, which ends at 2107.
  const bool packable = year >= 1980 && year <= 2107 && month >= 1 && month <= 12 && day >= 1 &&
                        day <= DaysInMonth(year, month) &&
                        hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
  if (!packable) return 0;
  const std::uint32_t date = static_cast<std::uint32_t>((year - 1980) << 9 | month << 5 | day);
  // Seconds are kept in steps of two. 2000-01-02 03:04:05 packs to the date 0x2822 and the time
  // 0x1882, together 0x28221882.
  const std::uint32_t time = static_cast<std::uint32_t>(hour << 11 | minute << 5 | second / 2);
  return date << 16 | time;
}
