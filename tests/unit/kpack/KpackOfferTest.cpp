// kpack offer and kpack check-offer: the offer writer against INFO files read back key by key,
// and the checker against INFO files written by hand for each case the agent decides (sizes at
// the tolerance, stamps, versions, ValidVersions, digests, tokens, missing or foreign
// signatures, another product, a roll-back).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "stub/net/Sha256.h"
#include "stub/package/PackX.h"
#include "tests/unit/kpack/KpackTestSupport.h"
#include "tools/pack/IniDocument.h"
#include "tools/pack/KeyFile.h"
#include "tools/pack/OfferChecker.h"
#include "tools/pack/OfferWriter.h"
#include "tools/pack/Signing.h"
#include "tools/pack/TokenScrambler.h"

namespace {

namespace fs = std::filesystem;
using kpacktest::TempFolder;

// Checks both halves of an offer: INFO text written from a manifest is read back key by key, and
// INFO text, generated or typed by hand, is put before the checker. A fixture builds two packages
// that differ in their product token and records path, size and stored token of the first. Its
// helpers write manifest, INFO and ORIGINAL text to fixed paths in one temporary folder, so calls
// within a test share files, and the order of writing, signing and checking matters. The
// hand-written offers are judged against an installed version 1 whose last stamp was 5.
constexpr const char* kToken = "OFFER-TEST-1";
// 2026-12-17 12:00 as the agent clock's day count; the ORIGINAL files' times lie before it.
constexpr double kNow = 46373.5;

class FixedClock : public autoupdate::AgentClock {
 public:
  double NowDateTime() override { return kNow; }
};

std::string PackageManifest(const std::string& token) {
  return "[info]\nurl = http://example.com/app\ninfo_file = App.info\nprogram = App.exe\ntoken = " + token +
         "\n[files]\nPayload.txt = payload.bin\n";
}

// EXPECT is used because ASSERT cannot leave a function that returns a value; after a failed read
// the test is marked as failed and goes on.
std::string Digest(const std::string& path) {
  Sha256::Digest digest{};
  EXPECT_TRUE(Sha256OfFile(path, digest));
  return DigestHex(digest);
}

// An absent key becomes the text <missing>, so a test can demand absence with a plain comparison,
// as it does for NameOfInformFile.
std::string Get(const std::string& text, const std::string& section, const std::string& key) {
  return kpack::IniDocument(text).Get(section, key).value_or("<missing>");
}

// The two packages share payload, file name and manifest except for the token, so a test can swap
// in the foreign one and have nothing but the product differ.
class KpackOffer : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Write("payload.bin", kpacktest::RandomBytes(5000, 7));
    fs::create_directories(folder_.Path("www"));
    fs::create_directories(folder_.Path("other"));
    ASSERT_EQ(kpacktest::Build(folder_, PackageManifest(kToken), "www/App_v2.exe"), "");
    ASSERT_EQ(kpacktest::Build(folder_, PackageManifest("SOMEONE-ELSE"), "other/App_v2.exe"), "");
    package_ = folder_.Path("www/App_v2.exe");
    size_ = static_cast<std::int64_t>(fs::file_size(package_));
    // The argument false gives the token in its stored, scrambled form, which is also the form of
    // the INFO key ProductToken.
    token_ = TGFileInfo(package_).PackageToken(false);
    ASSERT_TRUE(TryDecodeToken(token_));
  }

  // Loads a manifest and writes its offer in one step. The manifest goes to the folder's root,
  // from which paths such as www/App_v2.exe are named; the INFO file goes to www, beside the
  // package. A later call in the same test meets the INFO file of an earlier one.
  kpack::OfferResult Offer(const std::string& manifest, bool keep = false, std::int64_t now = 1800000000,
                           const std::string& key = std::string()) {
    std::string error;
    const std::string path = folder_.Write("offer.ini", manifest);
    std::optional<kpack::OfferSettings> settings = kpack::LoadOfferManifest(path, error);
    if (!settings) {
      // A manifest refused on loading is reported in the same type as a refused offer, so the
      // refusal table looks at one error text for both.
      kpack::OfferResult failed;
      failed.error = error;
      return failed;
    }
    kpack::OfferRequest request;
    request.settings = *settings;
    request.infoPath = folder_.Path("www/App.info");
    request.keepExisting = keep;
    request.unixNow = now;
    request.privateKeyPath = key;
    return kpack::WriteOffer(request);
  }

  // An ORIGINAL file of version 1 whose last offer had stamp 5.
  std::string Original(const std::string& more = std::string()) {
    // Extra lines land behind Stamp and so inside [OriginalSetup]. A second call replaces the
    // file, which drops the extras of the first.
    return folder_.Write("App.original", "[OriginalSetup]\r\nVersionOriginal=1\r\nStamp=5\r\n" + more);
  }

  // The [NewSetup] of an offer that every installation of version 1 takes, written by hand.
  std::string HandInfo(const std::string& extra = std::string(), std::int64_t size = -1,
                       const std::string& digest = std::string()) {
    // A negative size or an empty digest stands for the package's real value. The size was
    // measured in SetUp, but the digest is computed at the call, so after a swap of the package
    // the new digest would stand beside the old size. Version 2 and stamp 6 lie just above the
    // installed 1 and 5. Extra lines stay in [NewSetup].
    return "[NewSetup]\r\nDownloadURL_UPDATE=http://example.com/app\r\nNameOfUpdateFile=App_v2.exe\r\n"
           "SizeOfUpdateFile=" + std::to_string(size < 0 ? size_ : size) + "\r\nSHA256OfUpdateFile=" +
           (digest.empty() ? Digest(package_) : digest) + "\r\nVersionNew=2\r\nStamp=6\r\nProductToken=" + token_ +
           "\r\n" + extra;
  }

  // Writes the given text to www/App.info and asks for the decision. Signature files are left
  // alone, so a test with a key must have signed exactly these bytes before.
  kpack::OfferCheckResult Check(const std::string& infoText, const std::string& key = std::string(),
                                const std::string& installedToken = std::string(), bool manual = false) {
    kpack::OfferCheckRequest request;
    request.infoPath = folder_.Write("www/App.info", infoText);
    request.originalPath = folder_.Path("App.original");
    // An ORIGINAL file that the test wrote beforehand is kept; otherwise the plain one with
    // version 1 and stamp 5 is made.
    if (!fs::exists(request.originalPath)) Original();
    request.publicKey = key;
    request.installedToken = installedToken;
    request.manualCheck = manual;
    FixedClock clock;
    return kpack::CheckOffer(request, clock);
  }

  // Leaves the private key in a file named after the key, where SignFile looks for it, and returns
  // the public half that the checker needs.
  std::string MakeKey(const std::string& name) {
    std::string pem, error;
    EXPECT_TRUE(kpack::GenerateKey(folder_.Path(name + ".key"), pem, error)) << error;
    const std::optional<std::string> key = kpack::PublicKeyFromPem(pem, error);
    EXPECT_TRUE(key) << error;
    return key.value_or("");
  }

  // The signature goes beside the file with .sig appended and covers the bytes of this moment, so
  // the file must be complete first. A failed ASSERT leaves this helper, not the calling test.
  void SignFile(const std::string& path, const std::string& keyName) {
    std::string error;
    ASSERT_TRUE(kpack::SignFile(path, folder_.Path(keyName + ".key"), path + ".sig", error)) << error;
  }

  TempFolder folder_;
  std::string package_;
  std::int64_t size_ = 0;
  std::string token_;
};

