// An agent whose package carries a key: the INFO file, the update package and the inform page
// each need their signature from where they came from (web server, folder, test-mode folder);
// a refused file is deleted and drives nothing; a signed INFO file may not offer less than one
// before. An agent without a key behaves as before.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "stub/autoupdate/Agent.h"
#include "stub/autoupdate/SignedFetch.h"
#include "stub/net/Sha256.h"
#include "stub/net/SignatureRules.h"
#include "tests/unit/autoupdate/AgentFakes.h"

using namespace autoupdate;
using autoupdatetest::kPackageUrl;
using autoupdatetest::kFetched;
using autoupdatetest::FakeSystem;
using autoupdatetest::StoredToken;

namespace {

// The fake signature is readable text that carries the key's name and the signed bytes, as in "SIG
// KEY: ...". Another key and other bytes can therefore each be made to fail on their own.
constexpr const char* kKey = "KEY";
constexpr const char* kInfoUrl = "http://upd.example/info/Product.info";
constexpr const char* kInfoSigUrl = "http://upd.example/info/Product.info.sig";
// Where a signed INFO file waits, with its signature beside it, until it has passed its check.
// Only then are its bytes written to kInfoFile, the file the settings are read from.
constexpr const char* kPending = "C:\\Agent\\X_Updates\\Product.info";
constexpr const char* kInfoBytes = "[NewSetup]\r\nVersionNew=11\r\n";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string DigestOf(const std::string& bytes) {
  Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return DigestHex(hash.Finish());
}

// An agent with or without a key, version 10 installed, 11 offered in Setup.exe; the INFO file,
// the package and (for the inform cycle) News.txt served with their signatures by the key.
struct Signed : autoupdatetest::SettingsFixture {
  FakeSystem system;
  AgentState state;
  // Declared after state and system because the constructor hands both to it, and members are
  // initialised in the order of their declaration.
  Agent agent;

  explicit Signed(bool withKey = true) : agent(state, settings, system, Identity(withKey)) {
    autoupdatetest::OfferUpdateOfTheRunningProgram(*this, system);
    // The token offered here equals ownToken in Identity. The update path compares tokens, so a
    // package meant to run needs both to agree.
    Info("NewSetup", "ProductToken", StoredToken());
    Serve(kInfoUrl, kInfoBytes);
    Serve(kPackageUrl, std::string(1000, 'P'));
  }
  // Static, since it is called in the constructor's initialiser list and needs nothing of the
  // fixture. Without a key publicKey keeps its default, and the agent then asks for no signatures.
  static AgentIdentity Identity(bool withKey) {
    AgentIdentity identity;
    identity.exeFolder = autoupdatetest::kExeFolder;
    identity.programName = "Product.exe";
    identity.infoUrl = "http://upd.example/info";
    identity.ownToken = StoredToken();
    if (withKey) identity.publicKey = kKey;
    return identity;
  }
  // Serves bytes at url with their signature beside them.
  void Serve(const std::string& url, const std::string& bytes) {
    // Bytes and signature are set together. A test that later changes just one of the two entries
    // gets a file whose signature no longer fits.
    system.web[url] = bytes;
    system.web[url + ".sig"] = FakeSystem::SignatureOf(bytes, kKey);
  }
  // Offers the inform page News.txt with this news, signed and announced with its size; the page.
  std::string OfferInformPage(const std::string& news = "Version 11 is out.") {
    Info("General", "AutoInform", "1");
    Info("AutoInform", "NameOfInformFile", "News.txt");
    // The page carries the product's token in its second field and the news in its last. Its size
    // is announced from the finished string, so news of another length still agrees with
    // SizeOfInformFile.
    const std::string page = "NEWS|" + StoredToken() + "|x|y|" + news;
    Serve("http://upd.example/pkg/News.txt", page);
    Info("AutoInform", "SizeOfInformFile", std::to_string(page.size()));
    return page;
  }
  bool FetchInfo(std::string& errorText) {
    return agent.DownloadFileAU("http://upd.example/info", autoupdatetest::kInfoFile, kInfoFileKind, errorText);
  }
  std::string Highest() const {
    return ini.Stored(autoupdatetest::kOriginalFile, "OriginalSetup", "HighestSignedVersionNew");
  }
  // Files the agent keeps: nothing in its download folder, no signature anywhere.
  std::vector<std::string> LeftOver() const {
    // The search goes by parts of the path, so it would also list a signature that lies in a
    // source folder. Tests that keep one there count that file directly instead.
    std::vector<std::string> left;
    for (const auto& [path, bytes] : system.files)
      if (Contains(path, "X_Updates") || Contains(path, ".sig")) left.push_back(path);
    return left;
  }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> boxes;
    for (const std::string& event : system.events)
      if (event.rfind("attention", 0) == 0 || event.rfind("error", 0) == 0) boxes.push_back(event);
    return boxes;
  }
};

