// The signature formats on any bytes. Strict DER has one encoding per value, so whatever the
// parser takes must encode back to the very same bytes; a key it reads must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "stub/net/SignatureRules.h"
#include "tools/pack/KeyFile.h"

namespace {

// The minimal DER INTEGER of a 32-byte big-endian unsigned value.
std::string DerInteger(const std::uint8_t* value) {
  std::size_t skip = 0;
  while (skip + 1 < kP256CoordinateSize && value[skip] == 0) ++skip;
  std::string body(reinterpret_cast<const char*>(value) + skip, kP256CoordinateSize - skip);
  if (static_cast<std::uint8_t>(body[0]) & 0x80) body.insert(body.begin(), '\0');
  return std::string{'\x02', static_cast<char>(body.size())} + body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string why;
  if (const std::optional<RawSignature> raw = RawSignatureFromDer(bytes, why)) {
    const std::string body = DerInteger(raw->data()) + DerInteger(raw->data() + kP256CoordinateSize);
    if (std::string{'\x30', static_cast<char>(body.size())} + body != bytes) std::abort();
  } else if (why.empty()) {
    std::abort();
  }
  if (const std::optional<P256Point> point = ParsePublicKeyText(bytes)) {
    if (*ParsePublicKeyText(PublicKeyText(*point)) != *point) std::abort();
    if (EccPublicKeyBlob(*point).size() != kEccKeyBlobHeaderSize + 2 * kP256CoordinateSize) std::abort();
  }
  std::string error;
  if (const std::optional<std::string> key = kpack::PublicKeyFromPem(bytes, error)) {
    const std::optional<P256Point> point = ParsePublicKeyText(*key);
    if (!point) std::abort();
    const std::optional<std::string> again = kpack::PublicKeyFromPem(kpack::PublicKeyPem(*point), error);
    if (!again || *again != *key) std::abort();
  }
  return 0;
}
