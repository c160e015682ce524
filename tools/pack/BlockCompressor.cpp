#include "tools/pack/BlockCompressor.h"

#include <memory>
#include <stdexcept>

#ifdef KPACK_WITH_LIBDEFLATE
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

namespace kpack {

namespace {

#ifdef KPACK_WITH_LIBDEFLATE
// Level 6 writes the zlib header 78 9C, the one zlib's default level writes.
constexpr int kLevel = 6;

struct CompressorDeleter {
  void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// A compressor holds about a megabyte of match-finder state: one per thread, kept for
// the thread's life.
libdeflate_compressor& ThreadCompressor() {
  thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(libdeflate_alloc_compressor(kLevel));
  if (!compressor) throw std::runtime_error("cannot allocate the block compressor");
  return *compressor;
}
#endif

}  // namespace

bool CompressBlock(const char* data, std::size_t size, std::string& packed) {
  if (size < 2) return false;  // a zlib stream takes at least 8 bytes
#ifdef KPACK_WITH_LIBDEFLATE
  // An output buffer one byte short of the input: libdeflate answers 0 when the stream
  // would not be smaller.
  packed.resize(size - 1);
  const std::size_t length = libdeflate_zlib_compress(&ThreadCompressor(), data, size, &packed[0], packed.size());
  if (length == 0) return false;
  packed.resize(length);
  return true;
#else
  uLongf length = compressBound(static_cast<uLong>(size));
  packed.resize(length);
  if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &length, reinterpret_cast<const Bytef*>(data),
                static_cast<uLong>(size), Z_DEFAULT_COMPRESSION) != Z_OK)
    throw std::runtime_error("zlib cannot compress a block");
  if (length >= size) return false;
  packed.resize(length);
  return true;
#endif
}

bool WorthCompressing(const char* data, std::size_t size) {
  constexpr std::size_t kSample = 16 << 10;
  if (size < 8 * kSample) return true;
  std::string packed;
  std::size_t total = 0;
  for (const std::size_t at : {std::size_t{0}, size / 2 - kSample / 2, size - kSample})
    total += CompressBlock(data + at, kSample, packed) ? packed.size() : kSample;
  return total < 3 * kSample * 97 / 100;
}

}  // namespace kpack