// ---- the INFO file ----

TEST(SignedInfoFile, ASignedInfoFileBecomesTheLocalInfoFileAfterItsCheck) {
  Signed s;
  std::string errorText;
  // The fetched bytes are written to kPending, the signature is downloaded as a second file next
  // to it, the pair is verified, and only then is the local INFO file written and the offered
  // version stored.
  EXPECT_TRUE(s.FetchInfo(errorText)) << errorText;
  EXPECT_EQ("", errorText);
  EXPECT_EQ(kInfoBytes, s.system.files[autoupdatetest::kInfoFile]);
  ASSERT_EQ(2u, s.system.downloads.size());
  EXPECT_EQ(kInfoSigUrl, s.system.downloads[1].url);
  EXPECT_EQ(std::string(kPending) + ".sig", s.system.downloads[1].destFile);
  // The signature comes from the same server and is unchecked itself, so its download is bounded
  // in size and in time, here to 60000 ms in all.
  EXPECT_EQ(kMaxSignatureFileSize, s.system.downloads[1].limits.byteLimit);
  EXPECT_EQ(60000u, s.system.downloads[1].limits.overallMs);
  // Checked as a file of its own before the local INFO file is written.
  const std::vector<std::string> order = {std::string("write ") + kPending,
                                          std::string("verify ") + kPending + " " + kPending + ".sig",
                                          std::string("write ") + autoupdatetest::kInfoFile};
  std::vector<std::string> seen;
  for (const std::string& event : s.system.events)
    if (event.rfind("write", 0) == 0 || event.rfind("verify", 0) == 0) seen.push_back(event);
  EXPECT_EQ(order, seen);
  EXPECT_TRUE(s.LeftOver().empty());
  EXPECT_EQ("11", s.Highest()) << "the offer is remembered";
}

TEST(SignedInfoFile, ARefusedInfoFileIsDeletedAndNamedWithItsReason) {
  // The last two rows separate the two ways a signature can fail: the right bytes under another
  // key, and the right key over a file that offers 12 instead of 11.
  const struct {
    const char* what;
    const char* signature;  // nullptr: none on the server
    const char* why;
  } rows[] = {
      {"missing", nullptr, "no signature from http://upd.example/info/Product.info.sig (Unable to open"},
      {"another key", "SIG OTHER: [NewSetup]\r\nVersionNew=11\r\n", "STATUS_INVALID_SIGNATURE"},
      {"another file", "SIG KEY: [NewSetup]\r\nVersionNew=12\r\n", "STATUS_INVALID_SIGNATURE"},
  };
  for (const auto& row : rows) {
    Signed s;
    // An INFO file from an earlier probe is already there. It must go as well, otherwise a refused
    // download would leave the agent deciding on old settings.
    s.system.files[autoupdatetest::kInfoFile] = "an older local INFO file";
    if (row.signature)
      s.system.web[kInfoSigUrl] = row.signature;
    else
      s.system.web.erase(kInfoSigUrl);
    std::string errorText;
    EXPECT_FALSE(s.FetchInfo(errorText)) << row.what;
    EXPECT_TRUE(Contains(errorText, "<B>The update information is not signed by its publisher.</B>")) << errorText;
    EXPECT_TRUE(Contains(errorText, "File: Product.info<P>Reason: ")) << errorText;
    EXPECT_TRUE(Contains(errorText, row.why)) << row.what << ": " << errorText;
    EXPECT_EQ(0u, s.system.files.count(autoupdatetest::kInfoFile)) << row.what << ": nothing unchecked stays";
    EXPECT_TRUE(s.LeftOver().empty()) << row.what;
    EXPECT_TRUE(s.system.Traced("ERROR: " + errorText)) << row.what;
    bool debugged = false;
    for (const std::string& line : s.system.debug)
      debugged = debugged || Contains(line, "Signature refused: Product.info: ");
    EXPECT_TRUE(debugged) << row.what;
    // The offered version is stored only after the signature has passed; a refused file could
    // otherwise raise the mark and block genuine offers later.
    EXPECT_EQ("<missing>", s.Highest()) << row.what;
  }
}

