// Offers written by kpack offer (the host kpack, signed with the team's key: fixture
// agentoffers) and checked by kpack check-offer (the Windows kpack.exe, on the installation's own
// ORIGINAL file and program, signatures checked through CNG), then taken by a real X_ agent of
// the AuOffer scenario: what check-offer says the agent would do, it does.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "stub/util/Files.h"
#include "stub/util/UtilsWin.h"
#include "stub/util/WinHandle.h"
#include "tests/support/WinTestSupport.h"
#include "tests/win/autoupdate/AgentScenario.h"
#include "tests/win/launcher_e2e/HandPackage.h"

using namespace agenttest;

namespace {

// Upper limits, not delays: the waits poll and return as soon as their condition holds. The whole
// download and installation gets three times kStepMs.
constexpr DWORD kStepMs = 60000;
constexpr DWORD kCheckMs = 60000;
constexpr const char* kName = "AuOffer";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The defaults describe a run that never started, and its exit code 0 looks like success. Assert
// finished before looking at exitCode.
struct CheckRun {
  bool finished = false;
  DWORD exitCode = 0;
  std::string out;
  std::string err;
};

// The TRUE in the security attributes lets a child process inherit the handle. CREATE_ALWAYS
// empties the file, so no output of an earlier run can be mistaken for this one's.
win::FileHandle InheritableFile(const std::string& path) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  return win::FileHandle(::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
}

// kpack.exe check-offer INFO --original ORIGINAL --package PROGRAM --base FOLDER, its output kept.
CheckRun CheckOffer(const Installation& install, const std::string& info) {
  const std::string outPath = install.Path("check-offer.out");
  const std::string errPath = install.Path("check-offer.err");
  CheckRun run;
  {
    // The handles live in this inner block so that they are closed before the files are read
    // below; a reader that does not share write access could not open them otherwise.
    win::FileHandle out = InheritableFile(outPath);
    win::FileHandle err = InheritableFile(errPath);
    if (!out || !err) return run;
    // The base folder loses its trailing backslash because it stands in quotes: in "C:\www\" the
    // usual argument parsing takes \" for a quote character and the argument would not end there.
    std::string command = "\"" + testsupport::ThisProgramFolder() + "kpack.exe\" check-offer \"" + info +
                          "\" --original \"" + install.OriginalPath() + "\" --package \"" + install.ProgramPath() +
                          "\" --base \"" + RemoveTrailingBackslash(ServedFolder(kName)) + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    // The three handles count only with this flag, and the child can use them only because
    // CreateProcessA below is told to inherit handles.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out.get();
    startup.hStdError = err.get();
    PROCESS_INFORMATION process{};
    if (!::CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                          &process))
      return run;
    win::KernelHandle processHandle(process.hProcess);
    win::KernelHandle thread(process.hThread);
    // After a timeout finished stays false and the child is ended with 255. TerminateProcess does
    // not wait, so the exit code read next means something only for a finished run.
    run.finished = ::WaitForSingleObject(processHandle.get(), kCheckMs) == WAIT_OBJECT_0;
    if (!run.finished) ::TerminateProcess(processHandle.get(), 255);
    ::GetExitCodeProcess(processHandle.get(), &run.exitCode);
  }
  run.out = handpack::ReadFile(outPath);
  run.err = handpack::ReadFile(errPath);
  return run;
}

// The offer that the fixture wrote with kpack offer, served as the scenario's INFO file with its
// signature; removed again however the test ends.
class ServedOffer {
 public:
  // The signature goes first, so the INFO file is never served without it. If that copy fails, the
  // INFO file is not copied at all and copied() reports false.
  explicit ServedOffer(const std::string& staged) : target_(ServedFolder(kName) + kName + ".info") {
    copied_ = ::CopyFileA((staged + ".sig").c_str(), (target_ + ".sig").c_str(), FALSE) &&
              ::CopyFileA(staged.c_str(), target_.c_str(), FALSE);
  }
  // Reverse order of the constructor: the INFO file goes before its signature.
  ~ServedOffer() {
    ::DeleteFileA(target_.c_str());
    ::DeleteFileA((target_ + ".sig").c_str());
  }
  // A copy would delete the served files in its own destructor while the first object still needs
  // them.
  ServedOffer(const ServedOffer&) = delete;
  ServedOffer& operator=(const ServedOffer&) = delete;
  bool copied() const { return copied_; }
  const std::string& Path() const { return target_; }

 private:
  std::string target_;
  bool copied_ = false;
};

// Staged("offer") gives the fixture's offer\AuOffer.info below the package folder; its signature
// lies beside it with .sig appended.
std::string Staged(const std::string& folder) { return PackageFolder() + folder + "\\" + kName + ".info"; }

