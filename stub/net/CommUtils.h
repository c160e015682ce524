#pragma once
// Recognising a server's HTML error page among downloaded bytes, the message shown for it,
// and the transfer-rate meter whose line of text accompanies a download.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

// The error-page test looks at no more than this many leading bytes.
constexpr std::size_t kErrorPageSampleSize = 1000;

// True when the sample (the first bytes of fileName when that file exists, otherwise content)
// looks like an HTML error page: a title holding "404", or the usual html/head/title opening.
bool IsHtmlErrorPage(const std::string& fileName, const std::string& content);

// defaultText, or the markup "404 File Not Found" text naming url when the bytes are an error page.
std::string MakeFileNotFoundMessage(const std::string& fileName, const std::string& content, const std::string& url,
                                    const std::string& defaultText);

// Millisecond tick counts, wrapping at 2^32 like the system tick count.
using TickSource = std::function<std::uint32_t()>;
std::uint32_t SteadyTickCount();

// "1234567.0" -> "1,234,567.0": a comma every three digits left of the decimal point.
std::string GroupThousands(const std::string& number);

// Amount received and, from the fifth chunk on, the speed over the last four chunks.
class TBytesRate {
 public:
  TBytesRate(bool showKB, bool showMB, TickSource ticks = SteadyTickCount);

  // Records one chunk and returns the display line, e.g. "8.0/976.6 KB   -   1.25 KB/Sec".
  std::string Update(std::uint32_t total, std::uint32_t received, std::uint32_t chunk);

 private:
  static constexpr std::size_t kWindow = 5;
  // The speed is refreshed at most this often, so the text does not flicker.
  static constexpr std::uint32_t kRateRefreshMs = 500;

  std::string NumberText(std::uint32_t bytes) const;
  std::string AmountText(std::uint32_t total, std::uint32_t received);

  bool showKB_;
  bool showMB_;
  TickSource ticks_;
  std::array<std::uint32_t, kWindow> tickWindow_{};
  std::array<std::uint32_t, kWindow> byteWindow_{};
  std::string rateText_;  // "   -   <speed> KB/Sec", empty until a speed is known
  std::uint32_t textTotal_ = 0;
  std::string totalText_;  // "/<total> <unit>" of textTotal_
  std::uint32_t lastRateTick_ = 0;
};
