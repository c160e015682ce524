/*
 * Recognises HTML error pages among downloaded bytes, words the message for them, and formats the
 * amount and speed of a running transfer. The page test is plain text search in a short
 * upper-cased sample, not HTML parsing. The rate meter keeps state from call to call: each update
 * shifts a window of ticks and byte counts, from which the speed is now and then worked out again.
 */
#include "stub/net/CommUtils.h"
#include "stub/util/ReadOnlyFile.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

namespace {

std::string UpperAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// 1-based position of the first occurrence, 0 when absent; the haystack is upper case already.
std::size_t PositionOf(const std::string& upperText, const char* upperNeedle) {
  // Shifting to 1-based positions frees 0 for "absent", which the order checks in IsHtmlErrorPage
  // rely on.
  const std::size_t found = upperText.find(upperNeedle);
  return found == std::string::npos ? 0 : found + 1;
}

std::string ReadFilePrefix(const std::string& fileName, std::size_t count) {
  return ReadOnlyFile(fileName).ReadPrefix(count);
}

bool FileExists(const std::string& fileName) { return ReadOnlyFile(fileName).IsOpen(); }

std::string Decimal1(double value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.1f", value);
  return text;
}

}  // namespace

bool IsHtmlErrorPage(const std::string& fileName, const std::string& content) {
  std::string sample = !fileName.empty() && FileExists(fileName) ? ReadFilePrefix(fileName, kErrorPageSampleSize)
                                                                  : content.substr(0, kErrorPageSampleSize);
  sample = UpperAscii(sample);

  const std::size_t title = PositionOf(sample, "<TITLE");
  const std::size_t code404 = PositionOf(sample, "404");
  const std::size_t titleEnd = PositionOf(sample, "</TITLE>");
  // A missing "404" or end tag has position 0 and breaks the ascending chain, so it needs no test
  // of its own. Only first occurrences count: a "404" ahead of the title hides one inside it.
  const bool titleHolds404 = title > 0 && title < code404 && code404 < titleEnd;

  const std::size_t html = PositionOf(sample, "<HTML>");
  const std::size_t head = PositionOf(sample, "<HEAD>");
  const std::size_t titleTag = PositionOf(sample, "<TITLE>");
  // These tags must appear without attributes; a page opening with <HTML lang="en"> does not pass
  // this test.
  const bool opensLikeAPage = html > 0 && html < head && head < titleTag && titleTag < titleEnd;

  return titleHolds404 || opensLikeAPage;
}

std::string MakeFileNotFoundMessage(const std::string& fileName, const std::string& content, const std::string& url,
                                    const std::string& defaultText) {
  if (!IsHtmlErrorPage(fileName, content)) return defaultText;
  return "<B>404 File Not Found...</B><P><P>URL:  " + url +
         ".<P><P>Please make sure the file is available and access is allowed to this file.";
}

std::uint32_t SteadyTickCount() {
  const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
  // The cast keeps the low 32 bits, so the count wraps after about 49.7 days; differences taken in
  // unsigned arithmetic stay right across one wrap.
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count());
}

std::string GroupThousands(const std::string& number) {
  std::string grouped = number;
  std::size_t point = grouped.find('.');
  if (point == std::string::npos) point = grouped.size();
  // Skips a leading sign, so that "-1234" becomes "-1,234" and "-123" gets no comma.
  std::size_t digitsStart = 0;
  while (digitsStart < point && !std::isdigit(static_cast<unsigned char>(grouped[digitsStart]))) ++digitsStart;
  // Insert from the right so earlier positions stay valid; at least one digit stays in front.
  for (std::size_t comma = point; comma >= digitsStart + 4; comma -= 3) grouped.insert(comma - 3, 1, ',');
  return grouped;
}

TBytesRate::TBytesRate(bool showKB, bool showMB, TickSource ticks)
    : showKB_(showKB), showMB_(showMB), ticks_(std::move(ticks)) {}

std::string TBytesRate::AmountText(std::uint32_t total, std::uint32_t received) const {
  if (showMB_ || showKB_) {
    // Megabytes win when both flags are set.
    const double unit = showMB_ ? 1048576.0 : 1024.0;
    return GroupThousands(Decimal1(received / unit)) + "/" + GroupThousands(Decimal1(total / unit)) +
           (showMB_ ? " MB" : " KB");
  }
  return std::to_string(received) + "/" + std::to_string(total) + " BytesArr";
}

std::string TBytesRate::Update(std::uint32_t total, std::uint32_t received, std::uint32_t chunk) {
  std::string line = AmountText(total, received);

  const std::uint32_t now = ticks_();
  // Moves the oldest entry to the back, where the new one overwrites it; both windows must shift
  // together to keep ticks and bytes paired.
  std::rotate(tickWindow_.begin(), tickWindow_.begin() + 1, tickWindow_.end());
  std::rotate(byteWindow_.begin(), byteWindow_.begin() + 1, byteWindow_.end());
  tickWindow_.back() = now;
  byteWindow_.back() = chunk;
  const std::uint32_t span = tickWindow_.back() - tickWindow_.front();
  // The oldest chunk arrived before the span began, so it is not part of the rate.
  double bytes = 0;
  for (std::size_t i = 1; i < kWindow; ++i) bytes += byteWindow_[i];

  // A zero front tick means that fewer than five chunks have come in, and a zero span would divide
  // by zero. In both cases, and within the refresh interval, the previous text stays.
  if (tickWindow_.front() != 0 && span != 0 && now - lastRateTick_ > kRateRefreshMs) {
    lastRateTick_ = now;
    char rate[64];
    // Five 8192-byte chunks at ticks 1000, 2000, 3000, 4000 and 5000 give 32768 bytes over 4
    // seconds, shown as 8.00.
    std::snprintf(rate, sizeof(rate), "%.2f", bytes / (span / 1000.0) / 1024.0);
    rateText_ = rate;
  }
  if (!rateText_.empty()) line += "   -   " + rateText_ + " KB/Sec";
  return line;
}
