// What the elevated agent takes from others, end to end with the real X_ copy: the per-user
// test-mode switch is ignored (the machine's is honoured), a file that lay in its download folder
// before the run is never run, an ORIGINAL file that another program holds open stops the cycle
// before anything runs (and makes no probe of every step), and a quoted RunningProcess is shut
// down and started again.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "stub/autoupdate/AutoUpdateSettings.h"
#include "stub/util/Files.h"
#include "stub/util/Utils.h"
#include "stub/util/UtilsWin.h"
#include "stub/util/WinHandle.h"
#include "tests/support/WinTestSupport.h"
#include "tests/win/autoupdate/AgentScenario.h"
#include "tests/win/launcher_e2e/HandPackage.h"

using namespace agenttest;

namespace {

constexpr DWORD kStepMs = 60000;

// A switch per user only: the elevated agent asks the web as ever.
void PerUserTestModeIsIgnored() {
  Installation install("AuUser", 12);
  const std::int64_t now = autoupdate::SecondsFromDateTime(LocalNowDateTime());
  install.WriteOriginal(3600, {{"ProbeSecondsLast", std::to_string(now)}});
  Keys nothing = install.UpdateOffer(1);
  Installation::Set(nothing, "VersionNew", "1");
  install.Serve({{"NewSetup", nothing}});
  const std::string folder = install.Path("source");
  ForceFolders(folder);
  handpack::WriteFile(folder + "\\AuUser.info", IniText({{"NewSetup", nothing}}));
  TestModeSwitch testMode;
  testMode.Clear(HKEY_LOCAL_MACHINE);
  testMode.Set(DateToText(LocalNowDateTime()), folder, HKEY_CURRENT_USER);
  ASSERT_TRUE(install.StartAgent("/SleepX=0"));
  HWND agent = install.WaitForAgent(30000);
  ASSERT_NE(nullptr, agent);
  ASSERT_EQ(0, install.Command(agent, 31, 1));
  ASSERT_TRUE(install.WaitForTrace("GetOkToPerformAU = ", 1, kStepMs)) << install.TraceLog() << install.Diagnosis();
  EXPECT_EQ(1, install.CountInTrace("Download START: " + HttpBase("AuUser") + "\\AuUser.info")) << install.TraceLog();
  EXPECT_EQ(0, install.CountInTrace("Download START: " + folder));
  EXPECT_EQ(0, install.CountInTrace("TestMode=TRUE"));

  // The machine's switch is honoured (read again at the start of every probe).
  testMode.Set(DateToText(LocalNowDateTime()), folder, HKEY_LOCAL_MACHINE);
  ASSERT_EQ(0, install.Command(agent, 31, 1));
  EXPECT_TRUE(install.WaitForTrace("Download START: " + folder + "\\AuUser.info", 1, kStepMs))
      << install.TraceLog() << install.Diagnosis();
  EXPECT_GE(install.CountInTrace("TestMode=TRUE"), 1);
}

// A copy of the update package that lay in X_Updates before the agent started, with the
// product's token, while the test-mode folder's package is empty (nothing is copied): it is
// removed when the agent makes its download folder, and nothing runs.
void LeftoverIsNeverRun() {
  Installation install("AuLeft", 13);
  install.WriteOriginal(0);
  const std::string folder = install.Path("source");
  ForceFolders(folder);
  Keys offer = install.UpdateOffer(3);
  Installation::Set(offer, "ShutDownMethod", "Don't Shut Down");
  Installation::Set(offer, "SizeOfUpdateFile", "0");
  handpack::WriteFile(folder + "\\AuLeft.info", IniText({{"NewSetup", offer}}));
  handpack::WriteFile(folder + "\\AuLeft_Update.exe", "");
  ForceFolders(install.Path("X_Updates"));
  const std::string leftover = install.Path("X_Updates\\AuLeft_Update.exe");
  ASSERT_TRUE(::CopyFileA((ServedFolder("AuLeft") + "AuLeft_Update.exe").c_str(), leftover.c_str(), FALSE));
  TestModeSwitch testMode;
  testMode.Set(DateToText(LocalNowDateTime()), folder);
  ASSERT_TRUE(install.StartAgent("/SleepX=0"));
  ASSERT_NE(nullptr, install.WaitForAgent(30000));
  // Nothing came: the package is missing, as with a download that brought nothing.
  EXPECT_TRUE(install.AnswerBox("Bad Secret Token!", 'O', std::string(), kStepMs))
      << install.TraceLog() << install.Diagnosis();
  ASSERT_TRUE(install.WaitForTrace("PerformAutoUpdate() - END    Result=", 1, 2 * kStepMs))
      << install.TraceLog() << install.Diagnosis();
  EXPECT_EQ(1, install.CountInTrace("PerformAutoUpdate() - END    Result=FALSE")) << install.TraceLog();
  EXPECT_FALSE(install.Report().exists) << "the leftover ran";
  EXPECT_FALSE(FileExists(leftover));
  EXPECT_EQ("1", install.Original("OriginalSetup", "VersionOriginal"));
}

// Another program holds the ORIGINAL file open for reading and lets nobody write it: the probe's
// time cannot be recorded, so nothing runs, and the agent waits for its interval.
void HeldOriginalRunsNothing() {
  Installation install("AuHeld", 14);
  install.WriteOriginal(3600, {{"ProbeSecondsLast", "0"}});
  install.Serve({{"NewSetup", install.UpdateOffer(3)}});
  ASSERT_TRUE(install.StartApp("close"));
  win::FileHandle reader(::CreateFileA(install.OriginalPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(reader);
  ASSERT_TRUE(install.StartAgent("/SleepX=0"));
  ASSERT_NE(nullptr, install.WaitForAgent(30000));
  const std::string refused = "ERROR: the agent's state could not be written (ProbeSecondsLast";
  ASSERT_TRUE(install.WaitForTrace(refused, 1, kStepMs)) << install.TraceLog() << install.Diagnosis();
  // Ten more timer steps: a probe at each would fetch the INFO file again and again.
  testsupport::PumpMessagesFor(10000);
  EXPECT_EQ(1, install.CountInTrace("Download START: " + HttpBase("AuHeld") + "\\AuHeld.info")) << install.TraceLog();
  EXPECT_EQ(0, install.CountInTrace("PerformAutoUpdate() - START"));
  EXPECT_FALSE(install.Report().exists);
  EXPECT_EQ("", install.AppRecord()) << "the program was left alone";
  reader.reset();
  EXPECT_EQ("1", install.Original("OriginalSetup", "VersionOriginal"));
}

// RunningProcess in quotes names the same program: it is shut down and comes back.
void QuotedProgramComesBack() {
  Installation install("AuQuote", 15);
  install.WriteOriginal(0);
  Keys offer = install.UpdateOffer(3);
  Installation::Set(offer, "RunningProcess", "\"<Application Folder>AuQuoteApp.exe\"");
  install.Serve({{"NewSetup", offer}});
  ASSERT_TRUE(install.StartApp("close"));
  ASSERT_TRUE(install.StartAgent("/SleepX=0"));
  ASSERT_NE(nullptr, install.WaitForAgent(30000));
  ASSERT_TRUE(install.WaitForTrace("PerformAutoUpdate() - END    Result=TRUE", 1, 2 * kStepMs))
      << install.TraceLog() << install.Diagnosis();
  EXPECT_EQ(1, install.CountInTrace("Shut Down Process() - START  (" + install.AppPath() + ")"));
  EXPECT_EQ("WM_CLOSE 15 255\n", install.AppRecord());
  std::vector<DWORD> apps;
  EXPECT_TRUE(WaitUntil([&] { return !(apps = install.AppProcesses()).empty(); }, kStepMs)) << install.TraceLog();
  EXPECT_TRUE(apps.size() == 1 && apps[0] != install.AppId()) << "started again";
  EXPECT_EQ(0, install.CountInTrace("Not restarted")) << install.TraceLog();
}

void RunAtTheSameTime(const std::vector<std::function<void()>>& scenarios) {
  std::vector<std::thread> threads;
  for (const auto& scenario : scenarios) threads.emplace_back(scenario);
  for (std::thread& thread : threads) thread.join();
}

TEST(AgentTrust, WhatOthersCanChangeDoesNotSteerTheAgent) {
  ASSERT_TRUE(ServersRunning());
  RunAtTheSameTime({HeldOriginalRunsNothing, QuotedProgramComesBack});
  // Alone: they switch the machine's test mode, which every agent reads.
  LeftoverIsNeverRun();
  PerUserTestModeIsIgnored();
}

}  // namespace
