// The i686 stub as the auto-update agent with the product team's key: one cycle against the
// loopback nginx in a 32-bit process. A signed INFO file whose bytes were changed after signing
// is refused by CNG's verification; the signed offer of the signed package is downloaded,
// verified, run (the package is itself an i686 stub with the demo engine) and recorded.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "stub/net/Sha256.h"
#include "stub/util/Files.h"
#include "tests/win/autoupdate/AgentScenario.h"
#include "tests/win/autoupdate/TestSigner.h"
#include "tests/win/launcher_e2e/HandPackage.h"

using namespace agenttest;

namespace {

// The agent's start is one emulated process start; the update runs the package and its engine:
// two more. Each takes about 45 s on a quiet machine and many times that on a busy one.
constexpr DWORD kStartMs = 900000;
constexpr DWORD kUpdateMs = 3 * kStartMs;
constexpr DWORD kProbeMs = 300000;
constexpr const char* kName = "AuSign";

// Waits until the trace log holds text count times, or the agent has ended without it.
bool TraceWhileTheAgentRuns(const Installation& install, const std::string& text, int count, DWORD timeoutMs) {
  WaitUntil(
      [&] { return install.CountInTrace(text) >= count || ProcessesRunning(install.AgentPath()).empty(); },
      timeoutMs);
  return install.CountInTrace(text) >= count;
}

// Serves the INFO file with its signature; flipped: one byte of the served file changed after
// signing. Both go again with the object.
class SignedInfo {
 public:
  explicit SignedInfo(const TestSigner& signer) : signer_(signer), path_(ServedFolder(kName) + kName + ".info") {}
  ~SignedInfo() {
    ::DeleteFileA(path_.c_str());
    ::DeleteFileA((path_ + ".sig").c_str());
  }
  SignedInfo(const SignedInfo&) = delete;
  SignedInfo& operator=(const SignedInfo&) = delete;

  bool Serve(const Sections& sections, bool flipped) const {
    std::string bytes = IniText(sections);
    const std::string signature = signer_.SignatureOf(bytes);
    if (signature.empty()) return false;
    if (flipped) bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
    // Each written whole under another name and renamed: nginx never serves half a file.
    return Place(path_ + ".sig", signature) && Place(path_, bytes);
  }

 private:
  static bool Place(const std::string& path, const std::string& bytes) {
    handpack::WriteFile(path + ".new", bytes);
    return ::MoveFileExA((path + ".new").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
  }
  const TestSigner& signer_;
  std::string path_;
};

TEST(Win32Agent, RefusesAChangedSignedOfferAndRunsTheSignedUpdate) {
  ASSERT_TRUE(ServersRunning()) << "the loopback servers are not running (fixture netservers32)";
  const TestSigner team(PackageFolder() + "team.der");
  ASSERT_TRUE(team.ok()) << "the fixture's key";
  Installation install(kName, 3);
  const SignedInfo info(team);
  install.WriteOriginal(-1);
  ASSERT_TRUE(install.StartAgent("/SleepX=0"));
  HWND agent = install.WaitForAgent(kStartMs);
  ASSERT_NE(nullptr, agent) << install.Diagnosis();

  Sha256::Digest package = {};
  ASSERT_TRUE(Sha256OfFile(ServedFolder(kName) + kName + "_Update.exe", package));
  Keys offer = install.UpdateOffer(2);
  Installation::Set(offer, "VersionNew", "4");
  Installation::Set(offer, "ShutDownMethod", "Don't Shut Down");
  Installation::Set(offer, "RestartProcess", "0");
  Installation::Set(offer, "ProductToken", ProductToken());
  Installation::Set(offer, "SHA256OfUpdateFile", DigestHex(package));

  // Changed after signing: CNG's verification in the 32-bit process says so; nothing is fetched.
  ASSERT_TRUE(info.Serve({{"NewSetup", offer}}, true));
  ASSERT_EQ(0, install.Command(agent, 31, 1)) << "the probe command";
  ASSERT_TRUE(TraceWhileTheAgentRuns(install, "GetOkToPerformAU = 0 - Error downloading .INFO file", 1, kProbeMs))
      << install.TraceLog();
  EXPECT_EQ(1, install.CountInTrace("Signature refused: AuSign.info: " + install.Path("X_Updates\\AuSign.info.sig") +
                                    ": the signature does not match (STATUS_INVALID_SIGNATURE)"))
      << install.TraceLog();
  EXPECT_EQ(0, install.CountInTrace("PerformAutoUpdate() - START")) << install.TraceLog();

  // Signed as served: the package is downloaded, its SHA-256 and signature checked, and run.
  ASSERT_TRUE(info.Serve({{"NewSetup", offer}}, false));
  ASSERT_EQ(0, install.Command(agent, 31, 1)) << "the probe command";
  ASSERT_TRUE(TraceWhileTheAgentRuns(install, "PerformAutoUpdate() - END    Result=TRUE", 1, kUpdateMs))
      << install.TraceLog() << install.Diagnosis();
  EXPECT_EQ("version 2 of AuSign\r\n", handpack::ReadFile(install.Path("Payload.txt")));
  EXPECT_EQ("4", install.Original("OriginalSetup", "VersionOriginal"));
  EXPECT_EQ("4", install.Original("OriginalSetup", "HighestSignedVersionNew"));
  EXPECT_EQ("0", install.Original("OriginalSetup", "VersionUnderWay")) << "cleared once the end was recorded";
  EXPECT_EQ(1, install.CountInTrace("Signature refused: ")) << install.TraceLog();
  EXPECT_FALSE(FileExists(install.Path("X_Updates\\AuSign_Update.exe")));
  EXPECT_FALSE(FileExists(install.Path("X_Updates\\AuSign_Update.exe.sig")));
}

}  // namespace
