/*
 * Replays an update agent's decision over a local folder instead of a server and reports whether
 * the agent would install the offer. CheckOffer builds one OfferCheck, whose Run loads the INFO
 * and ORIGINAL files into an in-memory store, checks the signed INFO file when a key is given,
 * runs the agent's decision, and then examines the file the offer names. The agent's settings read
 * from that store, and its file questions are answered from the published folder. The result
 * gathers the report lines and the first reason for refusal; no step writes a file.
 */
#include "tools/pack/OfferChecker.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "stub/autoupdate/Agent.h"
#include "stub/autoupdate/SignedFetch.h"
#include "stub/autoupdate/UpdateDecision.h"
#include "stub/net/Sha256.h"
#include "stub/net/SignatureRules.h"
#include "stub/net/SignedDownload.h"
#include "stub/package/PackBlocks.h"
#include "stub/package/PackX.h"
#include "stub/util/TextBits.h"
#include "tools/pack/IniDocument.h"
#include "tools/pack/PackageInspector.h"
#include "tools/pack/Signing.h"

namespace kpack {

namespace {

namespace fs = std::filesystem;
using autoupdate::kInformFileKind;
using autoupdate::kUpdateFileKind;

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // Counts the year from March, so the leap day is the last day of a year: January and February
  // belong to the year before.
  year -= month <= 2;
  // Rounds down for negative years as well, where plain division would round towards zero;
  // yearOfEra then stays within 0 to 399.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
  // Days since 1 March: the 153/5 step reproduces the 31 and 30 day pattern of the months. 1
  // January has month index 10, so (1530 + 2) / 5 = 306. For later months the -3 wraps in unsigned
  // arithmetic and still gives the right index.
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For 1970-01-01 itself: era 4, year 369, day 306 make 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// Gives local wall-clock time as a day count with the time of day as its fraction; noon on
// 1970-01-01 is 25569.5.
class MachineClock : public autoupdate::AgentClock {
 public:
  double NowDateTime() override {
    constexpr std::int64_t kDaysFrom1899To1970 = 25569;
    const std::time_t now = std::time(nullptr);
    // Copied at once, because localtime returns a pointer to storage that a later call may
    // overwrite.
    const std::tm local = *std::localtime(&now);
    const std::int64_t days = DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                            static_cast<unsigned>(local.tm_mday));
    const int seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return static_cast<double>(days + kDaysFrom1899To1970) + seconds / 86400.0;
  }
};

// False when the file cannot be opened or read; an unopened file leaves bytes as it was. An empty
// file is a success with empty bytes, so callers that need content test for it themselves.
bool ReadWhole(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  bytes = content.str();
  return !in.bad();
}

// The two files as the agent's profile reads see them; a check never writes.
class DocumentStore : public autoupdate::IniStore {
 public:
  // The path string is the lookup key as it stands, so it must be spelled exactly as in the paths
  // given to settings_. A second Add for the same path replaces the first.
  void Add(const std::string& path, IniDocument document) { documents_[path] = std::move(document); }
  std::string Read(const std::string& file, const std::string& section, const std::string& key,
                   const std::string& fallback) override {
    const auto found = documents_.find(file);
    if (found == documents_.end()) return fallback;
    const std::optional<std::string> value = found->second.Get(section, key);
    // A key with an empty value gives the fallback, just like a missing key or a file that was not
    // added.
    return value && !value->empty() ? *value : fallback;
  }
  bool Write(const std::string&, const std::string&, const std::string&, const std::string&) override { return false; }

 private:
  std::map<std::string, IniDocument> documents_;
};

// The update server is the folder: every file the agent asks for is looked up there by name.
class PublishedFolder : public autoupdate::DecisionEnvironment {
 public:
  explicit PublishedFolder(std::string folder) : folder_(std::move(folder)) {}
  // Drops the folders or web address in front and keeps the file name, so a source is looked up
  // directly in the folder wherever the offer says it lies.
  std::string PathOf(const std::string& source) const { return (fs::path(folder_) / textbits::FileNamePart(source)).string(); }
  bool FileExists(const std::string& path) override {
    std::error_code error;
    return !textbits::FileNamePart(path).empty() && fs::is_regular_file(PathOf(path), error);
  }
  std::int64_t FileSize(const std::string& path) override {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(PathOf(path), error);
    // -1 stands for a file that cannot be measured, and a real size is never negative; WebFileSize
    // relies on this.
    return error ? -1 : static_cast<std::int64_t>(size);
  }
  // The folder stands for the update server: a web address is measured there by its file name.
  bool InternetConnected() override { return true; }
  std::int32_t WebFileSize(const std::string& url) override {
    const std::int64_t size = FileSize(url);
    // The agent's interface takes 32 bits here, so a larger file is reported as not measurable
    // instead of as a wrapped number.
    return size < 0 || size > INT32_MAX ? -1 : static_cast<std::int32_t>(size);
  }
  void Debug(const std::string&) override {}
  // Kept instead of printed, so that Decide can put the lines into the report below the decision.
  void Trace(const std::string& line) override { trace_.push_back(textbits::Trim(line)); }
  const std::vector<std::string>& TraceLines() const { return trace_; }

