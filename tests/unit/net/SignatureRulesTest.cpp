/*
 * These tests cover the formats around an ECDSA P-256 signature: turning the DER form into 64 raw
 * bytes, reading and writing the public key as hex text, building the key blob for Windows CNG,
 * and loading a signature file. The small builders at the top assemble DER by hand, without
 * correcting anything, so the tests can also produce malformed input. A refusal is reported by an
 * empty or false result plus a reason text.
 */
#include "stub/net/SignatureRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The values are int so that bytes from 0x80 up can be listed without a narrowing error where char
// is signed.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// count bytes first, first + 1, ...
std::string Counting(int first, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += static_cast<char>(first + static_cast<int>(i));
  return out;
}

// The length is a single byte, which is valid DER up to 127; the longest body built here is 71
// bytes. The value is written as given, so a caller has to add the 00 sign byte itself.
std::string Integer(const std::string& value) { return Bytes({0x02, static_cast<int>(value.size())}) + value; }
std::string Sequence(const std::string& body) { return Bytes({0x30, static_cast<int>(body.size())}) + body; }

// r = 01 02 .. 20 (high bit clear), s = 80 81 .. 9F (high bit set: DER puts a 00 before it).
const std::string kR = Counting(0x01, 32);
const std::string kS = Counting(0x80, 32);

std::string Raw(const std::optional<RawSignature>& raw) {
  // A refused signature becomes "(none)", so a failing test prints a readable difference instead
  // of dereferencing an empty optional.
  return raw ? std::string(reinterpret_cast<const char*>(raw->data()), raw->size()) : std::string("(none)");
}

