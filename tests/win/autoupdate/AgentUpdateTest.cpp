// The update cycle end to end: real X_ agent copies of auto-update programs built by kpack, INFO
// files and update packages on the loopback nginx (HTTP and HTTPS), the demo engine inside the
// packages, an installed program (the window test program) shut down by each method and
// restarted, questions answered by key, and the agent's restart into the new copy.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "stub/util/Files.h"
#include "tests/support/WinTestSupport.h"
#include "tests/win/autoupdate/AgentScenario.h"
#include "tests/win/autoupdate/TrustedRoot.h"
#include "tests/win/launcher_e2e/HandPackage.h"

using namespace agenttest;

namespace {

constexpr DWORD kStepMs = 60000;     // one stage of a cycle (a download, a package run)
constexpr DWORD kRestartMs = 90000;  // the agent's restart waits ten seconds before the copy

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What every completed update leaves: the engine ran with the INFO file, installed the payload
// and the new program, the version moved on, the shortcuts are gone, the package too.
void ExpectInstalled(const Installation& install) {
  const e2e::EngineReport report = install.Report();
  ASSERT_TRUE(report.exists) << install.Name();
  EXPECT_TRUE(Contains(report.Get("CommandLine"), "/OriginalInfoFile=\"" + install.InfoPath() + "\""))
      << report.Get("CommandLine");
  EXPECT_TRUE(Contains(report.Get("CommandLine"), " /AutoUpdateProg")) << report.Get("CommandLine");
  EXPECT_EQ("1", report.Get("AtomFound"));
  EXPECT_EQ("version 2 of " + install.Name() + "\r\n", handpack::ReadFile(install.Path("Payload.txt")));
  EXPECT_EQ("2", install.Original("OriginalSetup", "VersionOriginal"));
  EXPECT_FALSE(FileExists(install.StartUpLink()));
  EXPECT_FALSE(FileExists(install.CheckLink()));
  EXPECT_FALSE(FileExists(install.Path("X_Updates\\" + install.Name() + "_Update.exe")));
}

// The old agent ends and the program's new copy (the update's agent copy, titled "NAME updated")
// takes over as the new X_ copy.
void ExpectNewAgent(const Installation& install, DWORD oldAgent) {
  EXPECT_EQ(1, install.CountInTrace(".. WinExec - \"" + install.ProgramPath() +
                                    "\" /_ZZ=99 /WAIT=10 /TRANSIENT=|255|255|255|255|255|255|255|255|"))
      << install.TraceLog();
  HWND fresh = install.WaitForAgent(kRestartMs, oldAgent);
  ASSERT_NE(nullptr, fresh) << install.Name() << ": no new agent\n" << install.TraceLog();
  EXPECT_EQ(install.Name() + " updated", e2e::WindowTextOf(fresh));
  EXPECT_TRUE(ProcessesRunning(install.Path("X_" + install.Name() + ".exe")).size() == 1);
  win::KernelHandle old(::OpenProcess(SYNCHRONIZE, FALSE, oldAgent));
  EXPECT_TRUE(!old || ::WaitForSingleObject(old.get(), 10000) == WAIT_OBJECT_0) << "the old agent ended";
}

// The scheduled update with every question: the download question, the main window during the
// download, the install question and the restart question, each photographed.
TEST(AgentUpdate, AScheduledUpdateAsksDownloadsShutsDownInstallsAndRestarts) {
  ASSERT_TRUE(ServersRunning());
  Installation install("AuClose", 0);
  install.WriteOriginal(0);
  Keys offer = install.UpdateOffer(7);
  Installation::Set(offer, "RequestConfirmationBeforeDownload", "1");
  Installation::Set(offer, "RequestConfirmationBeforeInstall", "1");
  Installation::Set(offer, "InformFinish", "1");
  install.Serve({{"NewSetup", offer}});
  ASSERT_TRUE(install.StartApp("close"));
  ASSERT_TRUE(install.StartAgent("/SleepX=0"));
  HWND agent = install.WaitForAgent(30000);
  ASSERT_NE(nullptr, agent);
  const DWORD agentProcess = ProcessOfWindow(agent);

  EXPECT_TRUE(install.AnswerBox("Download it now?", 'Y', "agent_question_download", kStepMs)) << install.TraceLog();
  HWND shown = nullptr;
  const ULONGLONG deadline = ::GetTickCount64() + kStepMs;
  while (!shown && ::GetTickCount64() < deadline) {
    if (::IsWindowVisible(agent) && ChildText(agent, "Static") == "Downloading UPDATE File...") shown = agent;
    testsupport::PumpMessagesFor(20);
  }
  ASSERT_NE(nullptr, shown) << "the main window shows the download";
  EXPECT_EQ("AuClose agent", e2e::WindowTextOf(agent));
  testsupport::SaveScreenshot(agent, "agent_window_download");

  EXPECT_TRUE(install.AnswerBox("Install AuClose Suite now?", 'Y', "agent_question_install", kStepMs));
  EXPECT_TRUE(install.AnswerBox("AuClose Suite has been updated.", 'Y', "agent_question_restart", kStepMs));
  ASSERT_TRUE(install.WaitForTrace("PerformAutoUpdate() - END    Result=TRUE", 1, kStepMs)) << install.TraceLog();
  EXPECT_EQ(1, install.CountInTrace("GetOkToPerformAU = 6 - OK"));
  EXPECT_EQ(1, install.CountInTrace("Shut Down Process() - START  (" + install.AppPath() + ")  Method: Using WM_CLOSE"));
  ExpectInstalled(install);
  EXPECT_EQ("WM_CLOSE 15 255\n", install.AppRecord());
  std::vector<DWORD> apps;
  EXPECT_TRUE(WaitUntil([&] { return !(apps = install.AppProcesses()).empty(); }, kStepMs));
  EXPECT_TRUE(apps.size() == 1 && apps[0] != install.AppId()) << "the program was started again";
  ExpectNewAgent(install, agentProcess);
}

}  // namespace
