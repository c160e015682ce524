// An agent whose package carries the product team's key, end to end: the real X_ agent copy
// fetches INFO files, update packages and inform pages from the loopback nginx, each with its
// ".sig" beside it. Whatever is not signed by the key (missing, another key, a flipped byte, the
// signature of another file) is refused, deleted and named; nothing of it runs or is shown; a
// replayed older offer is refused, and so is a package other than the one whose SHA-256 the
// signed INFO file names; a manual check shows the refusal in its box; signed files go through
// to a completed update.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stub/net/Sha256.h"
#include "stub/util/Files.h"
#include "stub/util/Utils.h"
#include "stub/util/UtilsWin.h"
#include "tests/support/DebugViewer.h"
#include "tests/win/autoupdate/AgentScenario.h"
#include "tests/win/autoupdate/TestSigner.h"
#include "tests/win/launcher_e2e/HandPackage.h"

using namespace agenttest;

namespace {

constexpr DWORD kStepMs = 60000;
constexpr const char* kName = "AuSign";
constexpr const char* kUnsignedInfo = "The update information is not signed by its publisher.";
constexpr const char* kUnsignedPackage = "The update package is not signed by its publisher.";
constexpr const char* kUnsignedPage = "The information page is not signed by its publisher.";
constexpr const char* kNoMatch = "the signature does not match (STATUS_INVALID_SIGNATURE)";

std::string DigestOf(const std::string& bytes) {
  Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return DigestHex(hash.Finish());
}

enum class Signature { kGood, kNone, kOtherKey, kFlippedByte, kOtherFile };

// The AuSign installation with its agent, the team's and another key, and the files it serves;
// whatever it served is removed again however the test ends.
class SignedScenario {
 public:
  SignedScenario()
      : install_(kName, 7), team_(PackageFolder() + "team.der"), other_(PackageFolder() + "other.der") {}
  ~SignedScenario() {
    for (const std::string& path : made_) ::DeleteFileA(path.c_str());
  }
  SignedScenario(const SignedScenario&) = delete;
  SignedScenario& operator=(const SignedScenario&) = delete;

  Installation& install() { return install_; }
  bool KeysReady() const { return team_.ok() && other_.ok(); }
  const TestSigner& team() const { return team_; }

