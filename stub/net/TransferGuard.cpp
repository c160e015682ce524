/*
 * Judges a transfer by its total time, the time since its last byte and its size. ReadAllowance
 * and WaitAllowance bound the next read, Received records what came, and Verdict tells whether to
 * go on. The guard reads no clock itself, so the times passed in must come from the same clock as
 * startMs.
 */
#include "stub/net/TransferGuard.h"

#include <algorithm>

namespace {

// start + span, kNoTransferLimit when the span is unlimited or the sum lies beyond the range.
std::uint64_t Until(std::uint64_t start, std::uint64_t span) {
  // Compared by subtraction, because start + span could wrap to a deadline long past.
  return span > kNoTransferLimit - start ? kNoTransferLimit : start + span;
}

// Rounds up: 60001 ms reads as 61 s.
std::string Seconds(std::uint64_t milliseconds) { return std::to_string((milliseconds + 999) / 1000) + " s"; }

}  // namespace

TransferLimits SmallFileLimits(std::uint64_t byteLimit) {
  TransferLimits limits;
  limits.overallMs = kSmallFileTransferMs;
  limits.stallMs = kStallMs;
  limits.byteLimit = byteLimit;
  return limits;
}

TransferLimits PackageLimits(std::uint64_t announcedSize, std::uint64_t byteLimit) {
  TransferLimits limits;
  // Sizes are 32-bit: the product stays far inside the 64-bit range.
  const std::uint64_t size = std::min<std::uint64_t>(announcedSize, UINT32_MAX);
  // 1638400 bytes get 100000 ms at the floor rate plus 60000 ms of grace, 160 s in all.
  limits.overallMs = size * 1000 / kFloorBytesPerSecond + kPackageGraceMs;
  limits.stallMs = kStallMs;
  limits.byteLimit = byteLimit;
  return limits;
}

TransferGuard::TransferGuard(const TransferLimits& limits, std::uint64_t startMs)
    : limits_(limits), startMs_(startMs), lastByteMs_(startMs) {}

void TransferGuard::Received(std::uint64_t count, std::uint64_t nowMs) {
  // An empty read must not restart the stall limit.
  if (count == 0) return;
  received_ += count;
  lastByteMs_ = nowMs;
}

std::uint64_t TransferGuard::ReadAllowance() const {
  if (limits_.byteLimit == kNoTransferLimit) return kNoTransferLimit;
  // With a limit of 100 and 40 bytes received this gives 61; once 101 have come it gives 0.
  return received_ > limits_.byteLimit ? 0 : limits_.byteLimit + 1 - received_;
}

std::string TransferGuard::Verdict(std::uint64_t nowMs) const {
  if (limits_.byteLimit != kNoTransferLimit && received_ > limits_.byteLimit)
    return "the body is longer than " + std::to_string(limits_.byteLimit) + " bytes";
  if (limits_.overallMs != kNoTransferLimit && nowMs >= Until(startMs_, limits_.overallMs))
    return "not done within " + Seconds(limits_.overallMs) + " (" + std::to_string(received_) + " bytes came)";
  if (limits_.stallMs != kNoTransferLimit && nowMs >= Until(lastByteMs_, limits_.stallMs))
    return "no byte for " + Seconds(limits_.stallMs) + " (" + std::to_string(received_) + " bytes came)";
  return std::string();
}

std::uint64_t TransferGuard::WaitAllowance(std::uint64_t nowMs) const {
  // An unset limit becomes kNoTransferLimit in Until, so the minimum picks whichever limit is set.
  const std::uint64_t end = std::min(Until(startMs_, limits_.overallMs), Until(lastByteMs_, limits_.stallMs));
  if (end == kNoTransferLimit) return kNoTransferLimit;
  return end > nowMs ? end - nowMs : 0;
}
