// Keys and signatures through OpenSSL's libcrypto (the Linux kpack).
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "stub/net/SignatureRules.h"
#include "tools/pack/KeyFile.h"
#include "tools/pack/Signing.h"

namespace kpack {

namespace {

// Makes P-256 keys, signs files and checks signatures with libcrypto's EVP calls. To sign,
// SignFile reads a PEM key, checks its curve, streams the file through a SHA-256 signing context,
// verifies the result and then stores it under its final name. To check, CheckSignature turns the
// stored hex point into a key, tests the form of the DER signature and ends in the same
// VerifyWithKey. The libcrypto objects sit in unique_ptr aliases, so an early return frees them.
// Failures come back as text; libcrypto's error queue is shared by the calls of a thread, so it is
// emptied on failure.
constexpr char kCurveName[] = "prime256v1";  // P-256 by OpenSSL's name

// These deleters hold no state; unique_ptr calls them only for a non-null pointer, so a failed
// libcrypto allocation needs no special case.
struct FreeKey {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct FreeDigestContext {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct FreeKeyContext {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct FreeBio {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, FreeKey>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, FreeDigestContext>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, FreeKeyContext>;
using Bio = std::unique_ptr<BIO, FreeBio>;

// The first queued libcrypto error as text (the queue is emptied).
std::string CryptoError() {
  // ERR_get_error takes the oldest entry, usually the nearest to the cause. Clearing the rest
  // keeps a later failure from reporting an error left over from this one.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "libcrypto failed";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// The pointer from BIO_get_mem_data belongs to the BIO, so the bytes are copied out before the BIO
// is freed.
std::string MemoryText(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

// The key type is tested first, so an RSA key stops there. An EC key on another curve fails the
// name comparison: a P-384 key reports "secp384r1", not "prime256v1".
bool IsP256(EVP_PKEY* key) {
  char group[64] = {};
  std::size_t length = 0;
  return EVP_PKEY_is_a(key, "EC") && EVP_PKEY_get_group_name(key, group, sizeof group, &length) &&
         std::string(group, length) == kCurveName;
}

// Feeds the file's bytes to update in pieces; false when it cannot be read to its end.
bool ForEachPiece(const std::string& path, const std::function<bool(const char*, std::size_t)>& update) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Pieces are 65536 bytes, so file size does not affect memory use. A file of 150000 bytes
  // arrives as 65536, 65536 and 18928; the last read sets the fail bit, yet gcount() still reports
  // its bytes, which is why they are passed on before the loop tests the stream again.
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got > 0 && !update(buffer.data(), got)) return false;
  }
  // The loop also ends on a read error; only the end-of-file bit shows that everything was read.
  // An empty file returns true without a call to update.
  return in.eof();
}

// Three tests in rising strictness: the form of the text, the decoding of the DER built from it,
// and libcrypto's own check of the public key. Null means that why is set.
Key KeyFromText(const std::string& keyText, std::string& why) {
  const std::optional<P256Point> point = ParsePublicKeyText(keyText);
  if (!point) {
    why = "the public key is not 130 hexadecimal digits of an uncompressed point (04...)";
    return nullptr;
  }
  const std::string der = SubjectPublicKeyInfo(*point);
  // d2i_PUBKEY moves the pointer it is given past the bytes it used, so it gets a separate cursor.
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
  Key key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())));
  if (!key) {
    why = "the public key is not a point of the P-256 curve (" + CryptoError() + ")";
    return nullptr;
  }
  KeyContext check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!check || EVP_PKEY_public_check(check.get()) != 1) {
    why = "the public key is not a point of the P-256 curve (" + CryptoError() + ")";
    return nullptr;
  }
  return key;
}

// Creates path for its owner only; false when it exists already or cannot be made.
bool WriteNewPrivateFile(const std::string& path, const std::string& bytes, std::string& error) {
  // O_EXCL makes the existence test and the creation one step, so two runs cannot both create the
  // file. Mode 0600 applies from creation, so the key is at no moment readable by group or others.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    error = "cannot create \"" + path + "\" (" + (errno == EEXIST ? "it exists; kpack never replaces a key" :
                                                                      std::string(std::strerror(errno))) + ")";
    return false;
  }
  const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  // The descriptor is closed even after a failed write, and close may itself report a delayed
  // write error.
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    // O_EXCL proved that this call created the file, so the removal cannot hit an older key. A
    // truncated file left here would also block the next attempt.
    std::remove(path.c_str());
    error = "cannot write \"" + path + "\"";
    return false;
  }
  return true;
}

// The partial file lies in the same folder as the target, so rename stays within one file system
// and replaces the target in one step. Unlike a private key, an existing signature is overwritten.
bool WriteWholeFileAtomically(const std::string& path, const std::string& bytes, std::string& error) {
  const std::string partial = path + ".kpack-partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Buffered bytes may fail only when flushed, so the stream is closed before it is tested. That
    // single test also covers a failed open.
    out.close();
    if (!out) {
      std::remove(partial.c_str());
      error = "cannot write \"" + partial + "\"";
      return false;
    }
  }
  if (std::rename(partial.c_str(), path.c_str()) != 0) {
    std::remove(partial.c_str());
    error = "cannot rename \"" + partial + "\" to \"" + path + "\"";
    return false;
  }
  return true;
}

