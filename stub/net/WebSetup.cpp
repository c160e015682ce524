#include "stub/net/WebSetup.h"

#include <cstdio>
#include <utility>

#include "stub/net/CommUtils.h"
#include "stub/net/Sha256.h"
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

// Step 5: the package must carry this stub's token and, when the list names one, its digest.
std::string CheckPackage(WebSetupHost& host, const WebDownloadList& list, const std::string& packagePath,
                         const std::string& url) {
  if (!host.CarriesExpectedToken(packagePath)) return MakeFileNotFoundMessage(packagePath, "", url, kBadTokenText);
  if (!list.sha256.empty() && !FileMatchesSha256(packagePath, list.sha256)) return kPackageDigestMismatchText;
  return std::string();
}

// A downloaded package is deleted however the run ends, also when a failure (a corrupt block,
// an allocation that fails) ends it on its way to the entry point's report.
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

  const bool downloading = !host.FileExists(packagePath);
  if (downloading) {
    errorText = PrepareDownload(host, list, hidden);
    packagePath = host.UserTempPath() + list.fileName;
    if (errorText.empty()) {
      host.Download(url, packagePath, hidden, errorText);
      if (errorText.empty()) downloaded.Keep(packagePath);
    }
    host.Wait(kPauseBeforeBarsMs);
    host.ResetProgressBars(10);
    host.Wait(kPauseAfterBarsMs);
  }
  if (errorText.empty()) errorText = host.SignatureRefusal(source, list.fileName, packagePath, downloading);
  if (errorText.empty()) errorText = CheckPackage(host, list, packagePath, url);
  if (errorText.empty()) host.RunPackage(tempFolder, packagePath, !hidden);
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
