#include "stub/autoupdate/TransferBound.h"

#include "stub/net/TransferRules.h"

namespace autoupdate {

namespace {
// Below 81,920 bytes a read is a tenth of the file, and the range's maximum stays at 20 or less;
// above it, every read asks for 8192 bytes.
constexpr int kLargestSmallFileRange = 20;
// Reads may bring less than they ask for: the count of reads is judged generously.
constexpr std::uint64_t kShortReadAllowance = 4;
constexpr std::uint64_t kSpareReads = 16;
}  // namespace

void TransferBound::OnRange(int maximum) {
  const auto unknownSize = ProgressMaximum(kUnknownSize, DownloadChunkSize(kUnknownSize));
  if (maximum <= kLargestSmallFileRange || static_cast<std::uint32_t>(maximum) == unknownSize) return;
  const std::uint64_t announcedAtLeast = static_cast<std::uint64_t>(maximum - 2) * kReadBufferSize;
  if (announcedAtLeast > byteLimit_) exceeded_ = true;
}

void TransferBound::OnStep() {
  ++steps_;
  if (steps_ > kShortReadAllowance * (byteLimit_ / kReadBufferSize) + kSpareReads) exceeded_ = true;
}

}  // namespace autoupdate
