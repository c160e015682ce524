// Keys and signatures of kpack: ECDSA over P-256 with SHA-256, the signature of a file's exact
// bytes in DER beside it as FILE.sig (what `openssl dgst -sha256 -sign KEY -out FILE.sig FILE`
// writes). The Linux kpack does this through OpenSSL's libcrypto; the Windows kpack.exe has no
// libcrypto to link and makes no keys or signatures (SigningAvailable() is false there).
#pragma once

#include <string>

namespace kpack {

bool SigningAvailable();

// Writes a new private key (PEM, PKCS#8) to privateKeyPath, readable by its owner only; an
// existing file is never replaced. publicKeyPem receives the public key (PEM).
bool GenerateKey(const std::string& privateKeyPath, std::string& publicKeyPem, std::string& error);

// Signs the file's bytes with the PEM private key and writes the signature to signaturePath
// (complete or not at all). The key must be a P-256 key.
bool SignFile(const std::string& filePath, const std::string& privateKeyPath, const std::string& signaturePath,
              std::string& error);

// Checks the signature file against the file with a key as a package stores it (hex point).
bool CheckSignature(const std::string& filePath, const std::string& signaturePath, const std::string& keyText,
                    std::string& why);

// Whether the key text names a point of the curve. Without libcrypto only its form is checked.
bool KeyTextUsable(const std::string& keyText, std::string& why);

}  // namespace kpack