TEST(SignedInfoFile, AFailedDownloadLeavesNoLocalInfoFileAndAsksNoSignature) {
  Signed s;
  // The server answers with an error page instead of failing, and the agent recognises it by its
  // content. It stops there, so the only download is the page itself, and the older local file is
  // removed too.
  s.system.web[kInfoUrl] = "<html>\r\n<head><title>404 Not Found</title></head>\r\n</html>\r\n";
  s.system.files[autoupdatetest::kInfoFile] = "an older local INFO file";
  std::string errorText;
  EXPECT_FALSE(s.FetchInfo(errorText));
  EXPECT_TRUE(Contains(errorText, "404 File Not Found")) << errorText;
  EXPECT_EQ(0u, s.system.files.count(autoupdatetest::kInfoFile));
  EXPECT_EQ(1u, s.system.downloads.size());
}

TEST(SignedInfoFile, FromAFolderTheSignatureLiesBesideIt) {
  for (const bool signedBeside : {true, false}) {
    Signed s;
    s.system.registry = {{"TestMode", "1"}, {"TestModeDate", "05-MAR-2018"}, {"TestModeURL", "T:\\au"}};
    // The forced check reads the registry now. FetchInfo still names the web address, and the
    // folder replaces it only once the agent knows that test mode is on.
    ASSERT_TRUE(s.agent.CheckTestMode(true));
    s.system.files["T:\\au\\Product.info"] = kInfoBytes;
    if (signedBeside) s.system.files["T:\\au\\Product.info.sig"] = FakeSystem::SignatureOf(kInfoBytes, kKey);
    std::string errorText;
    EXPECT_EQ(signedBeside, s.FetchInfo(errorText)) << errorText;
    EXPECT_TRUE(s.system.downloads.empty());
    if (signedBeside) {
      EXPECT_EQ(kInfoBytes, s.system.files[autoupdatetest::kInfoFile]);
    } else {
      EXPECT_TRUE(Contains(errorText, "Reason: no signature T:\\au\\Product.info.sig beside it")) << errorText;
      EXPECT_EQ(0u, s.system.files.count(autoupdatetest::kInfoFile));
    }
    EXPECT_EQ(1u, s.system.files.count("T:\\au\\Product.info")) << "a file in a folder is never deleted";
  }
}

TEST(SignedInfoFile, AnOlderOfferThanOneBeforeIsARollBack) {
  // Versions are compared as numbers: 11 after 9 passes, although "9" sorts after "11" as text. An
  // equal version passes too, so the same INFO file can be fetched at each probe. A refused offer
  // leaves the stored 12 unchanged.
  const struct {
    const char* highest;  // HighestSignedVersionNew before; nullptr: none
    const char* offered;
    bool ok;
    const char* highestAfter;
  } rows[] = {
      {nullptr, "11", true, "11"}, {"11", "11", true, "11"}, {"9", "11", true, "11"},
      {"12", "11", false, "12"},   {"12", "-5", false, "12"},
  };
  for (const auto& row : rows) {
    Signed s;
    if (row.highest) s.Original("OriginalSetup", "HighestSignedVersionNew", row.highest);
    // The offer is changed in the settings and not in the served bytes, which still say 11. The
    // signature therefore fits in every row, and the version alone decides.
    s.Info("NewSetup", "VersionNew", row.offered);
    std::string errorText;
    EXPECT_EQ(row.ok, s.FetchInfo(errorText)) << row.offered;
    EXPECT_EQ(row.highestAfter, s.Highest()) << row.offered;
    if (row.ok) continue;
    EXPECT_TRUE(Contains(errorText, "<B>The update information is older than one received before.</B>")) << errorText;
    EXPECT_TRUE(
        Contains(errorText, std::string("it offers version ") + row.offered + ", but version 12 was offered before"))
        << errorText;
    EXPECT_EQ(0u, s.system.files.count(autoupdatetest::kInfoFile));
    EXPECT_TRUE(s.LeftOver().empty());
  }
}

