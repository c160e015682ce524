/*
 * Inflates zlib data in two ways: DecompressBuf takes a whole block and returns one growing
 * buffer, while StreamInflater fills the caller's buffer piece by piece as input is fed. Both use
 * the same allocator pair and turn zlib's error codes into EZLibError through CheckZLib.
 * DecompressBlock wraps the first way for strings.
 */
#include "stub/package/ZLibOpen.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>

namespace {

// The inflater accepts any 1.x version text; this is the one the stub has always passed.
constexpr char kZLibVersion[] = "1.1.4";
// Also the smallest amount by which Grow enlarges a buffer.
constexpr std::size_t kStepRounding = 256;
// zlib counts its room in unsigned int; one call never gets more than this.
constexpr std::size_t kMaxRoomPerCall = std::size_t{1} << 30;

// The division finds a product that would overflow before it is computed; size 0 is tested first
// to avoid dividing by zero. Z_NULL makes zlib report a lack of memory.
voidpf AllocateForZLib(voidpf, uInt count, uInt size) {
  if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) return Z_NULL;
  return std::malloc(static_cast<std::size_t>(count) * size);
}

void FreeForZLib(voidpf, voidpf address) { std::free(address); }

// Ends the inflater on every way out of DecompressBuf.
class InflateSession {
 public:
  explicit InflateSession(z_stream& stream) : stream_(stream) {}
  InflateSession(const InflateSession&) = delete;
  InflateSession& operator=(const InflateSession&) = delete;
  ~InflateSession() {
    if (active_) inflateEnd(&stream_);
  }
  void Begin() {
    CheckZLib(inflateInit_(&stream_, kZLibVersion, static_cast<int>(sizeof(z_stream))));
    // Set only after a successful start, so a failed one is not followed by inflateEnd.
    active_ = true;
  }
  void End() {
    // Cleared first: if the check below throws, the destructor must not end the stream a second
    // time.
    active_ = false;
    CheckZLib(inflateEnd(&stream_));
  }

 private:
  z_stream& stream_;
  bool active_ = false;
};

// Rounds up to a multiple of 256: 1000 becomes 1024, and 1024 stays.
std::size_t RoundedStep(std::size_t inputLength) {
  const std::size_t rounded = (inputLength + kStepRounding - 1) / kStepRounding * kStepRounding;
  return rounded < inputLength ? inputLength : rounded;  // no wrap at the very top
}

// At least doubles the capacity, so large outputs need few moves: with a step of 1024, 1024 grows
// to 2048, then 4096. If realloc fails, the old block is untouched and still owned by the buffer;
// ownership is released only once the block has moved.
void Grow(InflatedBuffer& buffer, std::size_t& capacity, std::size_t step) {
  const std::size_t increase = std::max({step, capacity, kStepRounding});
  if (capacity > std::numeric_limits<std::size_t>::max() - increase) throw EZLibError(Z_MEM_ERROR);
  const std::size_t bigger = capacity + increase;
  void* moved = std::realloc(buffer.data.get(), bigger);
  if (moved == nullptr) throw EZLibError(Z_MEM_ERROR);
  buffer.data.release();
  buffer.data.reset(static_cast<unsigned char*>(moved));
  capacity = bigger;
}

// Must run again after Grow, since realloc may have moved the block and left next_out pointing
// into the old one.
void PointOutputAtFreeRoom(z_stream& stream, const InflatedBuffer& buffer, std::size_t capacity) {
  stream.next_out = buffer.data.get() + buffer.length;
  stream.avail_out = static_cast<uInt>(std::min(capacity - buffer.length, kMaxRoomPerCall));
}

}  // namespace

EZLibError::EZLibError(int code) : std::runtime_error(ZLibErrorText(code)), code_(code) {}

const char* ZLibErrorText(int code) {
  switch (code) {
    case Z_ERRNO: return "file error";
    case Z_STREAM_ERROR: return "stream error";
    case Z_DATA_ERROR: return "data error";
    case Z_MEM_ERROR: return "insufficient memory";
    case Z_BUF_ERROR: return "buffer error";
    case Z_VERSION_ERROR: return "incompatible version";
    default: return "unknown zlib error";
  }
}

// Only negative codes throw. Z_STREAM_END and Z_NEED_DICT are positive and come back to the
// caller, who has to test for them.
int CheckZLib(int result) {
  if (result < 0) throw EZLibError(result);
  return result;
}

