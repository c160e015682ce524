#pragma once
// A bound on what one download may bring, judged from the progress events alone (the HTTP client
// holds the bytes): the range event tells the announced size, and every step is one chunk of at
// most 8192 bytes. A server that announces more than the bound, or keeps sending far beyond it
// without announcing a size, has its transfer aborted before it fills memory or the disk.
#include <cstdint>

namespace autoupdate {

class TransferBound {
 public:
  explicit TransferBound(std::uint64_t byteLimit) : byteLimit_(byteLimit) {}

  // The range event: maximum = ceil(size / chunk) + 1.
  void OnRange(int maximum);
  // One read arrived.
  void OnStep();
  bool Exceeded() const { return exceeded_; }

 private:
  std::uint64_t byteLimit_;
  std::uint64_t steps_ = 0;
  bool exceeded_ = false;
};

}  // namespace autoupdate