// A replayed old offer: the probe stops at the INFO file; nothing is fetched or run.
TEST(SignedInfoFile, ARefusedInfoFileDrivesNoDecision) {
  Signed s;
  s.Original("OriginalSetup", "HighestSignedVersionNew", "12");
  // The offer of 11 is properly signed but lies below the stored 12. The probe ends with code 0
  // after two downloads, so the package is never asked for and the installed version stays 10.
  s.agent.PerformShot();
  EXPECT_TRUE(s.system.Traced("GetOkToPerformAU = 0 - Error downloading .INFO file"));
  EXPECT_EQ(2u, s.system.downloads.size()) << "the INFO file and its signature only";
  EXPECT_TRUE(s.system.Events("run").empty());
  EXPECT_EQ("10", s.ini.Stored(autoupdatetest::kOriginalFile, "OriginalSetup", "VersionOriginal"));
  EXPECT_TRUE(s.Boxes().empty()) << "a scheduled probe shows nothing";
}

// A manual check says why, in test mode too (where an INFO error is otherwise not shown).
TEST(SignedInfoFile, AManualCheckShowsTheRefusal) {
  for (const bool testMode : {false, true}) {
    Signed s;
    if (testMode) {
      s.system.registry = {{"TestMode", "1"}, {"TestModeDate", "05-MAR-2018"}, {"TestModeURL", "T:\\au"}};
      s.system.files["T:\\au\\Product.info"] = kInfoBytes;
    } else {
      s.system.web.erase(kInfoSigUrl);
    }
    // Both cases lack just the signature: on the web it was erased, and in the folder none was put
    // beside the file. The counter makes the check a manual one, without which the refusal would
    // show no box.
    s.state.manualCheckCounter = 1;
    s.agent.PerformShot();
    const std::vector<std::string> boxes = s.Boxes();
    ASSERT_EQ(1u, boxes.size()) << testMode;
    // The search may match only at position 0, so the box has to begin with this text; the file
    // name and the reason may follow.
    EXPECT_EQ(0u, boxes[0].rfind("error 0 [Error] <B>The update information is not signed by its publisher.</B>", 0))
        << boxes[0];
  }
}

TEST(SignedInfoFile, WithoutAKeyNothingChanges) {
  // With no key the missing signature is not even asked for, and no highest version is stored,
  // since that mark belongs to signed offers alone.
  Signed s(false);
  s.system.web.erase(kInfoSigUrl);
  std::string errorText;
  EXPECT_TRUE(s.FetchInfo(errorText));
  EXPECT_EQ(kInfoBytes, s.system.files[autoupdatetest::kInfoFile]);
  EXPECT_EQ(1u, s.system.downloads.size());
  EXPECT_TRUE(s.system.Events("verify").empty());
  EXPECT_EQ("<missing>", s.Highest());
  // An error page is still the local INFO file, as ever.
  s.system.web[kInfoUrl] = "<html><head><title>404 Not Found</title></head></html>";
  // The download counts as failed, yet the page stays as the local file. An agent with a key
  // deletes it in the same case.
  EXPECT_FALSE(s.FetchInfo(errorText));
  EXPECT_EQ(s.system.web[kInfoUrl], s.system.files[autoupdatetest::kInfoFile]);
}

// ---- the update package and the inform page ----