 private:
  std::string folder_;
  std::vector<std::string> trace_;
};

// Signatures lie beside their files in a folder (the rule names them "folder\\name.sig"); kpack
// checks them as the agent does through CNG: the DER signature of the file's bytes, with the
// installed program's key.
class FolderSignatures : public SignatureFetcher {
 public:
  FolderSignatures(std::string key, std::string folder) : key_(std::move(key)), folder_(std::move(folder)) {}
  bool FileExists(const std::string& path) override {
    std::error_code error;
    return fs::is_regular_file(InFolder(path), error);
  }
  std::string Download(const std::string& url, const std::string&) override { return "no download from " + url; }
  void RemoveFile(const std::string&) override {}
  bool Verify(const std::string& filePath, const std::string& signaturePath, std::string& why) override {
    // Only the signature's path is mapped into the folder; the signed file is opened at the path
    // the caller gave.
    return CheckSignature(filePath, InFolder(signaturePath), key_, why);
  }

 private:
  std::string InFolder(const std::string& path) const {
    return (fs::path(folder_) / textbits::FileNamePart(path)).string();
  }
  std::string key_;
  std::string folder_;
};

// One check of one offer. The steps share result_, in which the first refusal decides the outcome
// while the report keeps growing.
class OfferCheck {
 public:
  OfferCheck(const OfferCheckRequest& request, autoupdate::AgentClock& clock)
      : request_(request),
        base_(!request.baseFolder.empty() ? request.baseFolder : FolderOf(request.infoPath)),
        folder_(base_),
        settings_(store_, clock, transient_, {request.infoPath, request.originalPath}) {}

  // The order matters: the INFO file must be in the store before settings_ reads from it, and its
  // signature is judged before the decision uses its values. A refused INFO file still goes to the
  // decision, but as one not taken. result_ is moved out at the end, so an object serves one Run.
  OfferCheckResult Run() {
    const bool infoTaken = TakeInfoFile();
    if (infoTaken && !request_.publicKey.empty()) CheckSignedInfo();
    Decide(infoTaken && result_.reason.empty());
    // Without an OK decision the agent fetches nothing, so there is no file to judge.
    if (result_.code == autoupdate::kDecisionOk) CheckFetchedFile();
    result_.wouldUpdate = result_.reason.empty();
    return std::move(result_);
  }

 private:
  static std::string FolderOf(const std::string& path) {
    const std::string folder = fs::path(path).parent_path().string();
    // A bare file name has no parent path; "." makes its folder the current one.
    return folder.empty() ? "." : folder;
  }

  void Report(const std::string& line) { result_.report.push_back(line); }
  // Keeps the first reason only, so a later step cannot hide the cause that came before it.
  void Refuse(const std::string& reason) {
    if (result_.reason.empty()) result_.reason = reason;
  }

  // The INFO file as the agent's download leaves it: readable, not empty, not too large.
  bool TakeInfoFile() {
    std::string text;
    std::string original;
    // Not a refusal: the text stays empty, an empty document is stored, and each read of an
    // ORIGINAL key gives its fallback.
    if (!ReadWhole(request_.originalPath, original))
      Report("ORIGINAL file " + request_.originalPath + ": cannot be read (read as all defaults)");
    store_.Add(request_.originalPath, IniDocument(original));
    // Returns false without a refusal of its own: Decide passes the failure to the agent's rules,
    // which supply the code and the text.
    if (!ReadWhole(request_.infoPath, text) || text.empty()) {
      Report("INFO file " + request_.infoPath + ": cannot be read or empty");
      return false;
    }
    if (text.size() > autoupdate::kInfoFileLimit) {
      Report("INFO file " + request_.infoPath + ": " + autoupdate::kTooLargeText);
      return false;
    }
    store_.Add(request_.infoPath, IniDocument(text));
    return true;
  }

