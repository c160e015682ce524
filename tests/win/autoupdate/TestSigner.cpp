/*
 * Makes detached ECDSA P-256 signatures over SHA-256 and stores them in DER form. The constructor
 * cuts the private number and the public point out of a key file of one fixed layout and imports
 * them into CNG. If any step fails, key_ stays null, SignatureOf then returns an empty string and
 * SignFile writes nothing. Signing goes from the file's bytes to a digest, to the raw pair of
 * numbers CNG returns, and to the DER sequence built from them.
 */
#include "tests/win/autoupdate/TestSigner.h"

#include <cstdint>
#include <vector>

#include "stub/net/Sha256.h"
#include "tests/win/launcher_e2e/HandPackage.h"

namespace agenttest {

namespace {

// SEC1 ECPrivateKey of P-256: SEQUENCE { INTEGER 1, OCTET STRING d (32), [0] curve, [1] BIT STRING
// 04 X Y }: d at offset 7, the point in the last 65 bytes.
constexpr std::size_t kSec1Size = 121;
constexpr std::size_t kScalarOffset = 7;
constexpr std::size_t kCoordinate = 32;

// A positive DER INTEGER of a big-endian number.
std::string DerInteger(const unsigned char* number, std::size_t size) {
  // Leading zeros are dropped because DER wants the shortest form, but the last byte is kept so
  // that zero still has one byte.
  std::size_t first = 0;
  while (first + 1 < size && number[first] == 0) ++first;
  std::string value(reinterpret_cast<const char*>(number + first), size - first);
  // A set top bit would make the number negative, so a zero byte goes in front: 80 becomes 02 02
  // 00 80.
  if (static_cast<unsigned char>(value[0]) & 0x80) value.insert(value.begin(), '\0');
  return std::string("\x02", 1) + static_cast<char>(value.size()) + value;
}

}  // namespace

TestSigner::TestSigner(const std::string& sec1DerPath) {
  const std::string der = handpack::ReadFile(sec1DerPath);
  // The size and the two markers are checked before the fixed offsets are used: 04 20 announces
  // the 32 bytes of d at offset 7, and 04 at offset 56 starts the uncompressed point.
  if (der.size() != kSec1Size || der.compare(5, 2, std::string("\x04\x20", 2)) != 0 ||
      der.compare(kSec1Size - 2 * kCoordinate - 1, 1, "\x04") != 0)
    return;
  BCRYPT_ECCKEY_BLOB header = {BCRYPT_ECDSA_PRIVATE_P256_MAGIC, kCoordinate};
  std::string blob(reinterpret_cast<const char*>(&header), sizeof(header));
  // CNG expects X, Y and d directly after the header, while the file has d first.
  blob += der.substr(kSec1Size - 2 * kCoordinate, 2 * kCoordinate);  // X, Y
  blob += der.substr(kScalarOffset, kCoordinate);                     // d
  if (::BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0) != 0) {
    algorithm_ = nullptr;
    return;
  }
  if (::BCryptImportKeyPair(algorithm_, nullptr, BCRYPT_ECCPRIVATE_BLOB, &key_,
                            reinterpret_cast<PUCHAR>(&blob[0]), static_cast<ULONG>(blob.size()), 0) != 0)
    key_ = nullptr;
}

TestSigner::~TestSigner() {
  // The key goes before the provider it was created from.
  if (key_) ::BCryptDestroyKey(key_);
  if (algorithm_) ::BCryptCloseAlgorithmProvider(algorithm_, 0);
}

std::string TestSigner::SignatureOf(const std::string& bytes) const {
  if (!key_) return std::string();
  Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  Sha256::Digest digest = hash.Finish();
  unsigned char raw[2 * kCoordinate] = {};
  ULONG size = 0;
  if (::BCryptSignHash(key_, nullptr, digest.data(), static_cast<ULONG>(digest.size()), raw, sizeof(raw), &size, 0) !=
          0 ||
      size != sizeof(raw))
    return std::string();
  const std::string body = DerInteger(raw, kCoordinate) + DerInteger(raw + kCoordinate, kCoordinate);
  // One length byte is enough: each integer takes at most 2 + 33 bytes, so the body is at most 70,
  // below the 128 where DER needs a longer form.
  return std::string("\x30", 1) + static_cast<char>(body.size()) + body;
}

bool TestSigner::SignFile(const std::string& path) const {
  const std::string signature = SignatureOf(handpack::ReadFile(path));
  if (signature.empty()) return false;
  handpack::WriteFile(path + ".sig", signature);
  return true;
}

}  // namespace agenttest
