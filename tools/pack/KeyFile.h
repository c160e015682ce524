// Public key files of kpack: the standard PEM form ("-----BEGIN PUBLIC KEY-----", the
// SubjectPublicKeyInfo of a P-256 key with its point uncompressed), which `kpack keygen` prints
// and `openssl pkey -pubout` writes. Packages store the key as its point in hexadecimal
// (stub/net/SignatureRules.h). Portable: the Windows kpack.exe reads keys too.
#pragma once

#include <optional>
#include <string>

#include "stub/net/SignatureRules.h"

namespace kpack {

// The key text (130 hex digits) of a PEM public key; nothing with error set for anything else.
// A private key is refused: it has no place in a build's inputs.
std::optional<std::string> PublicKeyFromPem(const std::string& pem, std::string& error);
std::optional<std::string> LoadPublicKeyFile(const std::string& path, std::string& error);

// The DER SubjectPublicKeyInfo of a point, and its PEM form.
std::string SubjectPublicKeyInfo(const P256Point& point);
std::string PublicKeyPem(const P256Point& point);

}  // namespace kpack