  // An agent with a key takes a signed INFO file only: its signature, its product, no roll-back.
  void CheckSignedInfo() {
    const std::string name = fs::path(request_.infoPath).filename().string();
    const std::string folder = FolderOf(request_.infoPath);
    // The INFO file's signature is looked for beside the INFO file itself; those of the fetched
    // files are looked for in base_.
    FolderSignatures signatures(request_.publicKey, folder);
    std::string why = SignatureProblem(signatures, folder, name, request_.infoPath, false);
    if (!why.empty()) return RefuseInfo("its signature: " + why);
    Report("INFO file signature: ok");
    if (request_.installedToken.empty()) {
      Report("INFO file product: not compared (no installed program given; its ProductToken stands for it)");
    } else {
      // Compares the product of the offer with that of the installed program, so a correctly
      // signed offer for another product under the same key is still refused.
      why = autoupdate::ProductTokenProblem(settings_.ReadProductToken(), request_.installedToken);
      if (!why.empty()) return RefuseInfo("its product: " + why);
      Report("INFO file product: the installed program's");
    }
    // Sets the offered version against the highest signed one on record. Only a roll-back is
    // refused here; other verdicts are left to the decision that follows.
    const autoupdate::OfferVerdict verdict =
        autoupdate::JudgeSignedOffer(settings_.ReadVersionNew(), settings_.ReadHighestSignedVersionNew());
    if (verdict.rollBack) return RefuseInfo("a roll-back: " + verdict.why);
  }

  // Records the refusal twice: as a report line and, unless an earlier reason stands, as the
  // result's reason.
  void RefuseInfo(const std::string& why) {
    Report("INFO file refused: " + why);
    Refuse("the INFO file is refused: " + why);
  }

  void Decide(bool infoTaken) {
    autoupdate::ProbeState probe;
    probe.manualCheck = request_.manualCheck;
    autoupdate::UpdateDecision decision(settings_, folder_, probe);
    std::string text;
    // Fills in both the code and the text; infoTaken is false for an INFO file that was
    // unreadable, empty, too large or refused.
    decision.GetOkToPerformAU(infoTaken, result_.code, text);
    Report("decision: " + std::to_string(result_.code) + " " + text);
    // Trace lines that begin with the function's own name are left out; the others are indented
    // below the decision line.
    for (const std::string& line : folder_.TraceLines())
      if (line.rfind("GetOkToPerformAU", 0) != 0) Report("  " + line);
    // After a refused INFO file this adds nothing, because Refuse keeps the earlier and more exact
    // reason.
    if (result_.code != autoupdate::kDecisionOk) Refuse(std::to_string(result_.code) + " " + text);
  }

  // The cycle's fetch of the update package (or the inform page) and its acceptance.
  void CheckFetchedFile() {
    // AutoInform 1 makes the inform page the file to judge; any other value means the update
    // package.
    const bool inform = settings_.ReadAutoInform() == 1;
    const int kind = inform ? kInformFileKind : kUpdateFileKind;
    const char* what = inform ? "inform page" : "update package";
    const std::string named = inform ? settings_.ReadNameOfInformFile() : settings_.ReadNameOfUpdateFile();
    if (!inform && (settings_.ReadDownloadUrlUpdate().empty() || named.empty()))
      return Refuse("the offer names no DownloadURL_UPDATE or NameOfUpdateFile: the agent fetches nothing");
    // The name is cut to its last part first and then has to pass as a plain file name, before it
    // is used to build a path.
    const std::string name = textbits::FileNamePart(named);
    if (!IsPlainFileName(name)) return Refuse(std::string("the ") + what + ": " + autoupdate::kBadNameText + name);
    const std::string path = folder_.PathOf(name);
    const std::string problem = FetchedFileProblem(kind, name, path);
    if (!problem.empty()) {
      Report(std::string(what) + " " + name + ": refused: " + problem);
      return Refuse(std::string("the ") + what + " " + name + " is refused: " + problem);
    }
    Report(std::string(what) + " " + name + ": accepted");
  }