TEST(SignedPackage, OnlyASignedPackageRuns) {
  // An empty why marks the one row in which the package runs. The other rows change only the
  // signature at its address, so the package, its size and its token stay right and cannot be the
  // cause of the refusal.
  const struct {
    const char* what;
    const char* signature;  // nullptr: none; "good": the package's own
    const char* why;
  } rows[] = {
      {"signed", "good", ""},
      {"missing", nullptr, "no signature from http://upd.example/pkg/Setup.exe.sig"},
      {"another key", "SIG OTHER: PPP", "STATUS_INVALID_SIGNATURE"},
      {"another file", "SIG KEY: [NewSetup]", "STATUS_INVALID_SIGNATURE"},
  };
  for (const auto& row : rows) {
    Signed s;
    if (!row.signature)
      s.system.web.erase(std::string(kPackageUrl) + ".sig");
    else if (std::string(row.signature) != "good")
      s.system.web[std::string(kPackageUrl) + ".sig"] = row.signature;
    const bool ran = s.agent.PerformAutoUpdate();
    EXPECT_EQ(std::string(row.why).empty(), ran) << row.what;
    EXPECT_TRUE(s.LeftOver().empty()) << row.what << ": the package and its signature are deleted";
    if (ran) {
      EXPECT_EQ(1u, s.system.Events("run").size());
      EXPECT_EQ(std::vector<std::string>{std::string("verify ") + kFetched + " " + kFetched + ".sig"},
                s.system.Events("verify"));
      continue;
    }
    EXPECT_TRUE(s.system.Events("run").empty()) << row.what;
    // The signature is checked before the running program is asked to close, so a refused package
    // does not cost the user an open program.
    EXPECT_TRUE(s.system.Events("close").empty()) << row.what << ": the program is not shut down";
    const std::vector<std::string> boxes = s.Boxes();
    ASSERT_EQ(1u, boxes.size()) << row.what;
    EXPECT_TRUE(Contains(boxes[0], "<B>The update package is not signed by its publisher.</B><P><P>File: Setup.exe"))
        << boxes[0];
    EXPECT_TRUE(Contains(boxes[0], row.why)) << boxes[0];
    EXPECT_TRUE(Contains(boxes[0], "It was not started.")) << boxes[0];
    EXPECT_EQ("10", s.ini.Stored(autoupdatetest::kOriginalFile, "OriginalSetup", "VersionOriginal"));
  }
}

// Another product's package keeps its old message: the token is checked after the signature,
// on a file that passed it (its tables are never read before).
TEST(SignedPackage, TheTokenIsStillChecked) {
  Signed s;
  // The signature still fits, because only the token that the fake reports for this package is
  // changed. One verification and one token read show that the token check comes second and is not
  // repeated.
  s.system.webTokens[kPackageUrl] = StoredToken("SOMEONE-ELSE");
  EXPECT_FALSE(s.agent.PerformAutoUpdate());
  ASSERT_EQ(1u, s.Boxes().size());
  EXPECT_TRUE(Contains(s.Boxes()[0], "Bad Secret Token!"));
  EXPECT_EQ(1u, s.system.Events("verify").size());
  EXPECT_EQ(1, s.system.tokenReads);
}

// The signed INFO file may name the package's SHA-256: an older signed package served under the
// announced name is refused (with or without a key, once the file names it).
TEST(SignedPackage, TheDigestTheInfoFileNamesBindsThePackage) {
  const std::string package(1000, 'P');
  const std::string digest = DigestOf(package);
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // No digest means no binding. Blanks around it and upper-case letters are accepted, and the
  // comparison applies without a key too. A text such as "abc" is no SHA-256 at all and is refused
  // as such, so that a mistyped entry does not pass for an absent one.
  const struct {
    bool withKey;
    std::string named;
    const char* why;  // empty: it runs
  } rows[] = {
      {true, "", ""},
      {true, digest, ""},
      {true, " " + upper + " ", ""},
      {false, digest, ""},
      {true, DigestOf("an older package"), "its SHA-256 is "},
      {false, DigestOf("an older package"), "its SHA-256 is "},
      {true, "abc", "the INFO file names no SHA-256 but \"abc\""},
  };
  for (const auto& row : rows) {
    Signed s(row.withKey);
    s.Info("NewSetup", "SHA256OfUpdateFile", row.named);
    const bool ran = s.agent.PerformAutoUpdate();
    EXPECT_EQ(std::string(row.why).empty(), ran) << row.named;
    EXPECT_TRUE(s.LeftOver().empty());
    if (ran) continue;
    EXPECT_TRUE(s.system.Events("run").empty());
    // The digest needs only the package itself, so it is compared first, and a mismatch saves the
    // download of the signature.
    EXPECT_TRUE(s.system.Events("verify").empty()) << "refused before its signature is fetched";
    ASSERT_EQ(1u, s.Boxes().size());
    EXPECT_TRUE(Contains(s.Boxes()[0], "<B>The update package is not the one the update information names.</B>"))
        << s.Boxes()[0];
    EXPECT_TRUE(Contains(s.Boxes()[0], row.why)) << s.Boxes()[0];
    const std::string why =
        row.named == "abc" ? row.why : "its SHA-256 is " + digest + ", the INFO file names " + row.named;
    EXPECT_TRUE(s.system.Traced("Digest refused: Setup.exe: " + why));
  }
}