// The INFO and ORIGINAL files are read as the profile functions read them.
TEST(KpackOfferIni, ReadsAsTheProfileFunctionsAndEditsInPlace) {
  const std::string text =
      "; comment=not a key\r\n[NewSetup]\r\n  versionnew = 2 \r\nName=\"  quoted  \"\r\nName=second\r\n"
      "Single='x'\r\nOdd=\"x\r\n[newsetup]\r\nLater=1\r\n[Other]\r\nVersionNew=9\r\n";
  const kpack::IniDocument ini(text);
  EXPECT_EQ(ini.Get("NEWSETUP", "VersionNew").value_or("?"), "2");
  // Of the two Name lines the first counts; the paired quotes are removed but the blanks inside
  // them stay.
  EXPECT_EQ(ini.Get("NewSetup", "Name").value_or("?"), "  quoted  ");
  EXPECT_EQ(ini.Get("NewSetup", "Single").value_or("?"), "x");
  EXPECT_EQ(ini.Get("NewSetup", "Odd").value_or("?"), "\"x");
  EXPECT_FALSE(ini.Get("NewSetup", "Later")) << "only the first section of a name is read";
  EXPECT_FALSE(ini.Get("NewSetup", "; comment"));
  EXPECT_EQ(ini.Get("Other", "VersionNew").value_or("?"), "9");
  EXPECT_EQ(ini.Text(), text) << "read and written back unchanged";

  kpack::IniDocument edited(text);
  // The line is replaced where it stands and takes the spelling given here, so versionnew = 2
  // becomes VersionNew=3.
  edited.Set("NewSetup", "VersionNew", "3");
  // A new key joins the end of the first [NewSetup]; put into the later [newsetup] it would not be
  // found by Get.
  edited.Set("NewSetup", "Stamp", "7");
  edited.Set("AutoInform", "NameOfInformFile", "App.inform");
  EXPECT_EQ(edited.Text(),
            "; comment=not a key\r\n[NewSetup]\r\nVersionNew=3\r\nName=\"  quoted  \"\r\nName=second\r\n"
            "Single='x'\r\nOdd=\"x\r\nStamp=7\r\n[newsetup]\r\nLater=1\r\n[Other]\r\nVersionNew=9\r\n\r\n"
            "[AutoInform]\r\nNameOfInformFile=App.inform\r\n");
}

