#include "tools/pack/KeyFile.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace kpack {

namespace {

// SEQUENCE { SEQUENCE { id-ecPublicKey, prime256v1 }, BIT STRING (no unused bits) } up to the point.
const unsigned char kP256KeyInfoPrefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48,
                                            0xCE, 0x3D, 0x02, 0x01, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                            0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};
constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPublicKeyLabel[] = "PUBLIC KEY";
constexpr std::size_t kPemLineLength = 64;

std::string Base64Encode(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    unsigned value = 0;
    for (std::size_t k = 0; k < 3; ++k)
      value = value << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    for (std::size_t k = 0; k < 4; ++k) text += k <= n ? kBase64Digits[(value >> (18 - 6 * k)) & 63] : '=';
  }
  return text;
}

// Blanks and line ends are skipped; "=" only at the end.
std::optional<std::string> Base64Decode(const std::string& text) {
  std::string bytes;
  unsigned value = 0;
  int bits = 0;
  std::size_t padding = 0;
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const char* digit = std::char_traits<char>::find(kBase64Digits, 64, c);
    if (!digit || padding > 0) return std::nullopt;
    value = value << 6 | static_cast<unsigned>(digit - kBase64Digits);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  if (padding > 2) return std::nullopt;
  return bytes;
}

// The base64 text between "-----BEGIN <label>-----" and "-----END <label>-----"; label receives
// the first label found.
bool PemBody(const std::string& pem, std::string& label, std::string& body) {
  const std::string begin = "-----BEGIN ";
  const std::size_t start = pem.find(begin);
  if (start == std::string::npos) return false;
  const std::size_t labelEnd = pem.find("-----", start + begin.size());
  if (labelEnd == std::string::npos) return false;
  label = pem.substr(start + begin.size(), labelEnd - start - begin.size());
  const std::size_t bodyStart = labelEnd + 5;
  const std::size_t end = pem.find("-----END " + label + "-----", bodyStart);
  if (end == std::string::npos) return false;
  body = pem.substr(bodyStart, end - bodyStart);
  return true;
}

}  // namespace

std::optional<std::string> PublicKeyFromPem(const std::string& pem, std::string& error) {
  std::string label, body;
  if (!PemBody(pem, label, body)) {
    error = "is not a PEM file";
    return std::nullopt;
  }
  if (label.find("PRIVATE KEY") != std::string::npos) {
    error = "is a private key; give the public key (kpack keygen prints it)";
    return std::nullopt;
  }
  if (label != kPublicKeyLabel) {
    error = "holds a \"" + label + "\", not a \"PUBLIC KEY\"";
    return std::nullopt;
  }
  const std::optional<std::string> der = Base64Decode(body);
  const std::string prefix(reinterpret_cast<const char*>(kP256KeyInfoPrefix), sizeof kP256KeyInfoPrefix);
  if (!der || der->size() != prefix.size() + kP256PointSize || der->compare(0, prefix.size(), prefix) != 0 ||
      static_cast<unsigned char>((*der)[prefix.size()]) != kUncompressedPointTag) {
    error = "is not an uncompressed ECDSA P-256 public key";
    return std::nullopt;
  }
  P256Point point;
  for (std::size_t i = 0; i < point.size(); ++i) point[i] = static_cast<std::uint8_t>((*der)[prefix.size() + i]);
  return PublicKeyText(point);
}

std::optional<std::string> LoadPublicKeyFile(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "\"" + path + "\" cannot be read";
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::optional<std::string> key = PublicKeyFromPem(text.str(), error);
  if (!key) error = "\"" + path + "\" " + error;
  return key;
}

std::string SubjectPublicKeyInfo(const P256Point& point) {
  return std::string(reinterpret_cast<const char*>(kP256KeyInfoPrefix), sizeof kP256KeyInfoPrefix) +
         std::string(reinterpret_cast<const char*>(point.data()), point.size());
}

std::string PublicKeyPem(const P256Point& point) {
  const std::string text = Base64Encode(SubjectPublicKeyInfo(point));
  std::string pem = "-----BEGIN PUBLIC KEY-----\n";
  for (std::size_t i = 0; i < text.size(); i += kPemLineLength) pem += text.substr(i, kPemLineLength) + "\n";
  return pem + "-----END PUBLIC KEY-----\n";
}

}  // namespace kpack
