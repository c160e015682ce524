#pragma once
// The progress of one download in chunks: a tenth of the file, at most 8192 bytes, one step of
// the bar and one line of the rate meter per chunk. Reads may bring any number of bytes; the
// steps follow from the byte count alone, so a transfer shows the same steps whatever the read
// size and however the network cuts the body.
#include <cstdint>
#include <functional>
#include <string>

#include "stub/net/CommUtils.h"

class ChunkedProgress {
 public:
  // Receives the rate meter's line for each chunk; may be empty (nothing is reported).
  using StepSink = std::function<void(const std::string& line)>;

  ChunkedProgress(std::uint32_t size, StepSink step);
  ChunkedProgress(const ChunkedProgress&) = delete;
  ChunkedProgress& operator=(const ChunkedProgress&) = delete;

  std::uint32_t Chunk() const { return chunk_; }
  // The range's maximum: one step per chunk, plus the starting position 1.
  std::uint32_t Maximum() const;

  // A read that began at tick started and ended at tick ended brought count more bytes: one step
  // for every chunk it completed. A read returns when its buffer is full, so the meter sees each
  // chunk arrive at its share of the read's time: its speed is that of the transfer whatever the
  // read size, and chunks that were waiting in one piece arrive at one tick, as they did.
  void Received(std::uint32_t count, std::uint32_t started, std::uint32_t ended);

  // The body ended or the transfer stopped: a step for the bytes of a last, partial chunk.
  void Finish(std::uint32_t now);

 private:
  void Step(std::uint64_t upTo, std::uint32_t tick);

  std::uint32_t size_;
  std::uint32_t chunk_;
  StepSink step_;
  std::uint32_t meterTick_ = 0;
  TBytesRate meter_;
  std::uint64_t reported_ = 0;  // bytes covered by the steps so far
  std::uint64_t received_ = 0;
};