// check-offer runs before the agent, while the ORIGINAL file still holds version 1. The agent's
// update raises it to 2, after which the same offer would no longer be newer.
TEST(AgentOffer, AnOfferWrittenByKpackIsCheckedTakenAndInstalled) {
  ASSERT_TRUE(ServersRunning());
  // Slot 11 sets the program's file time to 9:00:44, from 11 / 15 minutes and 11 % 15 * 4 seconds.
  Installation install(kName, 11);
  // With interval 0 the agent makes one probe soon after its start, so the test need not ask for
  // one by command.
  install.WriteOriginal(0);
  ServedOffer offer(Staged("offer"));
  ASSERT_TRUE(offer.copied()) << Staged("offer");
  const std::string info = handpack::ReadFile(offer.Path());
  EXPECT_TRUE(Contains(info, "ProductToken=" + ProductToken())) << info;

  const CheckRun check = CheckOffer(install, offer.Path());
  ASSERT_TRUE(check.finished);
  EXPECT_EQ(0u, check.exitCode) << check.out << check.err;
  EXPECT_TRUE(Contains(check.out, "INFO file signature: ok")) << check.out;
  EXPECT_TRUE(Contains(check.out, "INFO file product: the installed program's")) << check.out;
  EXPECT_TRUE(Contains(check.out, "decision: 6 OK")) << check.out;
  EXPECT_TRUE(Contains(check.out, "  signature: ok")) << check.out;
  EXPECT_TRUE(Contains(check.out, "would update")) << check.out;

  // The program must run before the agent starts: the trace is expected to show exactly one
  // shutdown of it, by WM_CLOSE.
  ASSERT_TRUE(install.StartApp("close"));
  ASSERT_TRUE(install.StartAgent("/SleepX=0"));
  ASSERT_NE(nullptr, install.WaitForAgent(30000)) << install.Diagnosis();
  // The END line is awaited first because the checks below read the log and the files once,
  // without waiting.
  ASSERT_TRUE(install.WaitForTrace("PerformAutoUpdate() - END    Result=TRUE", 1, 3 * kStepMs))
      << install.TraceLog() << install.Diagnosis();
  EXPECT_EQ(1, install.CountInTrace("GetOkToPerformAU = 6 - OK")) << install.TraceLog();
  EXPECT_EQ(1, install.CountInTrace("Shut Down Process() - START  (" + install.AppPath() + ")  Method: Using WM_CLOSE"));
  // Only a package that really ran leaves this file; the trace alone would not prove it.
  EXPECT_EQ("version 2 of AuOffer\r\n", handpack::ReadFile(install.Path("Payload.txt")));
  EXPECT_EQ("2", install.Original("OriginalSetup", "VersionOriginal"));
  EXPECT_EQ("2", install.Original("OriginalSetup", "HighestSignedVersionNew"));
  // The Installation constructor created both links, so their absence shows that the update
  // removed them.
  EXPECT_FALSE(FileExists(install.StartUpLink()));
  EXPECT_FALSE(FileExists(install.CheckLink()));
}

// The package was built again after its offer was written: check-offer says the agent would
// refuse it, and the agent refuses it, runs nothing and keeps its version.
TEST(AgentOffer, WhatCheckOfferRefusesTheAgentRefusesToo) {
  ASSERT_TRUE(ServersRunning());
  Installation install(kName, 12);
  install.WriteOriginal(0);
  ServedOffer offer(Staged("offer-next"));
  ASSERT_TRUE(offer.copied()) << Staged("offer-next");

  const CheckRun check = CheckOffer(install, offer.Path());
  ASSERT_TRUE(check.finished);
  EXPECT_EQ(1u, check.exitCode) << check.out << check.err;
  // Decision 6 stands beside the refusal: the INFO file's own tests pass, and only the comparison
  // of the package's SHA-256 fails.
  EXPECT_TRUE(Contains(check.out, "decision: 6 OK")) << check.out;
  EXPECT_TRUE(Contains(check.err, "would not update: the update package AuOffer_Next.exe is refused: not the one "
                                  "the offer names: its SHA-256 is "))
      << check.err;
  EXPECT_EQ(1, std::count(check.err.begin(), check.err.end(), '\n')) << "one line: " << check.err;

  ASSERT_TRUE(install.StartApp("close"));
  ASSERT_TRUE(install.StartAgent("/SleepX=0"));
  ASSERT_NE(nullptr, install.WaitForAgent(30000)) << install.Diagnosis();
  // The box has to be answered before the END line is awaited, since an open box holds the agent.
  EXPECT_TRUE(install.AnswerBox("The update package is not the one the update information names.", 'O',
                                "agent_error_offer_rebuilt_package", 3 * kStepMs))
      << install.TraceLog() << install.Diagnosis();
  ASSERT_TRUE(install.WaitForTrace("PerformAutoUpdate() - END    Result=FALSE", 1, kStepMs)) << install.TraceLog();
  EXPECT_EQ(1, install.CountInTrace("Digest refused: AuOffer_Next.exe: its SHA-256 is ")) << install.TraceLog();
  // The refusal comes before the running program is touched, so no shutdown may have begun.
  EXPECT_EQ(0, install.CountInTrace("Shut Down Process() - START")) << install.TraceLog();
  EXPECT_FALSE(install.Report().exists) << "the package ran";
  EXPECT_FALSE(FileExists(install.Path("Payload.txt")));
  EXPECT_EQ("1", install.Original("OriginalSetup", "VersionOriginal"));
  EXPECT_EQ(1u, install.AppProcesses().size()) << "the program still runs";
}

}  // namespace
