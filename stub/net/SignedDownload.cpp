/*
 * Finds the detached signature of a fetched file and has it verified, with disk, network and key
 * access all behind SignatureFetcher. A signature beside a folder source is used in place, while a
 * downloaded one is stored next to the file and removed by a guard object. An empty result means
 * that the signature holds; other text is the reason for the refusal.
 */
#include "stub/net/SignedDownload.h"

#include <utility>

#include "stub/net/CommUtils.h"
#include "stub/net/SignatureRules.h"

namespace {

// Removes a downloaded signature however the check ends.
class FetchedSignature {
 public:
  FetchedSignature(SignatureFetcher& fetcher, std::string path) : fetcher_(fetcher), path_(std::move(path)) {}
  // An exception leaving a destructor would end the process, so a failed removal is ignored.
  ~FetchedSignature() {
    try {
      fetcher_.RemoveFile(path_);
    } catch (...) {
    }
  }
  FetchedSignature(const FetchedSignature&) = delete;
  FetchedSignature& operator=(const FetchedSignature&) = delete;

 private:
  SignatureFetcher& fetcher_;
  std::string path_;
};

}  // namespace

std::string SignatureProblem(SignatureFetcher& fetcher, const std::string& source, const std::string& fileName,
                             const std::string& filePath, bool downloaded) {
  const std::string signatureName = SignatureFileName(fileName);
  std::string why;
  if (!downloaded) {
    const std::string besideSource =
        (source.empty() || source.back() == '\\' ? source : source + "\\") + signatureName;
    if (!fetcher.FileExists(besideSource)) return "no signature " + besideSource + " beside it";
    return fetcher.Verify(filePath, besideSource, why) ? std::string() : why;
  }
  const std::string signaturePath = SignatureFileName(filePath);
  const std::string url = source + "/" + signatureName;
  // Set up before the download, so that a partly written signature is removed as well.
  const FetchedSignature removed(fetcher, signaturePath);
  const std::string error = fetcher.Download(url, signaturePath);
  if (!error.empty()) return "no signature from " + url + " (" + error + ")";
  if (!fetcher.FileExists(signaturePath)) return "no signature from " + url + " (the download did not complete)";
  // A server without the file answers with an error page, which is no signature either.
  if (IsHtmlErrorPage(signaturePath, std::string())) return "no signature at " + url + " (the server sent an error page)";
  // The result is built before the guard is destroyed, so the signature file still exists during
  // Verify.
  return fetcher.Verify(filePath, signaturePath, why) ? std::string() : why;
}

std::string UnsignedPackageMessage(const std::string& fileName, const std::string& why) {
  return "<B>The setup package is not signed by its publisher.</B><P><P>File: " + fileName +
         "<P>Reason: " + why + "<P><P>It was not started.";
}
