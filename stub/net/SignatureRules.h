#pragma once
// Detached signatures of fetched files: ECDSA over the P-256 curve with SHA-256. The signature
// of a file's exact bytes lies beside it as name + ".sig", in the DER form that
// "openssl dgst -sha256 -sign" writes. A package that wants its fetched files signed carries the
// public key as the sixth item of its package-info list: the uncompressed curve point (04, X, Y)
// as 130 hexadecimal digits.
//
// This module holds the formats and builds everywhere; SignatureCheck verifies through CNG.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

constexpr std::size_t kP256CoordinateSize = 32;
constexpr std::size_t kP256PointSize = 1 + 2 * kP256CoordinateSize;  // 04 || X || Y
constexpr std::uint8_t kUncompressedPointTag = 0x04;
constexpr std::size_t kPublicKeyTextSize = 2 * kP256PointSize;
// A DER signature over P-256 is at most 72 bytes: anything much larger is no signature.
constexpr std::size_t kMaxSignatureFileSize = 256;
constexpr char kSignatureSuffix[] = ".sig";
// CNG's ECC public key blob: a 32-bit magic ("ECS1" for ECDSA P-256), the 32-bit coordinate
// size, then X and Y big-endian.
constexpr std::uint32_t kEcdsaPublicP256Magic = 0x31534345;
constexpr std::size_t kEccKeyBlobHeaderSize = 8;

using P256Point = std::array<std::uint8_t, kP256PointSize>;
using RawSignature = std::array<std::uint8_t, 2 * kP256CoordinateSize>;  // r || s, big-endian

// The point of a key as stored in a package (130 hex digits of either case, beginning "04");
// nothing for any other text.
std::optional<P256Point> ParsePublicKeyText(const std::string& text);
// The stored form of a point: 130 lower-case hex digits.
std::string PublicKeyText(const P256Point& point);

// r || s of a DER ECDSA signature (SEQUENCE of two positive INTEGERs, each at most 32 bytes
// once its sign byte is dropped). Only the strict DER form is taken, as OpenSSL takes it: short
// lengths, minimal integers, nothing behind the sequence, neither r nor s zero. On failure why
// says what is wrong.
std::optional<RawSignature> RawSignatureFromDer(const std::string& der, std::string& why);

// The CNG public key blob of a point (header, X, Y): what BCryptImportKeyPair takes.
std::string EccPublicKeyBlob(const P256Point& point);

// "Full.exe" -> "Full.exe.sig".
std::string SignatureFileName(const std::string& fileName);

// Reads a signature file of at most kMaxSignatureFileSize bytes; false with why otherwise.
bool ReadSignatureFile(const std::string& path, std::string& der, std::string& why);
