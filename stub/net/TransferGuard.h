#pragma once
// The limits of one transfer and their judge: a time for the whole transfer, a longest time
// without a byte, and a most bytes. WinINet's own time-outs apply to each read alone, so a server
// that sends one byte now and then could hold a transfer for weeks; the guard ends it. Portable:
// the clock's milliseconds are passed in.
#include <cstdint>
#include <string>

constexpr std::uint64_t kNoTransferLimit = UINT64_MAX;

struct TransferLimits {
  std::uint64_t overallMs = kNoTransferLimit;  // from the start of the transfer to its end
  std::uint64_t stallMs = kNoTransferLimit;    // longest wait for the next byte
  std::uint64_t byteLimit = kNoTransferLimit;  // most bytes the body may have
};

// A small file (an INFO file, an inform page, a signature): one minute in all, byteLimit bytes.
constexpr std::uint64_t kSmallFileTransferMs = 60000;
// An update package: its announced size at this floor rate, plus a minute; never a minute
// without a byte.
constexpr std::uint64_t kFloorBytesPerSecond = 16384;
constexpr std::uint64_t kPackageGraceMs = 60000;
constexpr std::uint64_t kStallMs = 60000;

TransferLimits SmallFileLimits(std::uint64_t byteLimit);
// announcedSize bytes; the body may have up to byteLimit (the announced size and its tolerance).
TransferLimits PackageLimits(std::uint64_t announcedSize, std::uint64_t byteLimit);

class TransferGuard {
 public:
  TransferGuard(const TransferLimits& limits, std::uint64_t startMs);

  // count more bytes arrived at nowMs.
  void Received(std::uint64_t count, std::uint64_t nowMs);
  std::uint64_t ReceivedBytes() const { return received_; }

  // The most the next read may ask for: up to one byte beyond the bound, so that a body longer
  // than the bound is seen as such, and never more.
  std::uint64_t ReadAllowance() const;

  // Empty while the transfer may go on at nowMs; otherwise why it ended.
  std::string Verdict(std::uint64_t nowMs) const;

  // How long the transfer may still wait for its next byte from nowMs: the nearer of its
  // deadline and its stall limit (0 once either has passed; kNoTransferLimit when neither is set).
  std::uint64_t WaitAllowance(std::uint64_t nowMs) const;

 private:
  TransferLimits limits_;
  std::uint64_t startMs_;
  std::uint64_t lastByteMs_;
  std::uint64_t received_ = 0;
};