constexpr const char* kOfferManifest =
    "[offer]\npackage = www/App_v2.exe\nurl = http://example.com/app\nversion = 2\nprogram_name = App\n"
    "running_process = <Application Folder>App.exe\nshut_down_method = Using WM_CLOSE\nrestart_process = yes\n"
    "valid_versions = 1\n";

TEST_F(KpackOffer, WritesWhatTheAgentComparesFromThePublishedPackage) {
  const kpack::OfferResult result = Offer(kOfferManifest);
  ASSERT_TRUE(result.ok) << result.error;
  const std::string info = folder_.Read("www/App.info");
  EXPECT_EQ(info, result.infoText);
  EXPECT_EQ(Get(info, "NewSetup", "NameOfUpdateFile"), "App_v2.exe");
  EXPECT_EQ(Get(info, "NewSetup", "SizeOfUpdateFile"), std::to_string(size_));
  EXPECT_EQ(Get(info, "NewSetup", "SHA256OfUpdateFile"), Digest(package_));
  EXPECT_EQ(Get(info, "NewSetup", "VersionNew"), "2");
  EXPECT_EQ(Get(info, "NewSetup", "Stamp"), "1800000000");
  // Scrambling gives the same letters for the same token, which makes this direct comparison
  // possible.
  EXPECT_EQ(Get(info, "NewSetup", "ProductToken"), kpack::ScrambleToken(kToken));
  EXPECT_EQ(Get(info, "NewSetup", "DownloadURL_UPDATE"), "http://example.com/app");
  EXPECT_EQ(Get(info, "NewSetup", "ShutDownMethod"), "Using WM_CLOSE");
  EXPECT_EQ(Get(info, "NewSetup", "RestartProcess"), "1");
  EXPECT_EQ(Get(info, "NewSetup", "RunningProcess"), "<Application Folder>App.exe");
  EXPECT_EQ(Get(info, "NewSetup", "ValidVersions"), "1");
  EXPECT_EQ(Get(info, "AutoInform", "NameOfInformFile"), "<missing>");

  // What it wrote is what an installation of version 1 takes.
  const kpack::OfferCheckResult check = Check(info);
  EXPECT_TRUE(check.wouldUpdate) << check.reason;
  // Code 6 goes with an update, but it can also come with a package that is refused afterwards, so
  // wouldUpdate is checked as well.
  EXPECT_EQ(check.code, 6);
}

