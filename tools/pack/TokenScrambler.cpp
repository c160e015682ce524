#include "tools/pack/TokenScrambler.h"

#include <cstdint>

#include "stub/package/PackX.h"

namespace kpack {

namespace {

constexpr std::size_t kMaxTokenLength = 200;

// FNV-1a: a fixed, portable seed from the token's bytes.
std::uint32_t SeedOf(const std::string& text) {
  std::uint32_t hash = 2166136261u;
  for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

class Stream {
 public:
  explicit Stream(std::uint32_t seed) : state_(seed | 1u) {}
  unsigned char Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<unsigned char>(state_ >> 24);
  }

 private:
  std::uint32_t state_;
};

}  // namespace

// Layout of the decoded bytes d (1-based): d1 key part, d2 = p, d3 = s, p padding bytes,
// the token, s - 1 padding bytes, the check byte (8-bit sum of all others), the other key
// part dn. Bytes 2 .. n-1 are stored XOR (d1 XOR dn).
std::string ScrambleToken(const std::string& plain) {
  if (plain.empty() || plain.size() > kMaxTokenLength) return std::string();
  Stream random(SeedOf(plain));
  const int padBefore = 1 + random.Next() % 4;
  const int padAfter = 1 + random.Next() % 4;
  const unsigned char key1 = random.Next();
  const unsigned char key2 = random.Next();
  const unsigned char key = static_cast<unsigned char>(key1 ^ key2);

  std::string middle;
  middle += static_cast<char>(padBefore);
  middle += static_cast<char>(padAfter);
  for (int i = 0; i < padBefore; ++i) middle += static_cast<char>(random.Next());
  middle += plain;
  for (int i = 1; i < padAfter; ++i) middle += static_cast<char>(random.Next());

  std::string d(1, static_cast<char>(key1));
  for (char c : middle) d += static_cast<char>(static_cast<unsigned char>(c) ^ key);
  unsigned sum = key2;
  for (char c : d) sum += static_cast<unsigned char>(c);
  d += static_cast<char>(sum & 0xFF);
  d += static_cast<char>(key2);

  static const char kHex[] = "0123456789ABCDEF";
  std::string letters;
  for (char c : d) {
    const unsigned char byte = static_cast<unsigned char>(c);
    letters += static_cast<char>(kHex[byte >> 4] + kTokenCharOffset);
    letters += static_cast<char>(kHex[byte & 0x0F] + kTokenCharOffset);
  }
  return letters;
}

}  // namespace kpack
