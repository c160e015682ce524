// DownloadFileAU: the INFO file, the update package and the inform page, from a web server, a
// drive or UNC path, or the test-mode folder; and the one point where a fetched file is accepted.
#include "stub/autoupdate/Agent.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "stub/autoupdate/SignedFetch.h"
#include "stub/autoupdate/TransferBound.h"
#include "stub/net/CommUtils.h"
#include "stub/net/SignatureRules.h"
#include "stub/net/SignedDownload.h"
#include "stub/net/TransferRules.h"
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

bool IsDrivePath(const std::string& path) { return ClassifySource(path) == SourceKind::LocalPath; }

// A signature comes from where its file came from, through the agent's machine, and is checked
// with the running package's key.
class AgentSignatureFetcher : public SignatureFetcher {
 public:
  AgentSignatureFetcher(AgentSystem& system, std::string publicKey)
      : system_(system), publicKey_(std::move(publicKey)) {}
  bool FileExists(const std::string& path) override { return system_.FileExists(path); }
  std::string Download(const std::string& url, const std::string& destFile) override {
    DownloadRequest request;
    request.url = url;
    request.destFile = destFile;
    request.limits = SignatureTransferLimits();
    std::string content;
    std::string errorText;
    system_.Download(request, content, errorText);
    return errorText;
  }
  void RemoveFile(const std::string& path) override { system_.RemoveFile(path); }
  bool Verify(const std::string& filePath, const std::string& signaturePath, std::string& why) override {
    return system_.VerifySignature(filePath, signaturePath, publicKey_, why);
  }

 private:
  AgentSystem& system_;
  std::string publicKey_;
};

}  // namespace

bool Agent::DownloadFileAU(const std::string& urlBase, const std::string& fileName, int kind, std::string& errorText) {
  std::unique_ptr<AgentSystem::FileHold> hold;
  return DownloadFileAU(urlBase, fileName, kind, errorText, hold);
}