TEST_F(KpackOffer, KeepsTheKeysItDoesNotOwnAndTheVersionMustRise) {
  // The stamp 1900000000 lies ahead of Offer's default time 1800000000, so the accepted offer must
  // get 1900000001, one above the old stamp, instead of the time.
  const std::string existing =
      "; written by the release team\r\n[NewSetup]\r\nVersionNew=2\r\nStamp=1900000000\r\n"
      "SizeOfUpdateFile=1\r\nRequestConfirmationBeforeDownload=1\r\nCustom=kept\r\n[Vendor]\r\nNote=also kept\r\n";
  struct Case {
    const char* version;
    bool ok;
  } cases[] = {{"1", false}, {"2", false}, {"3", true}};
  for (const Case& c : cases) {
    folder_.Write("www/App.info", existing);
    const std::string manifest = "[offer]\npackage = www/App_v2.exe\nurl = http://example.com/app\nversion = " +
                                 std::string(c.version) + "\n";
    const kpack::OfferResult result = Offer(manifest, true);
    EXPECT_EQ(result.ok, c.ok) << "version " << c.version << ": " << result.error;
    if (!c.ok) {
      EXPECT_NE(result.error.find("not higher"), std::string::npos) << result.error;
      EXPECT_EQ(folder_.Read("www/App.info"), existing) << "a refused offer leaves the file as it was";
      continue;
    }
    const std::string info = folder_.Read("www/App.info");
    EXPECT_EQ(info.rfind("; written by the release team\r\n", 0), 0u) << info;
    EXPECT_EQ(Get(info, "NewSetup", "Custom"), "kept");
    EXPECT_EQ(Get(info, "NewSetup", "RequestConfirmationBeforeDownload"), "1");
    EXPECT_EQ(Get(info, "Vendor", "Note"), "also kept");
    EXPECT_EQ(Get(info, "NewSetup", "SizeOfUpdateFile"), std::to_string(size_));
    EXPECT_EQ(Get(info, "NewSetup", "VersionNew"), "3");
    // The clock lies before the last stamp: the stamp still moves on.
    EXPECT_EQ(Get(info, "NewSetup", "Stamp"), "1900000001");
  }
  // Without --keep an existing file is never replaced.
  const kpack::OfferResult replaced = Offer(kOfferManifest);
  // The last round left version 3 in the file, so this offer of version 2 is too low as well; the
  // message expected is nevertheless the one about the existing file.
  EXPECT_FALSE(replaced.ok);
  EXPECT_NE(replaced.error.find("--keep"), std::string::npos) << replaced.error;
}

TEST_F(KpackOffer, RefusesWhatTheAgentWouldRefuse) {
  folder_.Write("junk.exe", kpacktest::RandomBytes(3000, 3));
  ASSERT_EQ(kpacktest::Build(folder_, "[files]\nPayload.txt = payload.bin\n", "notoken.exe"), "");
  // The content is the valid package, so the trailing dot of the name is the one thing to object
  // to.
  fs::copy_file(package_, folder_.Path("App_v2.exe."));
  {
    std::ofstream huge(folder_.Path("huge.exe"), std::ios::binary);
  }
  // The shift is done in 64 bits because 1 << 31 does not fit into int.
  fs::resize_file(folder_.Path("huge.exe"), std::uint64_t{1} << 31);  // sparse: one byte above int32
  // The second field of a page carries the scrambled token; here it belongs to another product
  // than the package does.
  folder_.Write("other.inform", "x|" + kpack::ScrambleToken("SOMEONE-ELSE") + "|||Version 2 is out.");
  // Some rows hinge on a detail: WM_close differs from the accepted method in case alone, the list
  // 1, 2 holds a blank, and the break inside the quoted program name leaves a second line without
  // an equals sign.
  struct Case {
    std::string manifest;
    const char* error;
  } cases[] = {
      {"[offer]\npackage = www/App_v2.exe\nurl = u\nversion = 2\nshut_down_method = Using WM_close\n",
       "is none of"},
      {"[offer]\npackage = www/App_v2.exe\nurl = u\nversion = 2\nvalid_versions = 1, 2\n", "no blanks"},
      {"[offer]\npackage = www/App_v2.exe\nurl = u\nversion = 0\n", "version"},
      {"[offer]\npackage = www/App_v2.exe\nurl = u\n", "needs a version"},
      {"[offer]\npackage = www/App_v2.exe\nversion = 2\n", "names no url"},
      {"[offer]\npackage = www/App_v2.exe\nurl = u\nversion = 2\nrestart = yes\n", "unknown key"},
      {"[offer]\npackage = www/App_v2.exe\nurl = u\nversion = 2\nprogram_name = \"A\nB\"\n", "is no key = value"},
      {"[offer]\npackage = junk.exe\nurl = u\nversion = 2\n", "no valid package"},
      {"[offer]\npackage = notoken.exe\nurl = u\nversion = 2\n", "no product token"},
      {"[offer]\npackage = App_v2.exe.\nurl = u\nversion = 2\n", "not a plain file name"},
      {"[offer]\npackage = huge.exe\nurl = u\nversion = 2\n", "more than an agent takes"},
      {"[offer]\npackage = www/App_v2.exe\nurl = u\nversion = 2\n[inform]\npage = other.inform\n",
       "does not carry the update package's token"},
  };
  for (const Case& c : cases) {
    const kpack::OfferResult result = Offer(c.manifest);
    EXPECT_FALSE(result.ok) << c.manifest;
    EXPECT_NE(result.error.find(c.error), std::string::npos) << c.manifest << " -> " << result.error;
    EXPECT_FALSE(folder_.Exists("www/App.info")) << c.manifest;
  }
}

