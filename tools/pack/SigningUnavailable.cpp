// kpack without libcrypto (the Windows kpack.exe): keys are read and stored, never made, and
// nothing is signed here. Signatures are checked through CNG, by the stub's own verification.
#include "stub/net/SignatureCheck.h"
#include "stub/net/SignatureRules.h"
#include "tools/pack/Signing.h"

namespace kpack {

namespace {

constexpr char kUnavailable[] =
    "this kpack has no libcrypto: make keys and signatures with the Linux kpack or openssl";

}  // namespace

bool SigningAvailable() { return false; }

bool GenerateKey(const std::string&, std::string&, std::string& error) {
  error = kUnavailable;
  return false;
}

bool SignFile(const std::string&, const std::string&, const std::string&, std::string& error) {
  error = kUnavailable;
  return false;
}

bool CheckSignature(const std::string& filePath, const std::string& signaturePath, const std::string& keyText,
                    std::string& why) {
  return VerifyDetachedSignature(filePath, signaturePath, keyText, why);
}

bool KeyTextUsable(const std::string& keyText, std::string& why) {
  if (ParsePublicKeyText(keyText)) return true;
  why = "the public key is not 130 hexadecimal digits of an uncompressed point (04...)";
  return false;
}

}  // namespace kpack
