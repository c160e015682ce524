#pragma once
// SHA-256 (FIPS 180-4), used to check that a downloaded package is the one its web stub expects.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "stub/package/ByteSource.h"

class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  Sha256();
  void Update(const void* data, std::size_t length);
  Digest Finish();  // the object must not be updated afterwards

 private:
  void Compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> block_{};
  std::size_t blockFill_ = 0;
  std::uint64_t totalBytes_ = 0;
};

// Lower-case hexadecimal text of a digest (64 characters).
std::string DigestHex(const Sha256::Digest& digest);

// Digest of a whole file; false when the file cannot be read to its end.
bool Sha256OfFile(const std::string& path, Sha256::Digest& digest);

// True only when expectedHex is 64 hexadecimal digits (either case) equal to the file's digest.
bool FileMatchesSha256(const std::string& path, const std::string& expectedHex);

// The same for bytes already opened (the whole source).
bool Sha256OfSource(const ByteSource& source, Sha256::Digest& digest);
bool SourceMatchesSha256(const ByteSource& source, const std::string& expectedHex);
