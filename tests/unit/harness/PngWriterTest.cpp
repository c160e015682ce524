/*
 * Checks the PNG encoder by taking its output apart again. ReadChunks walks the bytes after the
 * signature and recomputes each CRC with zlib; the first test then inflates the image data and
 * compares it with the input pixels. The second test covers arguments the encoder must refuse.
 */
#include "tests/support/PngWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

namespace {

std::uint32_t BigEndian32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
}

struct Chunk {
  std::string type;
  std::vector<std::uint8_t> data;
  bool crcMatches;
};

std::vector<Chunk> ReadChunks(const std::vector<std::uint8_t>& png) {
  std::vector<Chunk> chunks;
  std::size_t at = 8;
  // A chunk without data still takes 12 bytes: length, type and CRC, four each.
  while (at + 12 <= png.size()) {
    const std::uint32_t length = BigEndian32(png, at);
    Chunk chunk;
    chunk.type.assign(reinterpret_cast<const char*>(&png[at + 4]), 4);
    chunk.data.assign(png.begin() + at + 8, png.begin() + at + 8 + length);
    // The CRC covers the type and the data but not the length field, hence the start at + 4.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), &png[at + 4], length + 4);
    chunk.crcMatches = crc == BigEndian32(png, at + 8 + length);
    chunks.push_back(chunk);
    at += 12 + length;
  }
  return chunks;
}

TEST(PngWriter, WritesSignatureHeaderAndRowsThatInflateBack) {
  const std::vector<std::uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};  // 2 x 2
  const std::vector<std::uint8_t> png = testsupport::EncodePng(2, 2, rgb);
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(0, std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8));

  const std::vector<Chunk> chunks = ReadChunks(png);
  ASSERT_EQ(3u, chunks.size());
  EXPECT_EQ("IHDR", chunks[0].type);
  EXPECT_EQ("IDAT", chunks[1].type);
  EXPECT_EQ("IEND", chunks[2].type);
  for (const Chunk& chunk : chunks) EXPECT_TRUE(chunk.crcMatches) << chunk.type;
  EXPECT_EQ(2u, BigEndian32(chunks[0].data, 0));
  EXPECT_EQ(2u, BigEndian32(chunks[0].data, 4));

  // Two rows of one filter byte and six colour bytes make 14; the filter bytes are 0 at positions
  // 0 and 7.
  std::vector<std::uint8_t> raw(2 * (1 + 6));
  uLongf rawSize = static_cast<uLongf>(raw.size());
  ASSERT_EQ(Z_OK, uncompress(raw.data(), &rawSize, chunks[1].data.data(), static_cast<uLong>(chunks[1].data.size())));
  const std::vector<std::uint8_t> expected = {0, 255, 0, 0, 0, 255, 0, 0, 0, 0, 255, 10, 20, 30};
  EXPECT_EQ(expected, raw);
}

TEST(PngWriter, RejectsAPixelBufferOfTheWrongSize) {
  EXPECT_THROW(testsupport::EncodePng(2, 2, std::vector<std::uint8_t>(11)), std::invalid_argument);
  // An empty buffer does fit 0 x 2 pixels, so the zero width itself must be refused.
  EXPECT_THROW(testsupport::EncodePng(0, 2, {}), std::invalid_argument);
}

}  // namespace
