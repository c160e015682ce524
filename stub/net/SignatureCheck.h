#pragma once
// Verifies detached signatures (SignatureRules.h) through Windows CNG: bcrypt.dll is loaded from
// the system folder and bound by name, never imported. The key is always the running package's
// (TGFileInfo::PublicKey()), never one that came with the fetched file.
//
// Every function is false (or names a refusal) when anything is missing or wrong, and why says
// what: the key, the signature file, CNG itself, or "the signature does not match"
// (STATUS_INVALID_SIGNATURE).
#include <string>

#include "stub/net/Sha256.h"
#include "stub/package/ByteSource.h"

// The signature (DER) of a SHA-256 digest by the key (the package's stored key text).
bool VerifyDigestSignature(const Sha256::Digest& digest, const std::string& derSignature,
                           const std::string& publicKey, std::string& why);

// The signature (DER) of bytes held in memory, such as a downloaded text.
bool VerifySignatureOfBytes(const std::string& bytes, const std::string& derSignature, const std::string& publicKey,
                            std::string& why);

// The signature file at signaturePath of the file at filePath.
bool VerifyDetachedSignature(const std::string& filePath, const std::string& signaturePath,
                             const std::string& publicKey, std::string& why);

// The web-download run's check of the real package (fileName, taken from source, now at
// packagePath and opened as package): empty when the running package carries no key or the
// signature holds over the opening's bytes; otherwise the text for the error box, after a debug
// channel line that names the file and the reason. A downloaded signature is deleted again.
std::string WebPackageSignatureRefusal(const std::string& publicKey, const std::string& source,
                                       const std::string& fileName, const std::string& packagePath,
                                       const ByteSource& package, bool downloaded);