  // The agent's acceptance of a fetched file, in its order: size, token, SHA-256, signature.
  std::string FetchedFileProblem(int kind, const std::string& name, const std::string& path) {
    if (!folder_.FileExists(name)) return "it is not in " + base_;
    const std::int64_t size = folder_.FileSize(name);
    const std::int64_t expected =
        kind == kUpdateFileKind ? settings_.ReadSizeOfUpdateFile() : settings_.ReadSizeOfInformFile();
    // The first failing check ends the method, so the cheap size comparison comes before the steps
    // that read the file's content.
    if (!autoupdate::SizeWithinTolerance(size, expected))
      return std::string(autoupdate::kSizeMismatchText) + " (" + std::to_string(size) + " bytes, the offer names " +
             std::to_string(expected) + ")";
    Report("  size: " + std::to_string(size) + " bytes (the offer names " + std::to_string(expected) + ")");
    std::string why = TokenProblem(kind, path);
    if (!why.empty()) return why;
    const std::string namedDigest =
        kind == kUpdateFileKind ? settings_.ReadSha256OfUpdateFile() : settings_.ReadSha256OfInformFile();
    Sha256::Digest digest{};
    // A file that cannot be hashed passes an empty digest on, so DigestProblem judges that case
    // along with the others.
    why = autoupdate::DigestProblem(namedDigest, Sha256OfFile(path, digest) ? DigestHex(digest) : std::string());
    if (!why.empty()) return "not the one the offer names: " + why;
    Report(namedDigest.empty() ? "  SHA-256: not named by the offer" : "  SHA-256: the one the offer names");
    // Without a key signatures are not looked at, as for an agent whose package carries none.
    if (!request_.publicKey.empty()) {
      FolderSignatures signatures(request_.publicKey, base_);
      why = SignatureProblem(signatures, base_, name, path, false);
      if (!why.empty()) return "its signature: " + why;
      Report("  signature: ok");
    }
    if (kind == kUpdateFileKind) {
      // Goes beyond the token and digest: the package itself is verified. An inform page is no
      // package and skips this.
      const InspectResult verified = VerifyPackage(path, false);
      if (!verified.ok) return "it is no valid package: " + verified.error;
    }
    return std::string();
  }

  std::string TokenProblem(int kind, const std::string& path) {
    const bool installedKnown = !request_.installedToken.empty();
    // The installed program's token comes first; the offer's own ProductToken stands in only when
    // none was given.
    const std::string own = installedKnown ? request_.installedToken : settings_.ReadProductToken();
    // Tokens are compared in plain form, so both sides are decoded first. Without a plain token of
    // its own the check has nothing to compare and reports no problem.
    const std::optional<std::string> ownPlain = TryDecodeToken(own);
    if (!ownPlain) {
      Report("  token: not compared (no installed program given and no ProductToken in the offer)");
      return std::string();
    }
    std::optional<std::string> token;
    if (kind == kUpdateFileKind) {
      // A package is asked for its token, while an inform page is searched for a token record in
      // its bytes.
      token = TryDecodeToken(TGFileInfo(path).PackageToken(false));
    } else {
      std::string page;
      if (ReadWhole(path, page)) token = TGFileInfo::ReadTokenRecord(page).token;
    }
    // A token that is missing or does not decode is refused just like one of another product.
    if (!token || *token != *ownPlain)
      return std::string(autoupdate::kBadTokenText) + " (not " +
             (installedKnown ? "the installed program's" : "the offer's ProductToken") + " product)";
    Report(std::string("  token: ") + (installedKnown ? "the installed program's" : "the offer's ProductToken"));
    return std::string();
  }

  // A reference, not a copy: the request must outlive this object, as it does within CheckOffer.
  const OfferCheckRequest& request_;
  std::string base_;
  PublishedFolder folder_;
  DocumentStore store_;
  autoupdate::TransientSettings transient_;
  // Declared after store_ and transient_ because members are built in declaration order and the
  // constructor hands both to it; base_ stands before folder_ for the same reason.
  autoupdate::AutoUpdateSettings settings_;
  OfferCheckResult result_;
};

}  // namespace

OfferCheckResult CheckOffer(const OfferCheckRequest& request, autoupdate::AgentClock& clock) {
  return OfferCheck(request, clock).Run();
}

autoupdate::AgentClock& LocalClock() {
  // Static, so the reference handed out stays valid after the call and all callers share one
  // clock.
  static MachineClock clock;
  return clock;
}

}  // namespace kpack
