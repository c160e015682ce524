/*
 * These tests check the SHA-256 code against known digests, then for independence from how the
 * input is split, and finally through the file comparison that accepts or refuses a download. A
 * hash object is fed by Update and closed by Finish, and each message here gets a fresh object.
 */
#include "stub/net/Sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <vector>

namespace {

std::string HexOf(const std::string& message) {
  Sha256 hash;
  hash.Update(message.data(), message.size());
  return DigestHex(hash.Finish());
}

// Known-answer vectors of FIPS 180-2, and lengths around the padding boundary of one block.
TEST(Sha256, MatchesTheStandardVectors) {
  EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", HexOf(""));
  EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", HexOf("abc"));
  EXPECT_EQ("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
            HexOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"));
  EXPECT_EQ("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0", HexOf(std::string(1000000, 'a')));
  // Padding adds one marker byte and an 8-byte length. With 55 bytes that fills a 64-byte block
  // exactly; with 56 it spills into a second block, and with 64 the second block is padding alone.
  EXPECT_EQ("9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318", HexOf(std::string(55, 'a')));
  EXPECT_EQ("b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a", HexOf(std::string(56, 'a')));
  EXPECT_EQ("ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb", HexOf(std::string(64, 'a')));
}

TEST(Sha256, GivesTheSameDigestWhateverTheUpdatePieces) {
  std::string message;
  for (int i = 0; i < 300; ++i) message += static_cast<char>(i * 7);
  // The pieces lie around the block size of 64, so a block is completed from buffered bytes, from
  // one whole piece, or from a piece that also starts the next block.
  for (std::size_t piece : {1u, 3u, 63u, 64u, 65u, 299u}) {
    Sha256 hash;
    for (std::size_t at = 0; at < message.size(); at += piece)
      hash.Update(message.data() + at, std::min(piece, message.size() - at));
    EXPECT_EQ(HexOf(message), DigestHex(hash.Finish())) << piece;
  }
}

TEST(FileMatchesSha256, AcceptsOnlyTheFullDigestOfTheFile) {
  const std::string path = std::string(testing::TempDir()) + "net_sha256.bin";
  std::ofstream(path, std::ios::binary) << "abc";
  const std::string digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  std::string upper = digest;
  // The cast to unsigned char is needed because toupper is undefined for negative values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(FileMatchesSha256(path, digest));
  EXPECT_TRUE(FileMatchesSha256(path, upper));
  EXPECT_FALSE(FileMatchesSha256(path, "ca" + digest.substr(2)));
  // A correct but shortened digest must fail, so the comparison cannot stop at the end of the
  // shorter text. An empty digest is refused for the same reason and does not mean "no check
  // wanted".
  EXPECT_FALSE(FileMatchesSha256(path, digest.substr(0, 63)));
  EXPECT_FALSE(FileMatchesSha256(path, digest.substr(0, 63) + "g"));
  EXPECT_FALSE(FileMatchesSha256(path, ""));
  EXPECT_FALSE(FileMatchesSha256(path + ".missing", digest));
  std::remove(path.c_str());
}

}  // namespace
