/*
 * Checks ECDSA P-256 signatures over SHA-256 digests with Windows CNG and turns a failed check of
 * a web package into a refusal text. The key text and the DER signature are parsed first and then
 * go with the digest to VerifyRaw, where the CNG verification runs. The digest comes from bytes in
 * memory, from a file named by path, or from an already opened package whose signature is found or
 * fetched through WebSignatureFetcher. A step that fails leaves its reason in why, and callers put
 * the signature's path in front of it.
 */
#include "stub/net/SignatureCheck.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>

#include "stub/net/CommUtils.h"
#include "stub/net/InetHTTP.h"
#include "stub/net/SignatureRules.h"
#include "stub/net/SignedDownload.h"
#include "stub/util/KDebug.h"
#include "stub/util/SafeDll.h"

namespace {

// Ties the project's own blob constants to the Windows definitions: a mismatch stops the build
// instead of showing up as a failed key import at run time.
static_assert(kEcdsaPublicP256Magic == BCRYPT_ECDSA_PUBLIC_P256_MAGIC, "the key blob's magic");
static_assert(kEccKeyBlobHeaderSize == sizeof(BCRYPT_ECCKEY_BLOB), "the key blob's header");

constexpr char kCng[] = "bcrypt.dll";
constexpr NTSTATUS kStatusSuccess = 0;
// Kept apart from other failures so that VerifyRaw can tell a signature that does not match from a
// check that could not be carried out.
constexpr NTSTATUS kStatusInvalidSignature = static_cast<NTSTATUS>(0xC000A000);

// The CNG entry points, bound by name from the system folder's bcrypt.dll.
struct Cng {
  // decltype borrows only the prototype from bcrypt.h, so naming the function here creates no
  // link-time import of bcrypt.dll.
  decltype(&::BCryptOpenAlgorithmProvider) openAlgorithm =
      BindSystemProc<decltype(&::BCryptOpenAlgorithmProvider)>(kCng, "BCryptOpenAlgorithmProvider");
  decltype(&::BCryptCloseAlgorithmProvider) closeAlgorithm =
      BindSystemProc<decltype(&::BCryptCloseAlgorithmProvider)>(kCng, "BCryptCloseAlgorithmProvider");
  decltype(&::BCryptImportKeyPair) importKey =
      BindSystemProc<decltype(&::BCryptImportKeyPair)>(kCng, "BCryptImportKeyPair");
  decltype(&::BCryptDestroyKey) destroyKey = BindSystemProc<decltype(&::BCryptDestroyKey)>(kCng, "BCryptDestroyKey");
  decltype(&::BCryptVerifySignature) verify =
      BindSystemProc<decltype(&::BCryptVerifySignature)>(kCng, "BCryptVerifySignature");

  // Must hold before any pointer is called; the handle wrappers below call closeAlgorithm and
  // destroyKey without a test of their own.
  bool Complete() const { return openAlgorithm && closeAlgorithm && importKey && destroyKey && verify; }
};

const Cng& CngFunctions() {
  // Bound on the first call and then shared; the language runs this initialisation once even when
  // threads arrive together.
  static const Cng cng;
  return cng;
}

// Eight hexadecimal digits, zero-padded: the invalid-signature status reads "0xC000A000", ten
// characters and a terminator, which fits the buffer.
std::string StatusText(NTSTATUS status) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(status));
  return text;
}

// The algorithm provider and the imported key, each closed by its own bound function.
class AlgorithmProvider {
 public:
  explicit AlgorithmProvider(const Cng& cng) : cng_(cng) {}
  ~AlgorithmProvider() {
    // The handle stays null when opening failed, and then there is nothing to close.
    if (handle_) cng_.closeAlgorithm(handle_, 0);
  }
  // A copy would close the same handle a second time.
  AlgorithmProvider(const AlgorithmProvider&) = delete;
  AlgorithmProvider& operator=(const AlgorithmProvider&) = delete;
  // Meant for one use on an empty wrapper: a second open would overwrite the first handle without
  // closing it.
  BCRYPT_ALG_HANDLE* receive() { return &handle_; }
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  const Cng& cng_;
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// Same ownership rules as AlgorithmProvider. VerifyRaw declares it after the provider, so the key
// is destroyed before the provider closes.
class ImportedKey {
 public:
  explicit ImportedKey(const Cng& cng) : cng_(cng) {}
  ~ImportedKey() {
    if (handle_) cng_.destroyKey(handle_);
  }
  ImportedKey(const ImportedKey&) = delete;
  ImportedKey& operator=(const ImportedKey&) = delete;
  BCRYPT_KEY_HANDLE* receive() { return &handle_; }
  BCRYPT_KEY_HANDLE get() const { return handle_; }

