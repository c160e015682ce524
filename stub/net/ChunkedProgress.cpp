#include "stub/net/ChunkedProgress.h"

#include "stub/net/TransferRules.h"

ChunkedProgress::ChunkedProgress(std::uint32_t size, std::uint32_t startTick, StepSink step)
    : size_(size),
      chunk_(DownloadChunkSize(size)),
      step_(std::move(step)),
      meter_(size > kKilobyteDisplayThreshold, size > kMegabyteDisplayThreshold, [this] { return meterTick_; }),
      lastTick_(startTick) {}

std::uint32_t ChunkedProgress::Maximum() const { return ProgressMaximum(size_, chunk_); }

void ChunkedProgress::Received(std::uint32_t count, std::uint32_t now) {
  if (count == 0) return;
  received_ += count;
  const std::uint64_t span = count;
  const std::uint64_t elapsed = static_cast<std::uint32_t>(now - lastTick_);  // the tick count wraps
  for (std::uint64_t end = reported_ + chunk_; end <= received_; end += chunk_) {
    const std::uint64_t share = elapsed * (end - lastReceived_) / span;
    Step(end, static_cast<std::uint32_t>(lastTick_ + share));
  }
  lastTick_ = now;
  lastReceived_ = received_;
}

void ChunkedProgress::Finish(std::uint32_t now) {
  if (received_ > reported_) Step(received_, now);
}

void ChunkedProgress::Step(std::uint64_t upTo, std::uint32_t tick) {
  const auto bytes = static_cast<std::uint32_t>(upTo - reported_);
  reported_ = upTo;
  if (!step_) return;
  meterTick_ = tick;
  step_(meter_.Update(size_, static_cast<std::uint32_t>(upTo), bytes));
}