// The page carries the package's token, so it passes the check that refuses a foreign page. Name,
// size and digest are taken from the page, address and width from the manifest.
TEST_F(KpackOffer, TheInformPageIsNamedMeasuredAndDigested) {
  const std::string page = folder_.Write("www/App.inform", "x|" + kpack::ScrambleToken(kToken) + "|||Version 2 is out.");
  const kpack::OfferResult result =
      Offer(std::string(kOfferManifest) + "[inform]\npage = www/App.inform\ndownload_url = http://example.com/get\n"
                                          "width = 400\ninform_only = yes\n");
  ASSERT_TRUE(result.ok) << result.error;
  const std::string info = result.infoText;
  EXPECT_EQ(Get(info, "AutoInform", "NameOfInformFile"), "App.inform");
  EXPECT_EQ(Get(info, "AutoInform", "SizeOfInformFile"), std::to_string(fs::file_size(page)));
  EXPECT_EQ(Get(info, "AutoInform", "SHA256OfInformFile"), Digest(page));
  EXPECT_EQ(Get(info, "AutoInform", "DownloadURL_INFORM"), "http://example.com/get");
  EXPECT_EQ(Get(info, "AutoInform", "AutoInformW"), "400");
  EXPECT_EQ(Get(info, "General", "AutoInform"), "1");
  const kpack::OfferCheckResult check = Check(info);
  EXPECT_TRUE(check.wouldUpdate) << check.reason;
}

