/*
 * Turns the text and DER forms of a P-256 key and signature into fixed-width big-endian arrays. A
 * stored key goes from hex text to a point and on to a CNG key blob; a signature goes from a
 * size-capped file to DER bytes and then to r || s. Parsing stops at the first deviation with
 * false or an empty optional, and the signature functions also leave a reason in why. Only the
 * form is judged here, not whether a point lies on the curve or a signature matches.
 */
#include "stub/net/SignatureRules.h"
#include "stub/util/ReadOnlyFile.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kDerSequence = 0x30;
constexpr std::uint8_t kDerInteger = 0x02;
constexpr std::uint8_t kDerLongLength = 0x80;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one DER INTEGER at pos into a 32-byte big-endian field.
bool ReadCoordinate(const std::string& der, std::size_t& pos, std::uint8_t* field, const char* name,
                    std::string& why) {
  const auto byte = [&der](std::size_t at) { return static_cast<std::uint8_t>(der[at]); };
  // pos never passes der.size(), so the subtraction cannot wrap. Two bytes are needed, the tag and
  // the length.
  if (der.size() - pos < 2 || byte(pos) != kDerInteger) {
    why = std::string(name) + " is not an INTEGER";
    return false;
  }
  const std::size_t length = byte(pos + 1);
  pos += 2;
  // A zero length would leave no first byte for the sign test below, and the last condition keeps
  // value + length inside der.
  if (length == 0 || (length & kDerLongLength) || length > der.size() - pos) {
    why = std::string(name) + " has a bad length";
    return false;
  }
  const std::uint8_t* value = reinterpret_cast<const std::uint8_t*>(der.data()) + pos;
  pos += length;
  // DER integers are signed, so a positive value whose top bit is set must carry a 00 in front.
  if (value[0] & 0x80) {
    why = std::string(name) + " is negative";
    return false;
  }
  // A leading 00 is taken only where the next byte needs it: 00 80 passes, 00 7F is refused.
  if (length > 1 && value[0] == 0 && !(value[1] & 0x80)) {
    why = std::string(name) + " is not minimally encoded";
    return false;
  }
  const std::size_t skip = value[0] == 0 ? 1 : 0;
  const std::size_t size = length - skip;
  if (size > kP256CoordinateSize) {
    why = std::string(name) + " is longer than 32 bytes";
    return false;
  }
  std::fill(field, field + kP256CoordinateSize, 0);
  // Right-aligned, because r and s have a fixed width in the raw form: a 31-byte value starts at
  // field + 1, behind one zero byte.
  std::copy(value + skip, value + length, field + kP256CoordinateSize - size);
  // The encoding 02 01 00 ends here: its only byte is skipped as a sign byte and the field stays
  // zero.
  if (std::all_of(field, field + kP256CoordinateSize, [](std::uint8_t b) { return b == 0; })) {
    why = std::string(name) + " is zero";
    return false;
  }
  return true;
}

}  // namespace

std::optional<P256Point> ParsePublicKeyText(const std::string& text) {
  // The exact length keeps both digit reads below in range for all 65 bytes.
  if (text.size() != kPublicKeyTextSize) return std::nullopt;
  P256Point point;
  for (std::size_t i = 0; i < point.size(); ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    point[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  if (point[0] != kUncompressedPointTag) return std::nullopt;
  return point;
}

std::string PublicKeyText(const P256Point& point) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : point) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

std::optional<RawSignature> RawSignatureFromDer(const std::string& der, std::string& why) {
  why.clear();
  if (der.size() < 2 || static_cast<std::uint8_t>(der[0]) != kDerSequence) {
    why = "not a DER SEQUENCE";
    return std::nullopt;
  }
  const std::size_t length = static_cast<std::uint8_t>(der[1]);
  // Both integers fit in 70 bytes, so a signature over P-256 never needs a long length.
  if (length & kDerLongLength) {
    why = "the SEQUENCE has a long-form length";
    return std::nullopt;
  }
  // The length counts the body without its two header bytes, so a body of 70 needs a der of
  // exactly 72.
  if (length != der.size() - 2) {
    why = length > der.size() - 2 ? "the signature is cut short" : "bytes follow the SEQUENCE";
    return std::nullopt;
  }
  RawSignature raw;
  std::size_t pos = 2;
  if (!ReadCoordinate(der, pos, raw.data(), "r", why) ||
      !ReadCoordinate(der, pos, raw.data() + kP256CoordinateSize, "s", why))
    return std::nullopt;
  if (pos != der.size()) {
    why = "bytes follow s inside the SEQUENCE";
    return std::nullopt;
  }
  return raw;
}

std::string EccPublicKeyBlob(const P256Point& point) {
  std::string blob(kEccKeyBlobHeaderSize, '\0');
  // Both header fields are little-endian: the magic 0x31534345 is stored as 45 43 53 31, which
  // reads "ECS1".
  for (int i = 0; i < 4; ++i) {
    blob[static_cast<std::size_t>(i)] = static_cast<char>(kEcdsaPublicP256Magic >> (8 * i));
    blob[static_cast<std::size_t>(4 + i)] = static_cast<char>(kP256CoordinateSize >> (8 * i));
  }
  // The + 1 skips the 04 tag, which the blob does not carry.
  blob.append(reinterpret_cast<const char*>(point.data()) + 1, 2 * kP256CoordinateSize);
  return blob;
}

std::string SignatureFileName(const std::string& fileName) { return fileName + kSignatureSuffix; }

bool ReadSignatureFile(const std::string& path, std::string& der, std::string& why) {
  ReadOnlyFile file(path);
  if (!file.IsOpen()) {
    why = "cannot read " + path;
    return false;
  }
  // One byte more than the limit is asked for, so that an oversized file differs from one of
  // exactly 256 bytes.
  der = file.ReadPrefix(kMaxSignatureFileSize + 1);
  if (der.size() > kMaxSignatureFileSize) {
    why = path + " is larger than a signature";
    return false;
  }
  if (der.empty()) {
    why = path + " is empty";
    return false;
  }
  return true;
}