TEST(SignedPackage, OnADrivePathTheSignatureLiesBesideIt) {
  for (const bool signedBeside : {true, false}) {
    Signed s;
    s.Info("NewSetup", "DownloadURL_UPDATE", "E:\\updates");
    // The package is copied from the drive to kFetched, but its signature is used where it lies,
    // so the verify event names a path in each place. The token is set by path here, as no web
    // address is involved.
    s.system.files["E:\\updates\\Setup.exe"] = std::string(1000, 'P');
    s.system.tokens["E:\\updates\\Setup.exe"] = StoredToken();
    if (signedBeside)
      s.system.files["E:\\updates\\Setup.exe.sig"] = FakeSystem::SignatureOf(std::string(1000, 'P'), kKey);
    EXPECT_EQ(signedBeside, s.agent.PerformAutoUpdate());
    EXPECT_TRUE(s.system.downloads.empty());
    if (signedBeside) {
      EXPECT_EQ(std::vector<std::string>{std::string("verify ") + kFetched + " E:\\updates\\Setup.exe.sig"},
                s.system.Events("verify"));
    } else {
      ASSERT_EQ(1u, s.Boxes().size());
      EXPECT_TRUE(Contains(s.Boxes()[0], "no signature E:\\updates\\Setup.exe.sig beside it")) << s.Boxes()[0];
    }
    EXPECT_EQ(signedBeside ? 1u : 0u, s.system.files.count("E:\\updates\\Setup.exe.sig")) << "never deleted there";
  }
}

TEST(SignedInformPage, OnlyASignedPageIsShown) {
  for (const bool signedPage : {true, false}) {
    Signed s;
    const std::string page = s.OfferInformPage();
    // The page signed here is one blank longer than the page served. The key is right, so the
    // single extra byte is what makes the check fail.
    if (!signedPage) s.system.web["http://upd.example/pkg/News.txt.sig"] = FakeSystem::SignatureOf(page + " ", kKey);
    EXPECT_EQ(signedPage, s.agent.PerformAutoInform());
    EXPECT_EQ(signedPage ? 1u : 0u, s.system.informs.size());
    // Showing the page counts as delivering the version, so VersionOriginal moves to 11. After a
    // refusal it stays at 10, and the news can still be offered again.
    EXPECT_EQ(signedPage ? "11" : "10",
              s.ini.Stored(autoupdatetest::kOriginalFile, "OriginalSetup", "VersionOriginal"));
    EXPECT_TRUE(s.LeftOver().empty());
    if (signedPage) continue;
    ASSERT_EQ(1u, s.Boxes().size());
    EXPECT_TRUE(Contains(s.Boxes()[0], "<B>The information page is not signed by its publisher.</B>")) << s.Boxes()[0];
    EXPECT_TRUE(Contains(s.Boxes()[0], "It was not shown.")) << s.Boxes()[0];
  }
}

TEST(SignedInformPage, AnotherPageThanTheNamedOneIsNeverShown) {
  Signed s;
  const std::string page = s.OfferInformPage("Version 9 is out.");
  // The served page has a valid signature of its own; only the digest points to a different page.
  // This is the case a signature cannot catch, an older signed page put in the place of the new
  // one.
  s.Info("AutoInform", "SHA256OfInformFile", DigestOf("NEWS|" + StoredToken() + "|x|y|Version 11 is out."));
  EXPECT_FALSE(s.agent.PerformAutoInform());
  EXPECT_TRUE(s.system.informs.empty());
  ASSERT_EQ(1u, s.Boxes().size());
  EXPECT_TRUE(Contains(s.Boxes()[0], "<B>The information page is not the one the update information names.</B>"))
      << s.Boxes()[0];
  // Naming the digest of the page really served is the only change, and the same agent now shows
  // it, so the refusal left nothing behind that blocks a later try.
  s.Info("AutoInform", "SHA256OfInformFile", DigestOf(page));
  EXPECT_TRUE(s.agent.PerformAutoInform());
  EXPECT_EQ(1u, s.system.informs.size());
}