// Hand-written INFO files against an installation of version 1 whose last offer had stamp 5.
TEST_F(KpackOffer, CheckGivesTheAgentsDecisionForHandWrittenOffers) {
  const std::string wrongDigest(64, 'a');
  // A size may be off by 99 bytes but not by 100. Stamp 5 equals the last one and stops with code
  // 2 unless the check is manual, and version 1 is not above the installed 1. In ValidVersions a
  // blank counts: the list 0, 1 does not match the installed version 1, whereas 0,1 without the
  // blank does.
  struct Case {
    const char* what;
    std::string info;
    bool manual;
    // Code and update are judged apart: the row with another digest reaches code 6 and still gives
    // no update.
    int code;
    const char* reason;  // nullptr: it would update
  } cases[] = {
      {"the offer as it should be", HandInfo(), false, 6, nullptr},
      {"size 99 bytes above", HandInfo("", size_ + 99), false, 6, nullptr},
      {"size 99 bytes below", HandInfo("", size_ - 99), false, 6, nullptr},
      {"size 100 bytes above", HandInfo("", size_ + 100), false, 5, "5 Download file size error"},
      {"size 100 bytes below", HandInfo("", size_ - 100), false, 5, "5 Download file size error"},
      {"the stamp of the last offer",
       "[NewSetup]\r\nDownloadURL_UPDATE=u\r\nNameOfUpdateFile=App_v2.exe\r\nSizeOfUpdateFile=" + std::to_string(size_) +
           "\r\nVersionNew=2\r\nStamp=5\r\n",
       false, 2, "2 Too early for retesting"},
      {"the stamp of the last offer, a manual check",
       "[NewSetup]\r\nDownloadURL_UPDATE=u\r\nNameOfUpdateFile=App_v2.exe\r\nSizeOfUpdateFile=" + std::to_string(size_) +
           "\r\nVersionNew=2\r\nStamp=5\r\n",
       true, 6, nullptr},
      {"the installed version",
       "[NewSetup]\r\nVersionNew=1\r\nStamp=6\r\nNameOfUpdateFile=App_v2.exe\r\nSizeOfUpdateFile=" + std::to_string(size_),
       false, 3, "3 New version is not higher then old version"},
      {"ValidVersions without 1", HandInfo("ValidVersions=2,3\r\n"), false, 4, "4 \"Valid for version\" mismatch"},
      {"ValidVersions with a blank", HandInfo("ValidVersions=0, 1\r\n"), false, 4, "mismatch"},
      {"ValidVersions with 1", HandInfo("ValidVersions=0,1\r\n"), false, 6, nullptr},
      {"another digest", HandInfo("", -1, wrongDigest), false, 6, "not the one the offer names"},
      {"no url", "[NewSetup]\r\nNameOfUpdateFile=App_v2.exe\r\nVersionNew=2\r\nStamp=6\r\nSizeOfUpdateFile=" +
                     std::to_string(size_),
       false, 5, "5 Download file size error"},  // no source to measure: only a drive, UNC or web address is one
      {"a name with a folder", HandInfo("").replace(HandInfo("").find("App_v2.exe"), 10, "..\\App_v2.exe"), false, 6,
       nullptr},
      {"an empty file", "", false, 0, "0 Error downloading .INFO file"},
  };
  for (const Case& c : cases) {
    const kpack::OfferCheckResult result = Check(c.info, "", "", c.manual);
    EXPECT_EQ(result.code, c.code) << c.what;
    EXPECT_EQ(result.wouldUpdate, c.reason == nullptr) << c.what << ": " << result.reason;
    if (c.reason) {
      EXPECT_NE(result.reason.find(c.reason), std::string::npos) << c.what << ": " << result.reason;
    }
  }
}

TEST_F(KpackOffer, CheckComparesThePackageWithTheInstalledProduct) {
  const std::string installed = kpack::ScrambleToken(kToken);
  EXPECT_TRUE(Check(HandInfo(), "", installed).wouldUpdate);
  // The package of another product under the announced name and size.
  fs::copy_file(folder_.Path("other/App_v2.exe"), package_, fs::copy_options::overwrite_existing);
  // HandInfo takes the swapped file's digest by itself, but the size must be passed, since size_
  // still describes the package built in SetUp.
  const kpack::OfferCheckResult result = Check(HandInfo("", static_cast<std::int64_t>(fs::file_size(package_)), ""),
                                               "", installed);
  EXPECT_FALSE(result.wouldUpdate);
  EXPECT_NE(result.reason.find("Bad Secret Token!"), std::string::npos) << result.reason;
}