TEST(RawSignatureFromDer, TakesTheStrictDerFormAndPadsShortIntegers) {
  struct Case {
    const char* name;
    std::string der, raw;
  };
  // Each integer loses its sign byte and is padded on the left to 32 bytes: 05 becomes 31 zero
  // bytes and 05, and 00 80 01 becomes 30 zero bytes and 80 01.
  const Case cases[] = {
      {"full-length r, s with its sign byte", Sequence(Integer(kR) + Integer(Bytes({0}) + kS)), kR + kS},
      {"short r", Sequence(Integer(Bytes({0x05})) + Integer(Bytes({0}) + kS)), std::string(31, '\0') + "\x05" + kS},
      {"r with a sign byte and a short s", Sequence(Integer(Bytes({0x00, 0x80, 0x01})) + Integer(Bytes({0x7F}))),
       std::string(30, '\0') + "\x80\x01" + std::string(31, '\0') + "\x7F"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(c.raw, Raw(RawSignatureFromDer(c.der, why))) << c.name;
    EXPECT_EQ("", why) << c.name;
  }
}

TEST(RawSignatureFromDer, RefusesEverythingElseWithAReason) {
  // The body is 34 + 35 = 69 bytes, or 0x45. The long-form case below states that same length as
  // 81 45, so the encoding alone is what gets it refused.
  const std::string good = Sequence(Integer(kR) + Integer(Bytes({0}) + kS));
  struct Case {
    const char* name;
    std::string der, why;
  };
  // Most of these start from valid parts and break one rule, so the reason shows which check
  // fired. Zero needs a check of its own: a single 00 is a correctly encoded INTEGER but no valid
  // signature value. The 32-byte limit applies after the sign byte is removed, so 00 80 followed
  // by kS still has 33 bytes and is too long.
  const std::vector<Case> cases = {
      {"empty", "", "not a DER SEQUENCE"},
      {"a SET", Bytes({0x31}) + good.substr(1), "not a DER SEQUENCE"},
      {"long-form length", Bytes({0x30, 0x81, 0x45}) + good.substr(2), "long-form length"},
      {"cut short", good.substr(0, good.size() - 1), "cut short"},
      {"a byte behind", good + std::string(1, '\0'), "bytes follow the SEQUENCE"},
      {"r missing its tag", Sequence(Bytes({0x04, 0x01, 0x05}) + Integer(kR)), "r is not an INTEGER"},
      {"r of length 0", Sequence(Bytes({0x02, 0x00}) + Integer(kR)), "r has a bad length"},
      {"r longer than the sequence", Sequence(Bytes({0x02, 0x05, 0x01})), "r has a bad length"},
      {"r negative", Sequence(Integer(Bytes({0x80})) + Integer(kR)), "r is negative"},
      {"r padded needlessly", Sequence(Integer(Bytes({0x00, 0x7F})) + Integer(kR)), "r is not minimally encoded"},
      {"r of 33 bytes", Sequence(Integer(Bytes({0x01}) + kR) + Integer(kR)), "r is longer than 32 bytes"},
      {"r of 33 bytes after its sign byte", Sequence(Integer(Bytes({0x00}) + Bytes({0x80}) + kS) + Integer(kR)),
       "r is longer than 32 bytes"},
      {"r zero", Sequence(Integer(Bytes({0x00})) + Integer(kR)), "r is zero"},
      {"s missing", Sequence(Integer(kR)), "s is not an INTEGER"},
      {"s zero", Sequence(Integer(kR) + Integer(Bytes({0x00}))), "s is zero"},
      {"a third integer", Sequence(Integer(kR) + Integer(kR) + Integer(Bytes({0x01}))), "bytes follow s"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(RawSignatureFromDer(c.der, why)) << c.name;
    // The expected text may be just a part of the reason, which leaves room for more detail around
    // it.
    EXPECT_NE(std::string::npos, why.find(c.why)) << c.name << ": " << why;
  }
}

TEST(PublicKeyText, ParsesTheStoredPointAndRefusesOtherTexts) {
  const std::string x = Counting(0x10, 32), y = Counting(0x40, 32);
  P256Point point;
  // 04 marks an uncompressed point: this byte, then X at 1 to 32 and Y at 33 to 64, which gives 65
  // bytes or 130 hex digits.
  point[0] = 0x04;
  std::copy(x.begin(), x.end(), point.begin() + 1);
  std::copy(y.begin(), y.end(), point.begin() + 33);
  const std::string text = PublicKeyText(point);
  EXPECT_EQ("04101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f"
            "404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f",
            text);
  ASSERT_TRUE(ParsePublicKeyText(text));
  EXPECT_EQ(point, *ParsePublicKeyText(text));
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(point, *ParsePublicKeyText(upper));

  // The refused texts are too short, too long, have another leading byte or contain a character
  // that is no hex digit. The last one is X behind 02, the compressed form of a point, which is
  // not accepted either.
  const std::string refused[] = {"", text.substr(0, 128), text + "00", "03" + text.substr(2),
                                 text.substr(0, 129) + "g", "02" + text.substr(2, 64)};
  for (const std::string& bad : refused) EXPECT_FALSE(ParsePublicKeyText(bad)) << bad;
}

// CNG's blob: "ECS1" as a little-endian 32-bit magic, the coordinate size 32, X, Y.
TEST(EccPublicKeyBlob, IsTheMagicTheSizeAndBothCoordinates) {
  P256Point point;
  point[0] = 0x04;
  // Numbering the bytes 1 to 64 makes a swapped or shifted coordinate visible in the blob.
  for (std::size_t i = 1; i < point.size(); ++i) point[i] = static_cast<std::uint8_t>(i);
  const std::string blob = EccPublicKeyBlob(point);
  // 4 bytes of magic, 4 of size and 2 * 32 of coordinates make 72; the leading 04 is not part of
  // the blob.
  ASSERT_EQ(72u, blob.size());
  EXPECT_EQ(Bytes({0x45, 0x43, 0x53, 0x31, 0x20, 0x00, 0x00, 0x00}), blob.substr(0, 8));
  EXPECT_EQ(Counting(1, 64), blob.substr(8));
}

TEST(ReadSignatureFile, TakesSmallFilesOnly) {
  const std::string path = testing::TempDir() + "signature_rules_test.sig";
  struct Case {
    std::size_t size;
    bool taken;
  };
  // 72 bytes is the longest DER form of a P-256 signature: 2 + 2 * (2 + 33). The limit itself is
  // still accepted, one byte more is not, and an empty file counts as no signature.
  for (const Case& c : {Case{72, true}, Case{kMaxSignatureFileSize, true}, Case{kMaxSignatureFileSize + 1, false},
                        Case{0, false}}) {
    // Opening the stream truncates the file, so each round leaves exactly c.size bytes.
    std::ofstream(path, std::ios::binary) << std::string(c.size, '\x30');
    std::string der, why;
    EXPECT_EQ(c.taken, ReadSignatureFile(path, der, why)) << c.size << ": " << why;
    if (c.taken) {
      EXPECT_EQ(c.size, der.size());
    }
  }
  std::remove(path.c_str());
  std::string der, why;
  EXPECT_FALSE(ReadSignatureFile(path, der, why));
  EXPECT_NE(std::string::npos, why.find("cannot read")) << why;
  EXPECT_EQ("Full.exe.sig", SignatureFileName("Full.exe"));
}

}  // namespace
