// The update cycle end to end: real X_ agent copies of auto-update programs built by kpack, INFO
// files and update packages on the loopback nginx (HTTP and HTTPS), the demo engine inside the
// packages, an installed program (the window test program) shut down by each method and
// restarted, questions answered by key, and the agent's restart into the new copy.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "stub/util/Files.h"
#include "tests/support/WinTestSupport.h"
#include "tests/win/autoupdate/AgentScenario.h"
#include "tests/win/launcher_e2e/HandPackage.h"
#include "tests/win/net/NetTestSupport.h"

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
      << install.TraceLog() << install.Diagnosis();
  HWND fresh = install.WaitForAgent(kRestartMs, oldAgent);
  ASSERT_NE(nullptr, fresh) << install.Name() << ": no new agent\n" << install.TraceLog() << install.Diagnosis();
  EXPECT_EQ(install.Name() + " updated", e2e::WindowTextOf(fresh));
  EXPECT_TRUE(ProcessesRunning(install.Path("X_" + install.Name() + ".exe")).size() == 1);
  win::KernelHandle old(::OpenProcess(SYNCHRONIZE, FALSE, oldAgent));
  EXPECT_TRUE(!old || ::WaitForSingleObject(old.get(), 10000) == WAIT_OBJECT_0) << "the old agent ended";
}