// With a public key the INFO file must pass its own checks before any decision, so its refusal
// shows code 0; a missing package signature comes to light later, with code 6 already reached.
TEST_F(KpackOffer, CheckOfASignedOfferFollowsTheAgentWithAKey) {
  const std::string team = MakeKey("team");
  MakeKey("other");
  const std::string installed = kpack::ScrambleToken(kToken);
  SignFile(package_, "team");
  const std::string infoPath = folder_.Path("www/App.info");
  // Several rows alter one value of a good offer. ZZZZ cannot come from the scrambler, whose
  // letters end at W, and HighestSignedVersionNew=3 makes the offered version 2 a step back.
  struct Case {
    const char* what;
    std::string info;
    const char* signer;   // nullptr: no INFO signature
    std::string original;
    const char* reason;   // nullptr: it would update
  } cases[] = {
      {"signed by the team", HandInfo(), "team", "", nullptr},
      {"no signature", HandInfo(), nullptr, "", "no signature"},
      {"signed by another key", HandInfo(), "other", "", "the INFO file is refused: its signature"},
      {"no ProductToken",
       "[NewSetup]\r\nDownloadURL_UPDATE=u\r\nNameOfUpdateFile=App_v2.exe\r\nSizeOfUpdateFile=" + std::to_string(size_) +
           "\r\nVersionNew=2\r\nStamp=6\r\n",
       "team", "", "names no product"},
      {"another product", HandInfo().replace(HandInfo().find(token_), token_.size(), kpack::ScrambleToken("X-2")),
       "team", "", "another product"},
      {"a ProductToken that does not decode", HandInfo().replace(HandInfo().find(token_), 4, "ZZZZ"), "team", "",
       "is no package token"},
      {"an older offer than one taken before", HandInfo(), "team", "HighestSignedVersionNew=3\r\n", "roll-back"},
  };
  for (const Case& c : cases) {
    // Otherwise the unsigned row would find the valid signature of the row before, which was made
    // over the same text.
    fs::remove(infoPath + ".sig");
    // Rewritten for each row, so the roll-back line stays with its own row.
    Original(c.original);
    folder_.Write("www/App.info", c.info);
    if (c.signer) SignFile(infoPath, c.signer);
    const kpack::OfferCheckResult result = Check(c.info, team, installed);
    // Check rewrote the same bytes: the signature still covers them.
    EXPECT_EQ(result.wouldUpdate, c.reason == nullptr) << c.what << ": " << result.reason;
    if (c.reason) {
      EXPECT_NE(result.reason.find(c.reason), std::string::npos) << c.what << ": " << result.reason;
      EXPECT_EQ(result.code, 0) << c.what << ": a refused INFO file drives no decision";
    }
  }
  // The package's own signature is missing.
  Original();
  // The INFO file is signed again below, so its decision is reached and the package is what gets
  // refused.
  fs::remove(package_ + ".sig");
  folder_.Write("www/App.info", HandInfo());
  SignFile(infoPath, "team");
  const kpack::OfferCheckResult unsigned_package = Check(HandInfo(), team, installed);
  EXPECT_EQ(unsigned_package.code, 6);
  EXPECT_FALSE(unsigned_package.wouldUpdate);
  EXPECT_NE(unsigned_package.reason.find("update package App_v2.exe is refused: its signature"), std::string::npos)
      << unsigned_package.reason;
}

TEST_F(KpackOffer, ASignedOfferIsTakenByTheAgentItWasWrittenFor) {
  const std::string team = MakeKey("team");
  const kpack::OfferResult result = Offer(kOfferManifest, false, 1800000000, folder_.Path("team.key"));
  ASSERT_TRUE(result.ok) << result.error;
  const std::vector<std::string> written = {folder_.Path("www/App_v2.exe.sig"), folder_.Path("www/App.info"),
                                            folder_.Path("www/App.info.sig")};
  for (const std::string& file : written)
    EXPECT_NE(std::find(result.written.begin(), result.written.end(), file), result.written.end()) << file;
  // Built here instead of through Check, which would write the INFO file anew; the checker reads
  // the files exactly as the offer left them.
  kpack::OfferCheckRequest request;
  request.infoPath = folder_.Path("www/App.info");
  request.originalPath = Original();
  request.publicKey = team;
  request.installedToken = kpack::ScrambleToken(kToken);
  FixedClock clock;
  const kpack::OfferCheckResult check = kpack::CheckOffer(request, clock);
  EXPECT_TRUE(check.wouldUpdate) << check.reason;
  // A key that is no key leaves nothing behind.
  fs::remove_all(folder_.Path("www/App.info"));
  // The INFO file was removed first, because an offer without keep is refused over an existing one
  // and the key would not be what fails.
  folder_.Write("bad.key", "not a key");
  EXPECT_FALSE(Offer(kOfferManifest, false, 1800000000, folder_.Path("bad.key")).ok);
  EXPECT_FALSE(folder_.Exists("www/App.info"));
}

}  // namespace