  // Serves bytes as name with a signature of the kind given; a flipped byte lies at flipAt, or in
  // the middle.
  void Put(const std::string& name, std::string bytes, Signature signature,
           std::size_t flipAt = std::string::npos) {
    if (flipAt >= bytes.size()) flipAt = bytes.size() / 2;
    std::string sig;
    switch (signature) {
      case Signature::kGood: sig = team_.SignatureOf(bytes); break;
      case Signature::kNone: break;
      case Signature::kOtherKey: sig = other_.SignatureOf(bytes); break;
      case Signature::kFlippedByte:
        sig = team_.SignatureOf(bytes);
        bytes[flipAt] = static_cast<char>(bytes[flipAt] ^ 0x01);
        break;
      case Signature::kOtherFile: sig = team_.SignatureOf(bytes + "\r\n"); break;
    }
    const std::string path = ServedFolder(kName) + name;
    Remember(path);
    Remember(path + ".sig");
    ::DeleteFileA((path + ".sig").c_str());
    if (!sig.empty()) handpack::WriteFile(path + ".sig", sig);
    // Written whole under another name and renamed: nginx never serves half a file.
    handpack::WriteFile(path + ".new", bytes);
    ::MoveFileExA((path + ".new").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  void ServeInfo(const Sections& sections, Signature signature) {
    Put(std::string(kName) + ".info", IniText(sections), signature);
  }
  // A copy of the signed update package under another name, signed as given.
  void PutPackage(const std::string& name, Signature signature) {
    Put(name, handpack::ReadFile(ServedFolder(kName) + kName + "_Update.exe"), signature);
  }
  // An offer of the update package name as version `version`, nothing shut down or restarted.
  Keys Offer(int version, const std::string& name = std::string(), const std::string& base = std::string()) {
    Keys offer = install_.UpdateOffer(++stamp_, base, name);
    Installation::Set(offer, "VersionNew", std::to_string(version));
    Installation::Set(offer, "ShutDownMethod", "Don't Shut Down");
    Installation::Set(offer, "RestartProcess", "0");
    Installation::Set(offer, "ProductToken", ProductToken());
    return offer;
  }
  Sections InformOffer(int version, const std::string& page) {
    return {{"NewSetup",
             {{"DownloadURL_UPDATE", HttpBase(kName)},
              {"VersionNew", std::to_string(version)},
              {"Stamp", std::to_string(++stamp_)},
              {"ProgramName", "AuSign Suite"},
              {"ProductToken", ProductToken()}}},
            {"General", {{"AutoInform", "1"}}},
            {"AutoInform",
             {{"NameOfInformFile", "News.txt"},
              {"SizeOfInformFile", std::to_string(page.size())},
              {"DownloadURL_INFORM", ""}}}};
  }
  bool Probe(HWND agent) { return install_.Command(agent, 31, 1) == 0; }

 private:
  void Remember(const std::string& path) {
    for (const std::string& known : made_)
      if (known == path) return;
    made_.push_back(path);
  }
  Installation install_;
  TestSigner team_;
  TestSigner other_;
  std::vector<std::string> made_;
  int stamp_ = 1;
};

TEST(AgentSignature, OnlyFilesSignedByTheKeyAreUsedAndAnOlderOfferIsRefused) {
  ASSERT_TRUE(ServersRunning());
  SignedScenario scenario;
  ASSERT_TRUE(scenario.KeysReady()) << "the fixture's keys";
  Installation& install = scenario.install();
  install.WriteOriginal(-1);
  ASSERT_TRUE(install.StartAgent("/SleepX=0"));
  HWND agent = install.WaitForAgent(30000);
  ASSERT_NE(nullptr, agent);
  const std::string infoSig = HttpBase(kName) + "/AuSign.info.sig";
  // CNG's refusal names the signature, downloaded beside the file into the agent's folder.
  const auto mismatch = [&](const std::string& file) {
    return install.Path("X_Updates\\" + file + ".sig") + ": " + kNoMatch;
  };

  // INFO files that the key did not sign: refused before any decision; nothing is fetched after them.
  const struct {
    Signature signature;
    std::string why;
  } infos[] = {
      {Signature::kNone, "no signature at " + infoSig + " (the server sent an error page)"},
      {Signature::kOtherKey, mismatch("AuSign.info")},
      {Signature::kFlippedByte, mismatch("AuSign.info")},
      {Signature::kOtherFile, mismatch("AuSign.info")},
  };
  int refusedInfos = 0;
  for (const auto& row : infos) {
    const std::string line = "Signature refused: AuSign.info: " + row.why;
    const int before = install.CountInTrace(line);
    scenario.ServeInfo({{"NewSetup", scenario.Offer(3)}}, row.signature);
    ASSERT_TRUE(scenario.Probe(agent));
    ++refusedInfos;
    ASSERT_TRUE(install.WaitForTrace("GetOkToPerformAU = 0 - Error downloading .INFO file", refusedInfos, kStepMs))
        << install.TraceLog();
    EXPECT_EQ(before + 1, install.CountInTrace(line)) << install.TraceLog();
    EXPECT_FALSE(FileExists(install.InfoPath())) << "a refused INFO file is not kept";
  }
  EXPECT_EQ(0, install.CountInTrace("PerformAutoUpdate() - START"));
  EXPECT_EQ(0, install.CountInTrace("Download START: " + HttpBase(kName) + "\\AuSign_Update.exe"));

  // Signed offers of packages that the key did not sign: deleted with their signature, never run.
  // From a folder the signature is looked for beside the package there.
  const std::string folder = RemoveTrailingBackslash(ServedFolder(kName));
  const struct {
    const char* file;
    Signature signature;
    std::string why;
    std::string base;
  } packages[] = {
      {"AuSign_Flipped.exe", Signature::kFlippedByte, mismatch("AuSign_Flipped.exe"), ""},
      {"AuSign_Forged.exe", Signature::kOtherKey, mismatch("AuSign_Forged.exe"), ""},
      {"AuSign_Unsigned.exe", Signature::kNone,
       "no signature at " + HttpBase(kName) + "/AuSign_Unsigned.exe.sig (the server sent an error page)", ""},
      {"AuSign_Swapped.exe", Signature::kOtherFile, mismatch("AuSign_Swapped.exe"), ""},
      {"AuSign_Beside.exe", Signature::kNone, "no signature " + folder + "\\AuSign_Beside.exe.sig beside it", folder},
  };
  int cycles = 0;
  for (const auto& row : packages) {
    scenario.PutPackage(row.file, row.signature);
    scenario.ServeInfo({{"NewSetup", scenario.Offer(3, row.file, row.base)}}, Signature::kGood);
    ASSERT_TRUE(scenario.Probe(agent));
    EXPECT_TRUE(install.AnswerBox(kUnsignedPackage, 'O', cycles == 0 ? "agent_error_unsigned_package" : "", kStepMs))
        << install.TraceLog();
    ++cycles;
    ASSERT_TRUE(install.WaitForTrace("PerformAutoUpdate() - END    Result=FALSE", cycles, kStepMs))
        << install.TraceLog();
    EXPECT_EQ(1, install.CountInTrace(std::string("Signature refused: ") + row.file + ": " + row.why))
        << install.TraceLog();
    EXPECT_FALSE(FileExists(install.Path(std::string("X_Updates\\") + row.file)));
    EXPECT_FALSE(FileExists(install.Path(std::string("X_Updates\\") + row.file + ".sig")));
    EXPECT_FALSE(install.Report().exists) << row.file << " ran";
  }
  EXPECT_EQ("3", install.Original("OriginalSetup", "HighestSignedVersionNew"));
  EXPECT_EQ("1", install.Original("OriginalSetup", "VersionOriginal"));

  // A replayed older offer, signed and of a signed package: refused as a roll-back.
  scenario.ServeInfo({{"NewSetup", scenario.Offer(2)}}, Signature::kGood);
  ASSERT_TRUE(scenario.Probe(agent));
  ASSERT_TRUE(install.WaitForTrace("GetOkToPerformAU = 0 - Error downloading .INFO file", ++refusedInfos, kStepMs))
      << install.TraceLog();
  EXPECT_EQ(1, install.CountInTrace("Roll-back refused: AuSign.info: it offers version 2, but version 3 was "
                                    "offered before (an old offer replayed)"))
      << install.TraceLog();
  EXPECT_FALSE(install.Report().exists);

  // Signed offers that name no product or another product (one key may sign several): refused
  // before they change anything; the higher version they offer is not remembered.
  const struct {
    const char* token;  // nullptr: no ProductToken
    const char* why;
  } products[] = {
      {nullptr, "it names no product (no ProductToken in [NewSetup])"},
      {"other", "it is the offer of another product (its ProductToken is not this package's)"},
  };
  for (const auto& row : products) {
    Keys foreign = scenario.Offer(9);
    if (row.token)
      Installation::Set(foreign, "ProductToken", OtherProductToken());
    else
      Installation::Set(foreign, "ProductToken", "");
    scenario.ServeInfo({{"NewSetup", foreign}}, Signature::kGood);
    ASSERT_TRUE(scenario.Probe(agent));
    ASSERT_TRUE(install.WaitForTrace("GetOkToPerformAU = 0 - Error downloading .INFO file", ++refusedInfos, kStepMs))
        << install.TraceLog();
    EXPECT_EQ(1, install.CountInTrace(std::string("Product refused: AuSign.info: ") + row.why)) << install.TraceLog();
    EXPECT_EQ("3", install.Original("OriginalSetup", "HighestSignedVersionNew")) << "nothing changed";
    EXPECT_FALSE(FileExists(install.InfoPath()));
  }

  // A manual check names the refused INFO file in its box.
  scenario.ServeInfo({{"NewSetup", scenario.Offer(3)}}, Signature::kNone);
  ASSERT_TRUE(install.RunProgram("/TEST=2"));
  EXPECT_TRUE(install.AnswerBox("Look for a new version of AuSign Suite?", 'Y', std::string(), kStepMs));
  EXPECT_TRUE(install.AnswerBox(kUnsignedInfo, 'O', "agent_error_unsigned_info", kStepMs)) << install.TraceLog();

  // Inform pages: a flipped byte is refused and nothing is shown; the signed page is shown.
  const std::string page = "NEWS|" + ProductToken() + "|a|b|Version 3 is signed.";
  scenario.Put("News.txt", page, Signature::kFlippedByte, page.size() - 2);  // in the text, not the token
  scenario.ServeInfo(scenario.InformOffer(3, page), Signature::kGood);
  ASSERT_TRUE(scenario.Probe(agent));
  EXPECT_TRUE(install.AnswerBox(kUnsignedPage, 'O', "agent_error_unsigned_inform", kStepMs)) << install.TraceLog();
  ASSERT_TRUE(install.WaitForTrace("PerformAutoInform() - END FALSE", 1, kStepMs)) << install.TraceLog();
  EXPECT_TRUE(WindowsInFolder(install.Folder(), "KRichEditBox").empty());
  scenario.Put("News.txt", page, Signature::kGood);
  scenario.ServeInfo(scenario.InformOffer(3, page), Signature::kGood);
  ASSERT_TRUE(scenario.Probe(agent));
  HWND frame = install.WaitForWindow("KRichEditBox", kStepMs);
  ASSERT_NE(nullptr, frame) << install.TraceLog();
  ::PostMessageA(frame, WM_CLOSE, 0, 0);
  ASSERT_TRUE(install.WaitForTrace("PerformAutoInform() - END TRUE", 1, kStepMs)) << install.TraceLog();
  EXPECT_EQ("3", install.Original("OriginalSetup", "VersionOriginal"));

  // A signed offer that names another SHA-256 than the package has (an older signed package
  // under the announced name): refused before the package's signature is asked for.
  const std::string package = handpack::ReadFile(ServedFolder(kName) + "AuSign_Update.exe");
  Keys older = scenario.Offer(4);
  Installation::Set(older, "SHA256OfUpdateFile", DigestOf(package + "an older build"));
  scenario.ServeInfo({{"NewSetup", older}}, Signature::kGood);
  ASSERT_TRUE(scenario.Probe(agent));
  EXPECT_TRUE(install.AnswerBox("The update package is not the one the update information names.", 'O',
                                "agent_error_unannounced_package", kStepMs))
      << install.TraceLog();
  ASSERT_TRUE(install.WaitForTrace("PerformAutoUpdate() - END    Result=FALSE", ++cycles, kStepMs))
      << install.TraceLog();
  EXPECT_EQ(1, install.CountInTrace("Digest refused: AuSign_Update.exe: its SHA-256 is " + DigestOf(package) +
                                    ", the INFO file names " + DigestOf(package + "an older build")))
      << install.TraceLog();
  EXPECT_FALSE(install.Report().exists);

  // Everything signed, the package named by its SHA-256: the update runs to its end.
  Keys good = scenario.Offer(4);
  Installation::Set(good, "SHA256OfUpdateFile", DigestOf(package));
  scenario.ServeInfo({{"NewSetup", good}}, Signature::kGood);
  ASSERT_TRUE(scenario.Probe(agent));
  ASSERT_TRUE(install.WaitForTrace("PerformAutoUpdate() - END    Result=TRUE", 1, 2 * kStepMs)) << install.TraceLog();
  EXPECT_EQ("version 2 of AuSign\r\n", handpack::ReadFile(install.Path("Payload.txt")));
  EXPECT_EQ("4", install.Original("OriginalSetup", "VersionOriginal"));
  EXPECT_EQ("4", install.Original("OriginalSetup", "HighestSignedVersionNew"));
  EXPECT_EQ(5, install.CountInTrace("Signature refused: AuSign.info: ")) << "four refused files and the manual check's";
  EXPECT_FALSE(FileExists(install.Path("X_Updates\\AuSign_Update.exe")));
  EXPECT_FALSE(FileExists(install.Path("X_Updates\\AuSign_Update.exe.sig")));
}

// In test mode the files come from the folder, each signature beside its file there; the debug
// channel names a refused file and the reason.
TEST(AgentSignature, InTestModeTheSignatureLiesBesideTheFileInTheFolder) {
  ASSERT_TRUE(ServersRunning());
  SignedScenario scenario;
  ASSERT_TRUE(scenario.KeysReady());
  Installation& install = scenario.install();
  install.WriteOriginal(-1);
  const std::string folder = install.Path("source");
  ForceFolders(folder);
  const std::string info = folder + "\\AuSign.info";
  handpack::WriteFile(info, IniText({{"NewSetup", scenario.Offer(1)}}));  // nothing newer
  ASSERT_TRUE(scenario.team().SignFile(info));
  TestModeSwitch testMode;
  testMode.Set(DateToText(LocalNowDateTime()), folder);
  testsupport::DebugViewer viewer;
  ASSERT_TRUE(install.StartAgent("/SleepX=0"));
  HWND agent = install.WaitForAgent(30000);
  ASSERT_NE(nullptr, agent);

  ASSERT_TRUE(scenario.Probe(agent));
  ASSERT_TRUE(install.WaitForTrace("GetOkToPerformAU = 3 - New version is not higher", 1, kStepMs))
      << install.TraceLog();
  EXPECT_EQ(1, install.CountInTrace("Download START: " + info));
  EXPECT_EQ(0, install.CountInTrace("Signature refused"));
  EXPECT_EQ(handpack::ReadFile(info), handpack::ReadFile(install.InfoPath()));

  ::DeleteFileA((info + ".sig").c_str());
  ASSERT_TRUE(scenario.Probe(agent));
  ASSERT_TRUE(install.WaitForTrace("GetOkToPerformAU = 0 - Error downloading .INFO file", 1, kStepMs))
      << install.TraceLog();
  const std::string refused = "Signature refused: AuSign.info: no signature " + info + ".sig beside it";
  EXPECT_EQ(1, install.CountInTrace(refused)) << install.TraceLog();
  EXPECT_TRUE(WaitUntil([&] { return viewer.Text().find(refused) != std::string::npos; }, 10000)) << viewer.Text();
  EXPECT_FALSE(FileExists(install.InfoPath()));
  EXPECT_TRUE(FileExists(info)) << "a file in the folder is never deleted";
  EXPECT_EQ(0, install.CountInTrace("Download START: http"));
}

}  // namespace