// Writing, deleting and renaming the file each fail with a sharing violation; reading works.
void ExpectHeldAgainstChange(const std::string& path) {
  ASSERT_TRUE(FileExists(path)) << path;
  win::FileHandle writer(::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(writer) << "opened for writing";
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), ::GetLastError());
  EXPECT_FALSE(::DeleteFileA(path.c_str())) << "deleted";
  EXPECT_FALSE(::MoveFileA(path.c_str(), (path + ".swapped").c_str())) << "renamed";
  win::FileHandle reader(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(reader) << "readers are welcome";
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

  EXPECT_TRUE(install.AnswerBox("Download it now?", 'Y', "agent_question_download", kStepMs)) << install.TraceLog() << install.Diagnosis();
  HWND shown = nullptr;
  const ULONGLONG deadline = ::GetTickCount64() + kStepMs;
  while (!shown && ::GetTickCount64() < deadline) {
    if (::IsWindowVisible(agent) && ChildText(agent, "Static") == "Downloading UPDATE File...") shown = agent;
    testsupport::PumpMessagesFor(20);
  }
  ASSERT_NE(nullptr, shown) << "the main window shows the download";
  EXPECT_EQ("AuClose agent", e2e::WindowTextOf(agent));
  testsupport::SaveScreenshot(agent, "agent_window_download");

  // The package was checked before this question: until it has run nobody can change it.
  ASSERT_NE(nullptr, install.WaitForBox(kStepMs));
  ExpectHeldAgainstChange(install.Path("X_Updates\\AuClose_Update.exe"));
  EXPECT_TRUE(install.AnswerBox("Install AuClose Suite now?", 'Y', "agent_question_install", kStepMs));
  EXPECT_TRUE(install.AnswerBox("AuClose Suite has been updated.", 'Y', "agent_question_restart", kStepMs));
  ASSERT_TRUE(install.WaitForTrace("PerformAutoUpdate() - END    Result=TRUE", 1, kStepMs)) << install.TraceLog() << install.Diagnosis();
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

namespace {

// Scenarios that share nothing but the servers run at the same time, each in a thread of its own.
void RunAtTheSameTime(const std::vector<std::function<void()>>& scenarios) {
  std::vector<std::thread> threads;
  for (const auto& scenario : scenarios) threads.emplace_back(scenario);
  for (std::thread& thread : threads) thread.join();
}

// Starts the application and the agent; the agent's main window, or null.
HWND Launch(Installation& install, const std::string& appMode, std::int64_t probeInterval, const Keys& offer) {
  install.WriteOriginal(probeInterval);
  if (!offer.empty()) install.Serve({{"NewSetup", offer}});
  if (!install.StartApp(appMode) || !install.StartAgent("/SleepX=0")) return nullptr;
  return install.WaitForAgent(30000);
}

// WM_QUIT, over HTTPS: the INFO file, the size and the package come from the TLS server.
void QuitOverHttps() {
  Installation install("AuQuit", 1);
  Keys offer = install.UpdateOffer(3, HttpsBase("AuQuit"));
  Installation::Set(offer, "ShutDownMethod", "Using WM_QUIT");
  HWND agent = Launch(install, "quit", 0, offer);
  ASSERT_NE(nullptr, agent);
  ASSERT_TRUE(install.WaitForTrace("PerformAutoUpdate() - END    Result=TRUE", 1, 2 * kStepMs)) << install.TraceLog() << install.Diagnosis();
  EXPECT_EQ(1, install.CountInTrace("Download START: " + HttpsBase("AuQuit") + "\\AuQuit_Update.exe"));
  ExpectInstalled(install);
  EXPECT_EQ("WM_QUIT 15 255\n", install.AppRecord());
  std::vector<DWORD> apps;
  EXPECT_TRUE(WaitUntil([&] { return !(apps = install.AppProcesses()).empty(); }, kStepMs));
  EXPECT_TRUE(apps.size() == 1 && apps[0] != install.AppId());
  ExpectNewAgent(install, ProcessOfWindow(agent));
}

// Terminate Process ends a program that ignores both messages; a background update starts the
// engine hidden; without RestartProcess the program stays closed.
void TerminateInTheBackground() {
  Installation install("AuKill", 2);
  Keys offer = install.UpdateOffer(3);
  Installation::Set(offer, "ShutDownMethod", "Using Terminate Process");
  Installation::Set(offer, "BackgroundUpdate", "1");
  Installation::Set(offer, "RestartProcess", "0");
  HWND agent = Launch(install, "ignore", 0, offer);
  ASSERT_NE(nullptr, agent);
  ASSERT_TRUE(install.WaitForTrace("PerformAutoUpdate() - END    Result=TRUE", 1, 2 * kStepMs)) << install.TraceLog() << install.Diagnosis();
  ExpectInstalled(install);
  EXPECT_EQ(std::to_string(SW_HIDE), install.Report().Get("ShowWindow"));
  EXPECT_EQ("", install.AppRecord()) << "terminated, not asked";
  EXPECT_TRUE(install.AppProcesses().empty());
  ExpectNewAgent(install, ProcessOfWindow(agent));
  EXPECT_TRUE(install.AppProcesses().empty()) << "not restarted";
}

// "Issue a Message Box": the box comes back until the user has closed the program.
void AskTheUserToClose() {
  Installation install("AuAsk", 3);
  Keys offer = install.UpdateOffer(3);
  Installation::Set(offer, "ShutDownMethod", "Issue a Message Box");
  HWND agent = Launch(install, "close", 0, offer);
  ASSERT_NE(nullptr, agent);
  const std::string request = "Please close AuAskApp.exe, then press OK.";
  EXPECT_TRUE(install.AnswerBox(request, 'O', "agent_question_close_program", 2 * kStepMs)) << install.TraceLog() << install.Diagnosis();
  // Still running: the same request again; this time the user closes the program first.
  HWND again = install.WaitForBox(kStepMs);
  ASSERT_NE(nullptr, again);
  ::PostMessageA(install.AppWindow(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(WaitUntil([&] { return install.AppProcesses().empty(); }, kStepMs));
  EXPECT_TRUE(install.AnswerBox(request, 'O'));
  ASSERT_TRUE(install.WaitForTrace("PerformAutoUpdate() - END    Result=TRUE", 1, kStepMs)) << install.TraceLog() << install.Diagnosis();
  ExpectInstalled(install);
  EXPECT_EQ(1, install.CountInTrace("Method: Issue a Message Box"));
  std::vector<DWORD> apps;
  EXPECT_TRUE(WaitUntil([&] { return !(apps = install.AppProcesses()).empty(); }, kStepMs)) << "restarted";
  ExpectNewAgent(install, ProcessOfWindow(agent));
}

// "Don't Shut Down": the program keeps running, so it is not restarted either.
void LeaveTheProgramRunning() {
  Installation install("AuStay", 4);
  Keys offer = install.UpdateOffer(3);
  Installation::Set(offer, "ShutDownMethod", "Don't Shut Down");
  HWND agent = Launch(install, "close", 0, offer);
  ASSERT_NE(nullptr, agent);
  ASSERT_TRUE(install.WaitForTrace("PerformAutoUpdate() - END    Result=TRUE", 1, 2 * kStepMs)) << install.TraceLog() << install.Diagnosis();
  ExpectInstalled(install);
  EXPECT_EQ(std::vector<DWORD>{install.AppId()}, install.AppProcesses());
  EXPECT_EQ("", install.AppRecord());
  ExpectNewAgent(install, ProcessOfWindow(agent));
  EXPECT_EQ(std::vector<DWORD>{install.AppId()}, install.AppProcesses());
}

// A manual check ("/TEST=2" to the plain program while the agent runs): the probe question is
// asked, the download and install questions are not, the main window shows the download and
// the finish message comes although InformFinish is off.
void ManualCheckThatUpdates() {
  Installation install("AuManual", 5);
  Keys offer = install.UpdateOffer(3);
  Installation::Set(offer, "RequestConfirmationBeforeDownload", "1");
  Installation::Set(offer, "RequestConfirmationBeforeInstall", "1");
  Installation::Set(offer, "RestartProcess", "0");
  HWND agent = Launch(install, "close", -1, offer);
  ASSERT_NE(nullptr, agent);
  NotificationClient client;
  ASSERT_TRUE(install.RunProgram(client.Switch() + " /TEST=2"));
  EXPECT_TRUE(install.AnswerBox("Look for a new version of AuManual Suite?", 'Y', "agent_question_probe", kStepMs));
  EXPECT_TRUE(WaitUntil([&] { return ::IsWindowVisible(agent) != FALSE; }, kStepMs)) << "the download is shown";
  EXPECT_TRUE(install.AnswerBox("AuManual Suite has been updated.", 'O', "agent_message_finish", 2 * kStepMs))
      << install.TraceLog() << install.Diagnosis();
  ASSERT_TRUE(install.WaitForTrace("PerformAutoUpdate() - END    Result=TRUE", 1, kStepMs));
  EXPECT_EQ(0, install.CountInTrace("Download it now?"));
  ExpectInstalled(install);
  ExpectNewAgent(install, ProcessOfWindow(agent));
  // The client followed the cycle: registered, INFO file, package, run; the old agent's end.
  const std::vector<std::string> notifications = {
      "50 " + std::to_string(reinterpret_cast<std::uintptr_t>(agent)), "51 1125", "40 1", "40 2", "41 1", "41 2",
      "42 1", "42 2", "43 0"};
  EXPECT_TRUE(WaitUntil([&] { return client.Received().size() >= notifications.size(); }, kStepMs));
  EXPECT_EQ(notifications, client.Received());
}

// Update packages that must never run, and one whose RunningProcess names nothing.
void PackagesThatMustNotRun() {
  Installation install("AuBad", 6);
  Keys offer = install.UpdateOffer(1, std::string(), "AuBad_Other.exe");
  Installation::Set(offer, "ShutDownMethod", "Don't Shut Down");
  HWND agent = Launch(install, "close", -1, offer);
  ASSERT_NE(nullptr, agent);
  int cycles = 0;
  const auto probe = [&] { return install.Command(agent, 31, 1) == 0; };
  const auto cycleEnded = [&](const char* result) {
    ++cycles;
    return install.WaitForTrace(std::string("PerformAutoUpdate() - END    Result=") + result, cycles, 2 * kStepMs);
  };

  // Another product's package: deleted, reported, never run.
  ASSERT_TRUE(probe());
  EXPECT_TRUE(install.AnswerBox("Bad Secret Token!", 'O', "agent_error_token", kStepMs)) << install.TraceLog() << install.Diagnosis();
  ASSERT_TRUE(cycleEnded("FALSE")) << install.TraceLog() << install.Diagnosis();
  EXPECT_FALSE(FileExists(install.Path("X_Updates\\AuBad_Other.exe")));
  EXPECT_FALSE(install.Report().exists);

  // An engine that does not complete: the version stays; the program it closed comes back.
  install.Serve({{"NewSetup", install.UpdateOffer(2, std::string(), "AuBad_Fail.exe")}});
  ASSERT_TRUE(probe());
  ASSERT_TRUE(cycleEnded("FALSE")) << install.TraceLog() << install.Diagnosis();
  EXPECT_TRUE(Contains(install.Report().Get("CommandLine"), "/KeepAtom"));
  EXPECT_EQ("1", install.Original("OriginalSetup", "VersionOriginal"));
  EXPECT_EQ(0, install.CountInTrace("ReStartAutoUpdateExe"));
  EXPECT_EQ("WM_CLOSE 15 255\n", install.AppRecord());
  std::vector<DWORD> apps;
  EXPECT_TRUE(WaitUntil([&] { return !(apps = install.AppProcesses()).empty(); }, kStepMs));
  ASSERT_EQ(1u, apps.size());
  EXPECT_NE(install.AppId(), apps[0]);
  ::DeleteFileA(install.Path("EngineReport.txt").c_str());

  // A transfer cut off before its announced length.
  Keys cut = install.UpdateOffer(3, FaultBase() + "/short/5000", "4000");
  Installation::Set(cut, "SizeOfUpdateFile", "5000");
  Installation::Set(cut, "ShutDownMethod", "Don't Shut Down");
  install.Serve({{"NewSetup", cut}});
  ASSERT_TRUE(probe());
  EXPECT_TRUE(install.AnswerBox("Bad Secret Token!", 'O', std::string(), kStepMs)) << install.TraceLog() << install.Diagnosis();
  ASSERT_TRUE(cycleEnded("FALSE")) << install.TraceLog() << install.Diagnosis();

  // A transfer without a length that goes on far beyond the announced size.
  Keys endless = install.UpdateOffer(4, FaultBase() + "/nolength", "3000000");
  Installation::Set(endless, "SizeOfUpdateFile", "50");
  Installation::Set(endless, "RequestConfirmationBeforeDownload", "1");
  install.Serve({{"NewSetup", endless}});
  ASSERT_TRUE(probe());
  EXPECT_TRUE(install.AnswerBox("Download and install it now?", 'Y', std::string(), kStepMs)) << install.TraceLog() << install.Diagnosis();
  EXPECT_TRUE(install.AnswerBox("Unable to Download File!", 'O', "agent_error_download", kStepMs))
      << install.TraceLog() << install.Diagnosis();
  ASSERT_TRUE(cycleEnded("FALSE")) << install.TraceLog() << install.Diagnosis();
  EXPECT_FALSE(install.Report().exists) << "nothing of it ran";
  EXPECT_EQ("1", install.Original("OriginalSetup", "VersionOriginal"));
  EXPECT_EQ(4, install.CountInTrace("GetOkToPerformAU = 6 - OK"));

  // A close request while the package arrives aborts the download; the agent goes on.
  Keys slow = install.UpdateOffer(5, FaultBase() + "/drip/2000000/8192", "40");
  Installation::Set(slow, "SizeOfUpdateFile", "2000000");
  Installation::Set(slow, "RequestConfirmationBeforeDownload", "1");
  install.Serve({{"NewSetup", slow}});
  ASSERT_TRUE(probe());
  EXPECT_TRUE(install.AnswerBox("Download and install it now?", 'Y', std::string(), kStepMs)) << install.TraceLog() << install.Diagnosis();
  // Once bytes of this transfer arrive (the bar has its range and has moved), not before: the
  // download clears the flag as it starts.
  HWND bar = ::FindWindowExA(agent, nullptr, "msctls_progress32", nullptr);
  const LRESULT steps = (2000000 + 8191) / 8192 + 1;
  EXPECT_TRUE(WaitUntil([&] { return ::SendMessageA(bar, PBM_GETRANGE, FALSE, 0) == steps &&
                                     ::SendMessageA(bar, PBM_GETPOS, 0, 0) > 2; }, kStepMs));
  ::PostMessageA(agent, WM_CLOSE, 0, 0);
  EXPECT_TRUE(install.AnswerBox("File Download Aborted!", 'O', std::string(), kStepMs)) << install.TraceLog() << install.Diagnosis();
  ASSERT_TRUE(cycleEnded("FALSE")) << install.TraceLog() << install.Diagnosis();
  EXPECT_TRUE(::IsWindow(agent)) << "one close request only aborts";

  // A RunningProcess that expands to nothing shuts nothing down; the good package runs.
  Keys nothing = install.UpdateOffer(6);
  Installation::Set(nothing, "RunningProcess", "<UnInstallExePath>");
  Installation::Set(nothing, "ShutDownMethod", "Using Terminate Process");
  install.Serve({{"NewSetup", nothing}});
  ASSERT_TRUE(probe());
  ASSERT_TRUE(install.WaitForTrace("PerformAutoUpdate() - END    Result=TRUE", 1, 2 * kStepMs)) << install.TraceLog() << install.Diagnosis();
  EXPECT_EQ(1, install.CountInTrace("Shut Down Process() - START  ()  Method: Using Terminate Process"));
  EXPECT_EQ(apps, install.AppProcesses()) << "the running program was left alone";
  ExpectInstalled(install);
}

TEST(AgentUpdate, EveryShutDownMethodAManualCheckAndPackagesThatMustNotRun) {
  ASSERT_TRUE(ServersRunning());
  // The HTTPS scenario's agent must find the test CA trusted from its first connection on.
  nettest::TrustedRoot root(handpack::ReadFile(nettest::ServerStateFolder() + "ca.der"));
  ASSERT_TRUE(root.ok());
  RunAtTheSameTime({QuitOverHttps, TerminateInTheBackground, AskTheUserToClose, LeaveTheProgramRunning,
                    ManualCheckThatUpdates, PackagesThatMustNotRun});
}

}  // namespace