bool Agent::DownloadFileAU(const std::string& urlBase, const std::string& fileName, int kind, std::string& errorText,
                           std::unique_ptr<AgentSystem::FileHold>& hold) {
  hold.reset();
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
  // Files are fetched only into a folder this run has just made: nothing found there is ever
  // taken for a download.
  if (kind != kInfoFileKind && !ClaimDownloadFolder()) {
    if (showMain) system_.ShowMainWindow(false);
    errorText = source + " --- " + kCopyFailedText + DownloadFolder();
    system_.Trace("ERROR: " + errorText);
    return false;
  }
  const std::string localFile = kind == kInfoFileKind ? std::string() : DownloadFolder() + name;
  bool downloaded = false;
  // Only a drive or UNC path is read from disk, never a path relative to the working folder; a
  // drive path whose file is missing is not asked of a web server either.
  const SourceKind where = ClassifySource(base);
  if (where == SourceKind::Refused) {
    errorText = source + " --- " + kNoSourceText;
    system_.Trace("ERROR: " + errorText);
  } else if (where == SourceKind::LocalPath) {
    if (system_.FileExists(source))
      FetchFromPath(source, kind, localFile, showMain, content, errorText);
    else
      errorText = source + " --- " + kNoFileText;
  } else if (!testMode && system_.InternetConnected()) {
    system_.Wait(kPauseAroundDownloadMs);
    source = base + "/" + name;
    system_.SetDownloadAbort(false);
    downloaded = true;
    DownloadRequest request;
    request.url = source;
    request.destFile = localFile;
    request.showWindow = ManualCheck();
    request.limits = TransferLimitsFor(kind, kind == kInformFileKind ? settings_.ReadSizeOfInformFile()
                                                                     : settings_.ReadSizeOfUpdateFile());
    system_.Download(request, content, errorText);
    if (kind == kInfoFileKind && content.size() > kInfoFileLimit) {
      content.clear();
      errorText = source + " --- " + kTooLargeText;
    }
    system_.Wait(kPauseAroundDownloadMs);
  }
  if (showMain) system_.ShowMainWindow(false);
  system_.Trace("Download END:   " + source);

  if (kind == kInfoFileKind) return FinishInfoFile(base, name, source, downloaded, content, errorText);
  if (!errorText.empty()) {
    ReportDownloadError(source);
    return false;
  }
  std::string refusal;
  std::unique_ptr<AgentSystem::FileHold> held = HoldForCheck(kind, name, localFile, refusal);
  if (held && AcceptFetchedFile(kind, base, name, localFile, downloaded, refusal)) {
    hold = std::move(held);
    return true;
  }
  held.reset();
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
  // A package is copied file to file; it is never held in memory. A copy that failed must not
  // leave an older file of the name to be checked in its place.
  if (system_.FileSize(source) > 0) {
    if (!system_.CopyFile(source, localFile)) {
      system_.RemoveFile(localFile);
      errorText = source + " --- " + kCopyFailedText + localFile;
    }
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

bool Agent::FinishInfoFile(const std::string& base, const std::string& name, const std::string& source,
                           bool downloaded, const std::string& content, std::string& errorText) {
  infoRefused_ = false;
  if (errorText.empty() && !content.empty()) errorText = MakeFileNotFoundMessage("", content, source, "");
  bool result = errorText.empty() && !content.empty();
  const std::string localInfo = identity_.exeFolder + name;
  // What drives the decision and the cycle is read from the bytes that came (and passed the
  // checks), never again from the path, where another program may have put something else.
  std::string accepted;
  if (!SignaturesRequired()) {
    // The local INFO file is written whatever came, an error page too: the decision then reads
    // its defaults and refuses.
    accepted = content;
    if (!system_.WriteFile(localInfo, content) && result) {
      StateNotWritten("the whole file", localInfo);
      result = false;
    }
  } else if (!result) {
    // Nothing unchecked becomes the local INFO file.
    system_.RemoveFile(localInfo);
  } else {
    const std::string refusal = InfoFileRefusal(base, name, downloaded, content);
    if (!refusal.empty()) {
      system_.RemoveFile(localInfo);
      system_.Trace("ERROR: " + refusal);
      errorText = refusal;
      infoRefused_ = true;
      result = false;
    } else {
      accepted = content;
    }
  }
  settings_.PinInfo(accepted);
  if (!errorText.empty() && errorText[0] == '3') errorText.clear();
  return result;
}

std::string Agent::InfoFileRefusal(const std::string& base, const std::string& name, bool downloaded,
                                   const std::string& content) {
  std::string refusal = RefusedFileMessage(kInfoFileKind, name, "it could not be stored for the check");
  if (!ClaimDownloadFolder()) return refusal;
  const std::string pending = DownloadFolder() + name;
  if (system_.WriteFile(pending, content)) {
    // What is checked is the stored copy, held; it must still be what came.
    std::unique_ptr<AgentSystem::FileHold> held = HoldForCheck(kInfoFileKind, name, pending, refusal);
    std::string stored;
    if (held && !(system_.ReadFile(pending, kInfoFileLimit, stored) && stored == content)) {
      refusal = RefusedFileMessage(kInfoFileKind, name, "the stored copy changed before the check");
    } else if (held && AcceptFetchedFile(kInfoFileKind, base, name, pending, downloaded, refusal)) {
      // The checked bytes decide from here on; the product and the roll-back rule come first,
      // so that a refused offer changes nothing.
      settings_.PinInfo(content);
      refusal = ProductRefusal(name);
      if (refusal.empty()) refusal = RollBackRefusal(name);
      if (refusal.empty() && !system_.WriteFile(identity_.exeFolder + name, content)) {
        StateNotWritten("the whole file", identity_.exeFolder + name);
        refusal = RefusedFileMessage(kInfoFileKind, name, "it could not be stored beside the agent");
      }
    }
  }
  system_.RemoveFile(pending);
  ReleaseDownloadFolder();
  return refusal;
}

std::unique_ptr<AgentSystem::FileHold> Agent::HoldForCheck(int kind, const std::string& name,
                                                           const std::string& localFile, std::string& refusal) {
  refusal = kBadTokenText;
  if (localFile.empty() || !system_.FileExists(localFile)) return nullptr;
  std::unique_ptr<AgentSystem::FileHold> held = system_.HoldFile(localFile);
  if (!held) {
    refusal = RefusedFileMessage(kind, name, kCannotHoldText);
    system_.Trace("ERROR: " + name + ": " + kCannotHoldText);
  }
  return held;
}

// The one place where a fetched file is accepted: an update package or inform page must be
// there, have the size the INFO file announced and the SHA-256 it names (if it names one); every
// fetched file needs its signature when the running package carries a key. Only a file that
// passed these is read as a package or page (for this product's token): its tables are not
// parsed before the file is known to be the one published.
bool Agent::AcceptFetchedFile(int kind, const std::string& base, const std::string& name,
                              const std::string& localFile, bool downloaded, std::string& refusal) {
  refusal = kBadTokenText;
  if (localFile.empty() || !system_.FileExists(localFile)) return false;
  if (kind != kInfoFileKind) {
    const std::int64_t expected =
        kind == kUpdateFileKind ? settings_.ReadSizeOfUpdateFile() : settings_.ReadSizeOfInformFile();
    if (!SizeWithinTolerance(system_.FileSize(localFile), expected)) {
      refusal = kSizeMismatchText;
      return false;
    }
    refusal = DigestRefusal(kind, name, localFile);
    if (!refusal.empty()) return false;
  }
  refusal = SignatureRefusal(kind, base, name, localFile, downloaded);
  if (!refusal.empty()) return false;
  if (kind == kInfoFileKind) return true;
  if (!CarriesOwnToken(kind, localFile)) {
    refusal = kBadTokenText;
    return false;
  }
  return true;
}

bool Agent::CarriesOwnToken(int kind, const std::string& localFile) {
  const std::optional<std::string> own = TryDecodeToken(identity_.ownToken);
  if (!own) return false;
  if (kind == kUpdateFileKind) {
    const std::optional<std::string> token = TryDecodeToken(system_.PackageTokenAt(localFile));
    return token && *token == *own;
  }
  // A page whose token does not decode has none: it is never taken for this product's.
  std::string page;
  if (!system_.ReadFile(localFile, kInformPageLimit, page)) return false;
  const std::optional<std::string> token = TryDecodeToken(TGFileInfo::ReadTokenRecord(page).scrambled);
  return token && *token == *own;
}

std::string Agent::SignatureRefusal(int kind, const std::string& base, const std::string& name,
                                    const std::string& localFile, bool downloaded) {
  if (!SignaturesRequired()) return std::string();
  AgentSignatureFetcher fetcher(system_, identity_.publicKey);
  const std::string why = SignatureProblem(fetcher, base, name, localFile, downloaded);
  if (why.empty()) {
    system_.Debug("Signature of " + name + ": ok");
    return std::string();
  }
  system_.Debug("Signature refused: " + name + ": " + why);
  system_.Trace("Signature refused: " + name + ": " + why);
  return RefusedFileMessage(kind, name, why);
}

std::string Agent::DigestRefusal(int kind, const std::string& name, const std::string& localFile) {
  const std::string named =
      kind == kUpdateFileKind ? settings_.ReadSha256OfUpdateFile() : settings_.ReadSha256OfInformFile();
  if (named.empty()) return std::string();
  const std::string why = DigestProblem(named, system_.FileSha256(localFile));
  if (why.empty()) return std::string();
  system_.Debug("Digest refused: " + name + ": " + why);
  system_.Trace("Digest refused: " + name + ": " + why);
  return UnannouncedFileMessage(kind, name, why);
}

std::string Agent::RollBackRefusal(const std::string& name) {
  const OfferVerdict verdict =
      JudgeSignedOffer(settings_.ReadVersionNew(), settings_.ReadHighestSignedVersionNew());
  if (verdict.rollBack) {
    system_.Debug("Roll-back refused: " + name + ": " + verdict.why);
    system_.Trace("Roll-back refused: " + name + ": " + verdict.why);
    return RollBackMessage(name, verdict.why);
  }
  if (verdict.highest != settings_.ReadHighestSignedVersionNew() &&
      !settings_.WriteHighestSignedVersionNew(verdict.highest)) {
    StateNotWritten("HighestSignedVersionNew");
    return RefusedFileMessage(kInfoFileKind, name, "the highest version offered could not be recorded");
  }
  return std::string();
}

std::string Agent::ProductRefusal(const std::string& name) {
  const std::string why = ProductTokenProblem(settings_.ReadProductToken(), identity_.ownToken);
  if (why.empty()) return std::string();
  system_.Debug("Product refused: " + name + ": " + why);
  system_.Trace("Product refused: " + name + ": " + why);
  return OtherProductMessage(name, why);
}

bool Agent::ClaimDownloadFolder() {
  if (!downloadFolder_.empty()) return true;
  downloadFolder_ = system_.ClaimPrivateFolder(identity_.exeFolder + kDownloadFolderName);
  if (downloadFolder_.empty()) {
    system_.Debug("The download folder cannot be made: " + identity_.exeFolder + kDownloadFolderName);
    system_.Trace("ERROR: the download folder cannot be made: " + identity_.exeFolder + kDownloadFolderName);
    return false;
  }
  return true;
}

void Agent::ReleaseDownloadFolder() {
  if (downloadFolder_.empty()) return;
  system_.RemovePrivateFolder(downloadFolder_);
  downloadFolder_.clear();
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