 private:
  const Cng& cng_;
  BCRYPT_KEY_HANDLE handle_ = nullptr;
};

// Returns true only for a success status from the verify call; every other exit sets why. The
// signature is taken by value because CNG's parameter is a non-const pointer.
bool VerifyRaw(const Sha256::Digest& digest, RawSignature signature, const P256Point& point, std::string& why) {
  const Cng& cng = CngFunctions();
  if (!cng.Complete()) {
    why = "Windows CNG (bcrypt.dll) offers no ECDSA verification here";
    return false;
  }
  AlgorithmProvider algorithm(cng);
  NTSTATUS status = cng.openAlgorithm(algorithm.receive(), BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0);
  if (status != kStatusSuccess) {
    why = "BCryptOpenAlgorithmProvider(ECDSA_P256) failed (" + StatusText(status) + ")";
    return false;
  }
  std::string blob = EccPublicKeyBlob(point);
  ImportedKey key(cng);
  status = cng.importKey(algorithm.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, key.receive(),
                         reinterpret_cast<PUCHAR>(&blob[0]), static_cast<ULONG>(blob.size()), 0);
  if (status != kStatusSuccess) {
    why = "the package's public key cannot be imported (" + StatusText(status) + ")";
    return false;
  }
  // A local copy, since the verify call wants a writable pointer and digest is const.
  Sha256::Digest hash = digest;
  // No padding information and no flags: ECDSA has no padding scheme to choose.
  status = cng.verify(key.get(), nullptr, hash.data(), static_cast<ULONG>(hash.size()), signature.data(),
                      static_cast<ULONG>(signature.size()), 0);
  if (status == kStatusInvalidSignature) {
    why = "the signature does not match (STATUS_INVALID_SIGNATURE)";
    return false;
  }
  if (status != kStatusSuccess) {
    why = "BCryptVerifySignature failed (" + StatusText(status) + ")";
    return false;
  }
  return true;
}

// The web stub's fetcher: files, the HTTP client (no window, no progress: a signature is tiny)
// and the verification above.
// Finds and fetches signatures for the web-download run; the signed bytes are those of the
// package's one opening, not whatever the path holds by the time of the check.
class WebSignatureFetcher : public SignatureFetcher {
 public:
  // Stores references only, so the key text and the opened package must outlive the fetcher.
  WebSignatureFetcher(const std::string& publicKey, const ByteSource& package)
      : publicKey_(publicKey), package_(package) {}
  bool FileExists(const std::string& path) override {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    // A directory of that name does not count as a file, and a failed query counts as absent.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  }
  std::string Download(const std::string& url, const std::string& destFile) override {
    std::string content, errorText;
    // The flag is process-wide and read after every chunk, so one left set earlier would end this
    // transfer.
    SetDownloadAbort(false);
    HTTP_DownloadFile_Incremental(nullptr, url, destFile, content, nullptr, errorText);
    // Empty means the transfer reported no error, not that a signature arrived: status codes are
    // not looked at, so a server's error page can land in destFile as well.
    return errorText;
  }
  void RemoveFile(const std::string& path) override { ::DeleteFileA(path.c_str()); }
  // filePath serves only the message; the hashed bytes come from package_. The signature is read
  // first, so an unreadable one ends the check before the package is hashed.
  bool Verify(const std::string& filePath, const std::string& signaturePath, std::string& why) override {
    why.clear();
    std::string der;
    if (!ReadSignatureFile(signaturePath, der, why)) return false;
    Sha256::Digest digest;
    if (!Sha256OfSource(package_, digest)) {
      why = "cannot read " + filePath;
      return false;
    }
    if (VerifyDigestSignature(digest, der, publicKey_, why)) return true;
    why = signaturePath + ": " + why;
    return false;
  }

 private:
  const std::string& publicKey_;
  const ByteSource& package_;
};

}  // namespace

// The key is parsed before the signature, so when both are malformed why names the key. On success
// why stays empty.
bool VerifyDigestSignature(const Sha256::Digest& digest, const std::string& derSignature,
                           const std::string& publicKey, std::string& why) {
  why.clear();
  const std::optional<P256Point> point = ParsePublicKeyText(publicKey);
  if (!point) {
    why = "the package's public key is not a P-256 key";
    return false;
  }
  std::string problem;
  // DER holds two integers of varying length, whereas CNG wants r and s side by side at fixed
  // width, 32 bytes each for P-256.
  const std::optional<RawSignature> raw = RawSignatureFromDer(derSignature, problem);
  if (!raw) {
    why = "not an ECDSA signature: " + problem;
    return false;
  }
  return VerifyRaw(digest, *raw, *point, why);
}

bool VerifySignatureOfBytes(const std::string& bytes, const std::string& derSignature, const std::string& publicKey,
                            std::string& why) {
  Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return VerifyDigestSignature(hash.Finish(), derSignature, publicKey, why);
}

// Differs from WebSignatureFetcher::Verify in hashing the file found at filePath rather than an
// opened source.
bool VerifyDetachedSignature(const std::string& filePath, const std::string& signaturePath,
                             const std::string& publicKey, std::string& why) {
  why.clear();
  std::string der;
  if (!ReadSignatureFile(signaturePath, der, why)) return false;
  Sha256::Digest digest;
  if (!Sha256OfFile(filePath, digest)) {
    why = "cannot read " + filePath;
    return false;
  }
  if (VerifyDigestSignature(digest, der, publicKey, why)) return true;
  // The right side is built as a new string before the assignment, so why can safely stand on both
  // sides.
  why = signaturePath + ": " + why;
  return false;
}

// An empty result means the package is accepted; any other text is the message for the refusal.
std::string WebPackageSignatureRefusal(const std::string& publicKey, const std::string& source,
                                       const std::string& fileName, const std::string& packagePath,
                                       const ByteSource& package, bool downloaded) {
  // Without a public key no signature is demanded: nothing is looked up, fetched or logged.
  if (publicKey.empty()) return std::string();
  WebSignatureFetcher fetcher(publicKey, package);
  const std::string why = SignatureProblem(fetcher, source, fileName, packagePath, downloaded);
  if (why.empty()) {
    Writeln(ProcessIdText() + " Signature of " + packagePath + ": ok");
    return std::string();
  }
  Writeln(ProcessIdText() + " Signature refused: " + packagePath + ": " + why);
  // A server's error page in place of the package still reads as "404 File Not Found".
  return MakeFileNotFoundMessage(packagePath, std::string(), source + "/" + fileName,
                                 UnsignedPackageMessage(fileName, why));
}
