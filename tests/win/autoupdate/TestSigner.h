#pragma once
// Signs files as a product team would (the detached ".sig" beside them, the DER form of
// "openssl dgst -sha256 -sign"), with a P-256 private key in SEC1 DER form, through CNG. Only the
// tests sign: the stub verifies and never holds a private key.
#include <windows.h>
#include <bcrypt.h>

#include <string>

namespace agenttest {

class TestSigner {
 public:
  explicit TestSigner(const std::string& sec1DerPath);
  ~TestSigner();
  TestSigner(const TestSigner&) = delete;
  TestSigner& operator=(const TestSigner&) = delete;
  bool ok() const { return key_ != nullptr; }

  // The DER signature of bytes; empty when signing failed.
  std::string SignatureOf(const std::string& bytes) const;
  // Writes path + ".sig" for the file at path.
  bool SignFile(const std::string& path) const;

 private:
  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_KEY_HANDLE key_ = nullptr;
};

}  // namespace agenttest
