#include "stub/net/WebSetup.h"

#include <cstdio>
#include <utility>

#include "stub/net/CommUtils.h"
#include "stub/net/Sha256.h"
#include "stub/net/TransferRules.h"
#include "stub/util/TextBits.h"
#include "stub/util/Utils.h"

const char kPackageDigestMismatchText[] =
    "<B>The downloaded file is not the expected setup package.</B><P><P>Its SHA-256 digest does not match; "
    "it was not started.";

namespace {

constexpr char kDownloadQuestionDefault[] =
    "<b>INTERNET DOWNLOAD</b><p><p>Kavro will download the Setup File from the Internet...<p>Please make sure your "
    "Internet connection is properly set.<p><p>Continue with Setup?<p><P>Size: <SIZE> MB<P>";
constexpr char kNoConnectionDefault[] = "No valid Internet Connection.<p>Can not Download File!";
constexpr char kBadTokenText[] = "Bad Secret Token!";
// After the transfer the bars rest for a moment at an empty run of ten steps.
constexpr std::uint32_t kPauseBeforeBarsMs = 300;
constexpr std::uint32_t kPauseAfterBarsMs = 700;
// The package end is stored at this offset of the stub; a certificate table after it is shorter
// than this.
constexpr std::size_t kPackageEndOffset = 252;
constexpr std::size_t kCertificateTableLimit = 10000;
// Trailer byte IsAutoUpdateProgram, counted from the end of the file.
constexpr std::size_t kAutoUpdateFlagFromEnd = 5;

std::int64_t SizeValue(const std::string& text) {
  if (text.empty() || text.size() > 18) return 0;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Step 3: the question and the connection test; the download's error text so far.
std::string PrepareDownload(WebSetupHost& host, const WebDownloadList& list, bool hidden) {
  std::string errorText;
  host.SetStatusText(host.GetString("s10", "Downloading File..."));
  if (list.askBeforeDownload && !hidden) {
    const std::string question = textbits::ReplaceAll(host.GetString("s11", kDownloadQuestionDefault), "<SIZE>",
                                            MegabytesText(SizeValue(list.sizeText)));
    if (!host.ConfirmBox(question)) errorText = kDeclinedMarker;
  }
  std::string detail;
  if (!host.InternetConnected(detail)) {
    errorText = host.GetString("s12", kNoConnectionDefault);
    if (!detail.empty()) errorText += "<P><P>" + detail;
  }
  return errorText;
}

// The first bytes of the package, for the error-page test.
std::string Sample(const ByteSource* package) {
  constexpr std::size_t kSampleSize = 1000;
  if (!package) return std::string();
  std::string sample(kSampleSize, '\0');
  sample.resize(package->ReadAt(0, &sample[0], sample.size()));
  return sample;
}

// Step 5: when the list names a digest, the package must have it (before anything of the file
// is read as a package); when this stub carries a key, the package must be signed by it; then
// it must carry this stub's token.
std::string CheckPackage(WebSetupHost& host, const WebDownloadList& list, const ByteSource* package,
                         const std::string& url, const std::string& source, const std::string& packagePath,
                         bool downloaded) {
  if (package && !list.sha256.empty() && !SourceMatchesSha256(*package, list.sha256))
    return MakeFileNotFoundMessage("", Sample(package), url, kPackageDigestMismatchText);
  if (package) {
    const std::string refusal = host.SignatureRefusal(source, list.fileName, packagePath, *package, downloaded);
    if (!refusal.empty()) return refusal;
  }
  if (!package || !host.CarriesExpectedToken(*package))
    return MakeFileNotFoundMessage("", Sample(package), url, kBadTokenText);
  return std::string();
}

// A downloaded package and its folder are deleted however the run ends, also when a failure (a
// corrupt block, an allocation that fails) ends it on its way to the entry point's report.
class DownloadedFile {
 public:
  explicit DownloadedFile(WebSetupHost& host) : host_(host) {}
  ~DownloadedFile() {
    try {
      RemoveNow();
    } catch (...) {
    }
  }
  DownloadedFile(const DownloadedFile&) = delete;
  DownloadedFile& operator=(const DownloadedFile&) = delete;
  void Keep(const std::string& path) { path_ = path; }
  void RemoveNow() {
    const std::string path = std::exchange(path_, std::string());
    if (!path.empty()) host_.RemoveFile(path);
    host_.RemoveDownloadFolder();
  }

 private:
  WebSetupHost& host_;
  std::string path_;
};

}  // namespace

std::string ChooseWebSource(WebSetupHost& host, const WebDownloadList& list, const std::string& exeFolder) {
  if (!list.alwaysDownload && host.FileExists(exeFolder + "\\" + list.fileName)) return exeFolder;
  return list.source;
}

std::string WebDownload(WebSetupHost& host, const WebDownloadList& list, const std::string& tempFolder,
                        const std::string& source, bool hidden) {
  std::string errorText;
  DownloadedFile downloaded(host);
  const std::string url = source + "/" + list.fileName;
  std::string packagePath = (source.empty() || source.back() == '\\' ? source : source + "\\") + list.fileName;

  // The list's source names a package on disk only as a drive or UNC path, never as a path
  // relative to the working folder (the stub's own folder is always a full path).
  const bool onDisk = source != list.source || ClassifySource(source) == SourceKind::LocalPath;
  const bool downloading = !onDisk || !host.FileExists(packagePath);
  if (downloading) {
    errorText = PrepareDownload(host, list, hidden);
    // Into a folder of this run: in the temporary folder itself another program of the user
    // could put its own file under the name, or swap the download before it is opened.
    std::string folder;
    if (errorText.empty()) folder = host.DownloadFolder(errorText);
    packagePath = folder + list.fileName;
    if (errorText.empty()) {
      host.Download(url, packagePath, hidden, errorText);
      if (errorText.empty()) downloaded.Keep(packagePath);
    }
    host.Wait(kPauseBeforeBarsMs);
    host.ResetProgressBars(10);
    host.Wait(kPauseAfterBarsMs);
  }
  std::unique_ptr<ByteSource> package;
  if (errorText.empty()) {
    package = host.OpenPackage(packagePath, downloading);
    errorText = CheckPackage(host, list, package.get(), url, source, packagePath, downloading);
  }
  if (errorText.empty()) host.RunPackage(tempFolder, packagePath, *package, !hidden);
  package.reset();  // closed before a downloaded copy is deleted
  downloaded.RemoveNow();
  if (!errorText.empty() && errorText != kDeclinedMarker) host.ErrorBox(errorText);
  return errorText;
}

std::string MakeAgentCopyImage(std::string executable) {
  if (executable.size() >= kPackageEndOffset + 4) {
    std::size_t packageEnd = 0;
    for (int i = 3; i >= 0; --i)
      packageEnd = packageEnd << 8 | static_cast<unsigned char>(executable[kPackageEndOffset + i]);
    // An end inside the headers is no package end (an empty stub holds 0 there).
    if (packageEnd > kPackageEndOffset + 4 && packageEnd < executable.size() &&
        executable.size() - packageEnd < kCertificateTableLimit)
      executable.resize(packageEnd);
  }
  if (executable.size() > kAutoUpdateFlagFromEnd) executable[executable.size() - kAutoUpdateFlagFromEnd] = 1;
  return executable;
}