// The DER signature of the file by the key; empty on failure with error set.
std::string SignatureOf(const std::string& filePath, EVP_PKEY* key, std::string& error) {
  DigestContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1) {
    error = CryptoError();
    return std::string();
  }
  if (!ForEachPiece(filePath, [&](const char* data, std::size_t size) {
        return EVP_DigestSignUpdate(context.get(), data, size) == 1;
      })) {
    error = "cannot read \"" + filePath + "\"";
    return std::string();
  }
  std::size_t size = 0;
  std::string signature;
  // The first call, without a buffer, asks for the largest possible size; the second signs and
  // sets the real one. A P-256 signature in DER takes at most 72 bytes but is often shorter: with
  // 72 and then 70, the second resize drops two bytes that would otherwise end up in the signature
  // file.
  if (EVP_DigestSignFinal(context.get(), nullptr, &size) == 1) {
    signature.resize(size);
    if (EVP_DigestSignFinal(context.get(), reinterpret_cast<unsigned char*>(&signature[0]), &size) == 1) {
      signature.resize(size);
      return signature;
    }
  }
  error = CryptoError();
  return std::string();
}

bool VerifyWithKey(const std::string& filePath, const std::string& der, EVP_PKEY* key, std::string& why) {
  DigestContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1) {
    why = CryptoError();
    return false;
  }
  if (!ForEachPiece(filePath, [&](const char* data, std::size_t size) {
        return EVP_DigestVerifyUpdate(context.get(), data, size) == 1;
      })) {
    why = "cannot read \"" + filePath + "\"";
    return false;
  }
  // Only 1 means a match; 0 is a mismatch and a negative value another error, both reported as no
  // match. The queue is cleared because a refused signature can leave entries behind.
  const int result =
      EVP_DigestVerifyFinal(context.get(), reinterpret_cast<const unsigned char*>(der.data()), der.size());
  ERR_clear_error();
  if (result == 1) return true;
  why = "the signature does not match";
  return false;
}

}  // namespace

bool SigningAvailable() { return true; }

// Both PEM texts are made in memory before the file is created, so a libcrypto failure leaves no
// file. publicKeyPem is set last: a caller gets a public key only once its private half is stored.
bool GenerateKey(const std::string& privateKeyPath, std::string& publicKeyPem, std::string& error) {
  Key key(EVP_EC_gen(kCurveName));
  Bio privatePem(BIO_new(BIO_s_mem()));
  Bio publicPem(BIO_new(BIO_s_mem()));
  if (!key || !privatePem || !publicPem ||
      PEM_write_bio_PrivateKey(privatePem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      PEM_write_bio_PUBKEY(publicPem.get(), key.get()) != 1) {
    error = CryptoError();
    return false;
  }
  if (!WriteNewPrivateFile(privateKeyPath, MemoryText(privatePem.get()), error)) return false;
  publicKeyPem = MemoryText(publicPem.get());
  return true;
}

bool SignFile(const std::string& filePath, const std::string& privateKeyPath, const std::string& signaturePath,
              std::string& error) {
  Bio in(BIO_new_file(privateKeyPath.c_str(), "rb"));
  if (!in) {
    ERR_clear_error();
    error = "cannot read the key \"" + privateKeyPath + "\"";
    return false;
  }
  Key key(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr));  // an encrypted key asks
  if (!key) {
    // The reason is taken from the queue first; the file is then opened again because the PEM
    // reader has already consumed the BIO. An encrypted PKCS#8 key names itself in its first line,
    // which separates a pass phrase problem from a file that is no key.
    const std::string reason = CryptoError();
    std::ifstream text(privateKeyPath);
    const std::string firstLine = [&text] {
      std::string line;
      std::getline(text, line);
      return line;
    }();
    error = firstLine.find("ENCRYPTED") != std::string::npos
                ? "the pass phrase of \"" + privateKeyPath + "\" was not given or is wrong"
                : "\"" + privateKeyPath + "\" is not a PEM private key (" + reason + ")";
    return false;
  }
  // KeyFromText accepts P-256 points only, so a signature by another kind of key could not pass
  // CheckSignature.
  if (!IsP256(key.get())) {
    error = "\"" + privateKeyPath + "\" is not an ECDSA P-256 key";
    return false;
  }
  const std::string signature = SignatureOf(filePath, key.get(), error);
  if (signature.empty()) return false;
  // The signature is checked once with the key's public half before anyone relies on it.
  std::string why;
  if (!VerifyWithKey(filePath, signature, key.get(), why)) {
    error = "the new signature does not verify (" + why + ")";
    return false;
  }
  return WriteWholeFileAtomically(signaturePath, signature, error);
}

bool CheckSignature(const std::string& filePath, const std::string& signaturePath, const std::string& keyText,
                    std::string& why) {
  Key key = KeyFromText(keyText, why);
  if (!key) return false;
  std::string der;
  if (!ReadSignatureFile(signaturePath, der, why)) return false;
  std::string problem;
  // Only the parse result matters here; the DER bytes themselves go to VerifyWithKey. This gives a
  // malformed file its own message instead of a plain mismatch.
  if (!RawSignatureFromDer(der, problem)) {
    why = signaturePath + " is not an ECDSA signature (" + problem + ")";
    return false;
  }
  return VerifyWithKey(filePath, der, key.get(), why);
}

bool KeyTextUsable(const std::string& keyText, std::string& why) { return KeyFromText(keyText, why) != nullptr; }

}  // namespace kpack