InflatedBuffer DecompressBuf(const void* input, std::size_t inputLength, std::size_t outEstimate,
                             const InflateProgress& progress) {
  const std::size_t step = RoundedStep(inputLength);
  std::size_t capacity = outEstimate != 0 ? outEstimate : step;
  InflatedBuffer buffer;
  // At least one byte, because malloc(0) may return null and would pass for a lack of memory.
  buffer.data.reset(static_cast<unsigned char*>(std::malloc(std::max<std::size_t>(capacity, 1))));
  if (!buffer.data) throw EZLibError(Z_MEM_ERROR);

  z_stream stream{};
  stream.zalloc = AllocateForZLib;
  stream.zfree = FreeForZLib;
  // zlib reads input through a non-const pointer but never writes it.
  stream.next_in = static_cast<Bytef*>(const_cast<void*>(input));
  stream.avail_in = static_cast<uInt>(std::min<std::size_t>(inputLength, UINT_MAX));
  PointOutputAtFreeRoom(stream, buffer, capacity);
  if (progress) progress(inputLength, 0);

  InflateSession session(stream);
  session.Begin();
  for (;;) {
    // Input that ends too early makes no more progress and gives Z_BUF_ERROR, which throws here,
    // so the loop cannot run on forever.
    const int result = CheckZLib(inflate(&stream, Z_NO_FLUSH));
    buffer.length = static_cast<std::size_t>(stream.next_out - buffer.data.get());
    if (result == Z_STREAM_END) break;
    // A stream that asks for a preset dictionary can never complete here.
    if (result == Z_NEED_DICT) throw EZLibError(Z_DATA_ERROR);
    if (progress) progress(inputLength, buffer.length);
    // Growing only when full guarantees that the next call has room to write.
    if (buffer.length == capacity) Grow(buffer, capacity, step);
    PointOutputAtFreeRoom(stream, buffer, capacity);
  }
  session.End();

  // Empty output is returned with a null pointer and length 0, and realloc is never asked for zero
  // bytes.
  if (buffer.length == 0) {
    buffer.data.reset();
    return buffer;
  }
  // Trimming is optional: if it fails, the larger block stays valid and is returned.
  if (void* trimmed = std::realloc(buffer.data.get(), buffer.length)) {
    buffer.data.release();
    buffer.data.reset(static_cast<unsigned char*>(trimmed));
  }
  return buffer;
}

struct StreamInflater::State {
  z_stream stream{};
};

StreamInflater::StreamInflater() : state_(new State()) {
  state_->stream.zalloc = AllocateForZLib;
  state_->stream.zfree = FreeForZLib;
  CheckZLib(inflateInit_(&state_->stream, kZLibVersion, static_cast<int>(sizeof(z_stream))));
}

StreamInflater::~StreamInflater() { inflateEnd(&state_->stream); }

// Only the pointer is stored, so the input must stay in place until it is used up. Input left from
// an earlier Feed is dropped, hence the NeedsInput test before feeding.
void StreamInflater::Feed(const void* input, std::size_t length) {
  // zlib reads input through a non-const pointer but never writes it.
  state_->stream.next_in = static_cast<Bytef*>(const_cast<void*>(input));
  state_->stream.avail_in = static_cast<uInt>(std::min<std::size_t>(length, UINT_MAX));
}

bool StreamInflater::NeedsInput() const { return !finished_ && state_->stream.avail_in == 0; }

// Returns the bytes written, which can be fewer than room or 0; after the end of the stream it
// always returns 0.
std::size_t StreamInflater::Inflate(void* out, std::size_t room) {
  if (finished_ || room == 0) return 0;
  z_stream& stream = state_->stream;
  stream.next_out = static_cast<Bytef*>(out);
  stream.avail_out = static_cast<uInt>(std::min(room, kMaxRoomPerCall));
  const int result = inflate(&stream, Z_NO_FLUSH);
  const std::size_t produced = static_cast<std::size_t>(stream.next_out - static_cast<Bytef*>(out));
  // No progress possible is not a fault here: the caller feeds more input, or reports the
  // block cut short when there is none.
  if (result == Z_BUF_ERROR) return produced;
  // Z_BUF_ERROR is negative as well and would throw here, so it has to be handled first.
  CheckZLib(result);
  if (result == Z_NEED_DICT) throw EZLibError(Z_DATA_ERROR);
  if (result == Z_STREAM_END) finished_ = true;
  return produced;
}

std::string DecompressBlock(const std::string& data, const InflateProgress& progress) {
  // The estimate 0 makes DecompressBuf start with the input size rounded up and grow from there.
  const InflatedBuffer buffer = DecompressBuf(data.data(), data.size(), 0, progress);
  return std::string(reinterpret_cast<const char*>(buffer.data.get()), buffer.length);
}
