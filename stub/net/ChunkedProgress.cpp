/*
 * Turns reads of varying length into evenly sized progress steps. Received adds up the bytes and
 * emits a step per completed chunk, and Finish, called last, emits the remainder. Both go through
 * Step, which sets the tick that the rate meter then reads back as its clock.
 */
#include "stub/net/ChunkedProgress.h"

#include "stub/net/TransferRules.h"

ChunkedProgress::ChunkedProgress(std::uint32_t size, StepSink step)
    : size_(size),
      chunk_(DownloadChunkSize(size)),
      step_(std::move(step)),
      meter_(size > kKilobyteDisplayThreshold, size > kMegabyteDisplayThreshold, [this] { return meterTick_; }) {}

std::uint32_t ChunkedProgress::Maximum() const { return ProgressMaximum(size_, chunk_); }

void ChunkedProgress::Received(std::uint32_t count, std::uint32_t started, std::uint32_t ended) {
  if (count == 0) return;
  const std::uint64_t before = received_;
  received_ += count;
  const std::uint64_t elapsed = static_cast<std::uint32_t>(ended - started);  // the tick count wraps
  // With 8192-byte chunks, a first read of 16384 bytes from tick 1000 to 1200 gives steps at 1100
  // and 1200.
  for (std::uint64_t end = reported_ + chunk_; end <= received_; end += chunk_)
    Step(end, static_cast<std::uint32_t>(started + elapsed * (end - before) / count));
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