// ---- holding what was checked ----

// From before its first check to the end of its use, nobody can change a fetched file: each
// check reads it held, the package runs through its hold, and it is removed once let go.
TEST(HeldFetch, EveryCheckAndTheUseSeeTheHeldFile) {
  const std::string package(1000, 'P');
  for (const bool withKey : {true, false}) {
    Signed s(withKey);
    // Naming the digest adds a check that reads the package, so the run with a key covers digest,
    // signature, token and start under one hold, and the run without a key all but the signature.
    s.Info("NewSetup", "SHA256OfUpdateFile", DigestOf(package));
    EXPECT_TRUE(s.agent.PerformAutoUpdate()) << withKey;
    EXPECT_EQ(std::vector<bool>{true}, s.system.heldAtRun) << withKey;
    EXPECT_EQ(std::vector<std::string>{}, s.system.readUnheld) << withKey;
    EXPECT_TRUE(s.system.held.empty()) << withKey;
    // Deleting has to wait until the hold is released. An attempt made too early would be recorded
    // as refused and would leave the package in the download folder.
    EXPECT_EQ(std::vector<std::string>{}, s.system.Events("remove refused")) << withKey;
    EXPECT_TRUE(s.LeftOver().empty()) << withKey;
  }
  Signed info;
  std::string errorText;
  EXPECT_TRUE(info.FetchInfo(errorText)) << errorText;
  EXPECT_EQ(std::vector<std::string>{}, info.system.readUnheld) << "the signed INFO file's stored copy";
  EXPECT_TRUE(info.LeftOver().empty());

  Signed inform;
  inform.OfferInformPage();
  EXPECT_TRUE(inform.agent.PerformAutoInform());
  EXPECT_EQ(std::vector<std::string>{}, inform.system.readUnheld) << "the page is read for showing while held";
  EXPECT_TRUE(inform.LeftOver().empty());
}

// A file another program holds open for writing (or a link in its place) is never checked
// or used.
TEST(HeldFetch, AFileThatCannotBeHeldIsRefused) {
  Signed s;
  // The hold comes before any check, so its failure ends the update with no verification. The box
  // names this as the reason and not a bad signature.
  s.system.unholdable.insert(kFetched);
  EXPECT_FALSE(s.agent.PerformAutoUpdate());
  EXPECT_TRUE(s.system.Events("run").empty());
  EXPECT_TRUE(s.system.Events("verify").empty());
  EXPECT_TRUE(s.system.Events("close").empty()) << "the program is not shut down";
  ASSERT_EQ(1u, s.Boxes().size());
  EXPECT_TRUE(Contains(s.Boxes()[0], "File: Setup.exe<P>Reason: it could not be held for the check")) << s.Boxes()[0];
  EXPECT_TRUE(Contains(s.Boxes()[0], "It was not started.")) << s.Boxes()[0];
  EXPECT_EQ("10", s.ini.Stored(autoupdatetest::kOriginalFile, "OriginalSetup", "VersionOriginal"));
}

// A page that passed its checks but cannot then be read for showing is not shown, and the
// version is not taken as informed.
TEST(HeldFetch, AnInformPageThatCannotBeReadForShowingCountsAsNotShown) {
  Signed counted;
  counted.OfferInformPage();
  ASSERT_TRUE(counted.agent.PerformAutoInform());
  Signed s;
  s.OfferInformPage();
  // The first agent measures how many reads a successful run takes, and the same number makes the
  // last read of the second run fail. Both fixtures must be set up alike, and a read added after
  // the one for showing would move the failure away from it.
  s.system.failingRead = counted.system.reads;  // the last read: the page for showing
  EXPECT_FALSE(s.agent.PerformAutoInform());
  EXPECT_TRUE(s.system.informs.empty());
  EXPECT_TRUE(s.system.Events("open").empty()) << "no address opened in its place";
  EXPECT_EQ("10", s.ini.Stored(autoupdatetest::kOriginalFile, "OriginalSetup", "VersionOriginal"));
  EXPECT_TRUE(s.LeftOver().empty());
}

