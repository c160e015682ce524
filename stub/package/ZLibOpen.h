// Inflating one compressed file block (a complete zlib stream) held in memory.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

// The one failure raised on purpose: a corrupt block. Its text is zlib's own message.
class EZLibError : public std::runtime_error {
 public:
  explicit EZLibError(int code);
  int Code() const { return code_; }

 private:
  int code_;
};

// zlib's standard message for a negative result code.
const char* ZLibErrorText(int code);
// Passes 0 and positive zlib results on; raises EZLibError for a negative one.
int CheckZLib(int result);

// Called between inflate rounds with the input length and the bytes produced so far. The
// Win32 side passes a callback that dispatches the thread's window messages, so the
// windows stay live while a large block inflates.
using InflateProgress = std::function<void(std::size_t inputLength, std::size_t produced)>;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

struct InflatedBuffer {
  std::unique_ptr<unsigned char, FreeDeleter> data;
  std::size_t length = 0;
};

// The first buffer holds outEstimate bytes (or the input length rounded up to 256 when
// outEstimate is 0); when it fills, it doubles (at least by that rounded step), so a
// block that inflates a thousand-fold is copied about ten times, not a thousand.
InflatedBuffer DecompressBuf(const void* input, std::size_t inputLength, std::size_t outEstimate,
                             const InflateProgress& progress);
std::string DecompressBlock(const std::string& data, const InflateProgress& progress = {});

// One zlib stream inflated piece by piece into room the caller gives, so that memory does not
// depend on the stream's length: the form the extraction uses.
class StreamInflater {
 public:
  StreamInflater();
  ~StreamInflater();
  StreamInflater(const StreamInflater&) = delete;
  StreamInflater& operator=(const StreamInflater&) = delete;

  // The next input; it must stay valid until NeedsInput() says it was used up.
  void Feed(const void* input, std::size_t length);
  bool NeedsInput() const;
  // Inflates into out (at most room bytes) and returns how many bytes it produced; 0 when it
  // needs more input first. Raises EZLibError for a corrupt stream.
  std::size_t Inflate(void* out, std::size_t room);
  // The stream's end (and its Adler-32 check) has been reached; bytes fed after it are unused.
  bool Finished() const { return finished_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  bool finished_ = false;
};
