// DownloadFileAU: the INFO file, the update package and the inform page, from a web server, a
// drive or UNC path, or the test-mode folder; and the one point where a fetched file is accepted.
#include "stub/autoupdate/Agent.h"

#include <algorithm>

#include "stub/net/CommUtils.h"
#include "stub/package/PackBlocks.h"
#include "stub/package/PackX.h"
#include "stub/util/TextBits.h"

namespace autoupdate {

namespace {

constexpr std::uint32_t kPauseAroundDownloadMs = 500;
constexpr std::uint32_t kCopyAnimationStepMs = 300;
constexpr int kCopyAnimationSteps = 10;
constexpr std::uint64_t kErrorPageReadLimit = 64 * 1024;

const char* StatusKey(int kind) {
  switch (kind) {
    case kInfoFileKind: return "s31";
    case kUpdateFileKind: return "s32";
    default: return "s33";
  }
}

// What a transfer may bring before it is aborted: an update package has its announced size.
std::uint64_t ByteLimitFor(int kind, std::int32_t updateSize) {
  if (kind == kInfoFileKind) return kInfoFileLimit;
  if (kind == kInformFileKind) return kInformPageLimit;
  return static_cast<std::uint64_t>(std::max<std::int32_t>(updateSize, 0)) + static_cast<std::uint64_t>(kSizeTolerance);
}

bool IsDrivePath(const std::string& path) {
  return (path.size() > 1 && path[1] == ':') || path.rfind("\\\\", 0) == 0;
}

}  // namespace

bool Agent::DownloadFileAU(const std::string& urlBase, const std::string& fileName, int kind, std::string& errorText) {
  std::string content;
  errorText.clear();
  const std::string name = textbits::FileNamePart(fileName);
  const bool testMode = testMode_.On();
  const std::string base = testMode ? testMode_.Folder() : urlBase;
  std::string source = base + "\\" + name;
  system_.Debug("DownloadFileAU: " + source);
  system_.Trace(std::string("TestMode=") + (testMode ? "TRUE" : "FALSE"));
  system_.Trace("Download START: " + source);
  // Names come from the INFO file: only a plain file name can be fetched into the agent's folders.
  if (!IsPlainFileName(name)) {
    errorText = kBadNameText + name;
    system_.Trace("ERROR: " + errorText);
    return false;
  }

  const bool showMain = kind == kUpdateFileKind && settings_.ReadRequestConfirmationBeforeDownload() && !ManualCheck();
  if (showMain) system_.ShowMainWindow(true);
  system_.SetStatusText(settings_.ReadAutoUpdateText(StatusKey(kind)), settings_.ReadFontName(),
                        settings_.ReadCharSet(), settings_.ReadFontSize());
  const std::string localFile = kind == kInfoFileKind ? std::string() : DownloadFolder() + name;
  if (system_.FileExists(source)) {
    FetchFromPath(source, kind, localFile, showMain, content, errorText);
  } else if (!testMode && system_.InternetConnected()) {
    system_.Wait(kPauseAroundDownloadMs);
    source = base + "/" + name;
    system_.SetDownloadAbort(false);
    if (!localFile.empty()) system_.MakeFolder(DownloadFolder());
    DownloadRequest request;
    request.url = source;
    request.destFile = localFile;
    request.showWindow = ManualCheck();
    request.byteLimit = ByteLimitFor(kind, settings_.ReadSizeOfUpdateFile());
    system_.Download(request, content, errorText);
    if (kind == kInfoFileKind && content.size() > kInfoFileLimit) {
      content.clear();
      errorText = source + " --- " + kTooLargeText;
    }
    system_.Wait(kPauseAroundDownloadMs);
  }
  if (showMain) system_.ShowMainWindow(false);
  system_.Trace("Download END:   " + source);

  if (kind == kInfoFileKind) {
    if (errorText.empty() && !content.empty()) errorText = MakeFileNotFoundMessage("", content, source, "");
    const bool result = errorText.empty() && !content.empty();
    // The local INFO file is written whatever came, an error page too: the decision then reads
    // its defaults and refuses.
    system_.WriteFile(identity_.exeFolder + name, content);
    if (!errorText.empty() && errorText[0] == '3') errorText.clear();
    return result;
  }
  if (!errorText.empty()) {
    ReportDownloadError(source);
    return false;
  }
  std::string refusal;
  if (AcceptFetchedFile(kind, localFile, refusal)) return true;
  // A server's error page is small; anything larger is no page to recognise.
  std::string sample;
  system_.ReadFile(localFile, kErrorPageReadLimit, sample);
  const std::string message = MakeFileNotFoundMessage("", sample, source, refusal);
  system_.RemoveFile(localFile);
  system_.Trace("ERROR: " + message);
  system_.ErrorBox(kBoxHeading, message, ErrorLook());
  return false;
}

void Agent::FetchFromPath(const std::string& source, int kind, const std::string& localFile, bool showMain,
                          std::string& content, std::string& errorText) {
  if (kind == kInfoFileKind) {
    if (!system_.ReadFile(source, kInfoFileLimit, content)) {
      content.clear();
      if (system_.FileSize(source) > static_cast<std::int64_t>(kInfoFileLimit)) errorText = kTooLargeText;
    }
    return;
  }
  // A package is copied file to file; it is never held in memory.
  if (system_.FileSize(source) > 0) {
    system_.MakeFolder(DownloadFolder());
    system_.CopyFile(source, localFile);
  }
  if (showMain) AnimateCopyProgress();
}

// The copy is already done; the bars only show that something happened.
void Agent::AnimateCopyProgress() {
  system_.ProgressBars(0, kCopyAnimationSteps, 0, 1);
  for (int i = 0; i < kCopyAnimationSteps; ++i) {
    system_.ProgressBars(1, 0, 0, 0);
    system_.Wait(kCopyAnimationStepMs);
  }
  system_.ProgressBars(0, 0, 0, 0);
}

// The one place where a fetched update package or inform page is accepted: it must be there,
// have the size the INFO file announced, and carry this product's token.
bool Agent::AcceptFetchedFile(int kind, const std::string& localFile, std::string& refusal) {
  refusal = kBadTokenText;
  if (localFile.empty() || !system_.FileExists(localFile)) return false;
  const std::int64_t expected =
      kind == kUpdateFileKind ? settings_.ReadSizeOfUpdateFile() : settings_.ReadSizeOfInformFile();
  if (!SizeWithinTolerance(system_.FileSize(localFile), expected)) {
    refusal = kSizeMismatchText;
    return false;
  }
  const std::optional<std::string> own = TryDecodeToken(identity_.ownToken);
  if (!own) return false;
  if (kind == kUpdateFileKind) {
    const std::optional<std::string> token = TryDecodeToken(system_.PackageTokenAt(localFile));
    return token && *token == *own;
  }
  std::string page;
  return system_.ReadFile(localFile, kInformPageLimit, page) && TGFileInfo::ReadTokenRecord(page).token == *own;
}

void Agent::ReportDownloadError(const std::string& source) {
  if (source.size() <= 2 || !settings_.ReadRequestConfirmationBeforeDownload()) return;
  std::string message;
  if (system_.IsDownloadAborted())
    message = settings_.ReadAutoUpdateText("s3");
  else
    message = source + "<P><P>" + settings_.ReadAutoUpdateText(IsDrivePath(source) ? "s4" : "s5");
  system_.Trace("ATTENTION: " + message);
  system_.AttentionBox(kBoxHeading, message, AttentionLook());
}

}  // namespace autoupdate