// The signed INFO file is checked as a stored copy: a copy that is not what came is refused
// before anything reads it as settings.
TEST(HeldFetch, AStoredInfoCopyThatChangedIsRefused) {
  Signed s;
  // The fake changes the bytes while storing them. The copy is compared with what was downloaded
  // before its signature is verified, so the reason names the change and no verify event appears.
  s.system.alteredOnWrite.insert(kPending);
  std::string errorText;
  EXPECT_FALSE(s.FetchInfo(errorText));
  EXPECT_TRUE(Contains(errorText, "Reason: the stored copy changed before the check")) << errorText;
  EXPECT_EQ(0u, s.system.files.count(autoupdatetest::kInfoFile)) << "no local INFO file";
  EXPECT_TRUE(s.system.Events("verify").empty());
  EXPECT_TRUE(s.LeftOver().empty());
}

// ---- the rules ----

TEST(SignedOfferRules, TheHighestOfferOnlyRises) {
  // An equal offer is accepted, and a lower one leaves the mark where it was. With 0 before, -1 is
  // already a roll-back. The last two rows use the ends of the 32-bit range, where a difference
  // taken instead of a comparison could overflow.
  const struct {
    std::int32_t offered, before;
    bool rollBack;
    std::int32_t highest;
  } rows[] = {{5, 0, false, 5}, {5, 5, false, 5}, {4, 5, true, 5}, {6, 5, false, 6}, {-1, 0, true, 0},
              {0x7FFFFFFF, 5, false, 0x7FFFFFFF}, {-0x7FFFFFFF - 1, 5, true, 5}};
  for (const auto& row : rows) {
    const OfferVerdict verdict = JudgeSignedOffer(row.offered, row.before);
    EXPECT_EQ(row.rollBack, verdict.rollBack) << row.offered << " after " << row.before;
    EXPECT_EQ(row.highest, verdict.highest) << row.offered << " after " << row.before;
    EXPECT_EQ(row.rollBack, !verdict.why.empty());
  }
  EXPECT_EQ("it offers version 4, but version 5 was offered before (an old offer replayed)",
            JudgeSignedOffer(4, 5).why);
}

TEST(SignedOfferRules, TheNamedDigest) {
  const std::string digest = DigestOf("x");
  EXPECT_EQ("", DigestProblem("", digest));
  // Blanks alone count as no digest named, so it does not matter that the actual digest could not
  // be computed. Once one is named, an empty actual digest is a problem, since nothing shows that
  // the file is the right one.
  EXPECT_EQ("", DigestProblem("  ", ""));
  EXPECT_EQ("", DigestProblem(digest, digest));
  EXPECT_EQ("", DigestProblem("\t" + digest + " ", digest));
  EXPECT_EQ("its SHA-256 cannot be computed", DigestProblem(digest, ""));
  EXPECT_EQ("its SHA-256 is " + DigestOf("y") + ", the INFO file names " + digest,
            DigestProblem(digest, DigestOf("y")));
  // One digit too many, and below the right length with a "g" in it, are both refused by form
  // before any comparison. The message quotes the text as it was written.
  EXPECT_EQ("the INFO file names no SHA-256 but \"" + digest + "0\"", DigestProblem(digest + "0", digest));
  EXPECT_EQ("the INFO file names no SHA-256 but \"" + digest.substr(1) + "g\"",
            DigestProblem(digest.substr(1) + "g", digest));
}

TEST(SignedOfferRules, MessagesNameTheFileTheReasonAndWhatFollows) {
  // The kind of file selects the opening sentence and the closing one: a package was not started,
  // an INFO file not used, a page not shown. A roll-back concerns the INFO file and ends like it.
  EXPECT_EQ("<B>The update package is not signed by its publisher.</B><P><P>File: Setup.exe<P>Reason: why<P><P>"
            "It was not started.",
            RefusedFileMessage(kUpdateFileKind, "Setup.exe", "why"));
  EXPECT_TRUE(Contains(RefusedFileMessage(kInfoFileKind, "P.info", "w"), "It was not used."));
  EXPECT_TRUE(Contains(RefusedFileMessage(kInformFileKind, "N.txt", "w"), "It was not shown."));
  EXPECT_TRUE(Contains(RollBackMessage("P.info", "w"), "<P>Reason: w<P><P>It was not used."));
}

}  // namespace
