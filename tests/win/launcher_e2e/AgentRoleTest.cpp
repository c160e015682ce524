// The auto-update roles as far as the launcher carries them: the plain program starts its X_
// copy; the X_ copy runs the hidden agent window, writes the trace log and removes itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stub/util/Files.h"
#include "tests/support/WinTestSupport.h"
#include "tests/win/launcher_e2e/HandPackage.h"
#include "tests/win/launcher_e2e/StubRunner.h"

using namespace e2e;

namespace {

constexpr std::uint8_t kTraceLogWanted = 16;

handpack::Package AutoUpdatePackage() {
  handpack::Package package;
  package.image = StubImage();
  package.autoUpdateProgram = true;
  package.flags = kTraceLogWanted;
  package.packageInfo = "|http://updates.example|Upd.info|Upd.exe|TOKEN|0|";
  return package;
}

HWND WaitForClass(const std::string& className, DWORD timeoutMs) {
  const DWORD start = ::GetTickCount();
  HWND window = nullptr;
  while (!(window = ::FindWindowA(className.c_str(), nullptr)) && ::GetTickCount() - start < timeoutMs)
    testsupport::PumpMessagesFor(50);
  return window;
}

bool WaitUntilGone(const std::string& path, DWORD timeoutMs) {
  const DWORD start = ::GetTickCount();
  while (FileExists(path) && ::GetTickCount() - start < timeoutMs) testsupport::PumpMessagesFor(200);
  return !FileExists(path);
}

// Two close requests: the first only marks the abort flag, the second ends the agent.
void CloseTwice(HWND agent) {
  ::PostMessageA(agent, WM_CLOSE, 0, 0);
  testsupport::PumpMessagesFor(1500);
  EXPECT_TRUE(::IsWindow(agent)) << "the first close request must not close the window";
  ::PostMessageA(agent, WM_CLOSE, 0, 0);
}

TEST(AgentRoles, TheXCopyRunsHiddenWritesItsTraceLogAndRemovesItself) {
  StubRun run("xcopy");
  const std::string exe = run.Place("X_Upd.exe", handpack::Build(AutoUpdatePackage()));
  ASSERT_TRUE(run.Start(exe, "/SleepX=5"));
  HWND agent = WaitForClass(".AutoUpdate.X_Upd", 20000);
  ASSERT_NE(nullptr, agent);
  EXPECT_FALSE(::IsWindowVisible(agent));
  CloseTwice(agent);
  ASSERT_TRUE(run.WaitForExit(30000));
  EXPECT_EQ(0u, run.ExitCode());

  const std::string log = handpack::ReadFile(run.PathOf("X_Upd.log"));
  const std::string pid = std::to_string(run.ProcessId());
  const std::vector<std::string> lines = {std::string(" X \r\n"), " X === START === " + exe + "\r\n", " X CommandLine=\"" + exe + "\" /SleepX=5\r\n",
        " X Agent Version=1.0.0.1\r\n", " X DoRunStubWin() --- Start\r\n", " X X_ExeIsRunning=FALSE\r\n",
        " X ThisIs_Plain_AutoUpdate_Exe=FALSE\r\n", " X ThisIs_X_AutoUpdate_Exe=TRUE\r\n", " X CheckTestMode\r\n",
        " X WinMain\r\n", " X .. CloseMainWindow() - Start\r\n", " X .. DestroyMainWindow() - End\r\n",
        " X DeleteMySelf\r\n", " X DoRunStubWin() --- End\r\n", " X === EXIT === " + exe + "\r\n"};
  for (const std::string& expected : lines)
    EXPECT_NE(std::string::npos, log.find(expected)) << expected << "\n" << log;
  EXPECT_TRUE(WaitUntilGone(exe, 20000)) << "the X_ copy deletes itself through its batch file";
}

TEST(AgentRoles, ThePlainProgramStartsItsXCopyAndEnds) {
  StubRun run("plain");
  const std::string exe = run.Place("Upd.exe", handpack::Build(AutoUpdatePackage()));
  ASSERT_TRUE(run.Start(exe, "/TRANSIENT=|1|255| /DELAY=5"));
  ASSERT_TRUE(run.WaitForExit(30000));
  EXPECT_EQ(0u, run.ExitCode());
  const std::string xCopy = run.PathOf("X_Upd.exe");
  EXPECT_EQ(handpack::ReadFile(exe), handpack::ReadFile(xCopy));
  HWND agent = WaitForClass(".AutoUpdate.X_Upd", 20000);
  ASSERT_NE(nullptr, agent);
  const std::string log = handpack::ReadFile(run.PathOf("X_Upd.log"));
  EXPECT_NE(std::string::npos, log.find("   WinExec: " + xCopy + " /TRANSIENTx=|1|255| /SleepX=5\r\n")) << log;
  EXPECT_NE(std::string::npos, log.find("   HandleParamOK() --- Start\r\n")) << log;
  CloseTwice(agent);
  EXPECT_TRUE(WaitUntilGone(xCopy, 30000));
}

}  // namespace
