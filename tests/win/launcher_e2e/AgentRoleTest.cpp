// The auto-update roles as far as the launcher carries them: the plain program starts its X_
// copy; the X_ copy runs the hidden agent window, writes the trace log and removes itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stub/app/StubClassName.h"
#include "stub/util/Files.h"
#include "stub/util/UtilsWin.h"
#include "tests/support/WinTestSupport.h"
#include "tests/win/launcher_e2e/HandPackage.h"
#include "tests/win/launcher_e2e/StubRunner.h"

using namespace e2e;

namespace {

constexpr std::uint8_t kTraceLogWanted = 16;

handpack::Package AutoUpdatePackage(const std::string& programName = "Upd.exe") {
  handpack::Package package;
  package.image = StubImage();
  package.autoUpdateProgram = true;
  package.flags = kTraceLogWanted;
  package.packageInfo = "|http://updates.example|Upd.info|" + programName + "|TOKEN|0|";
  return package;
}

std::vector<std::string> ReportLines(const std::string& path) {
  std::vector<std::string> lines;
  const std::string text = handpack::ReadFile(path);
  for (std::size_t start = 0, end; start < text.size(); start = end + 2) {
    end = text.find("\r\n", start);
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The agent's main window, in the process that runs exactly this X_ copy.
HWND WaitForAgent(const std::string& xCopyPath, DWORD timeoutMs) {
  const std::string className = roles::StubClassNameFor(xCopyPath, true);
  const DWORD start = ::GetTickCount();
  HWND window = nullptr;
  while (!(window = FindWindowOfClassIn(className, xCopyPath)) && ::GetTickCount() - start < timeoutMs)
    testsupport::PumpMessagesFor(50);
  return window;
}

bool WaitUntilGone(const std::string& path, DWORD timeoutMs) {
  const DWORD start = ::GetTickCount();
  while (FileExists(path) && ::GetTickCount() - start < timeoutMs) testsupport::PumpMessagesFor(200);
  return !FileExists(path);
}

// Two close requests: the first only marks the abort flag, the second ends the agent. The first
// is sent, so it has been handled when the check looks at the window.
void CloseTwice(HWND agent) {
  DWORD_PTR ignored = 0;
  EXPECT_NE(0, ::SendMessageTimeoutA(agent, WM_CLOSE, 0, 0, SMTO_NORMAL, 20000, &ignored));
  EXPECT_TRUE(::IsWindow(agent)) << "the first close request must not close the window";
  ::PostMessageA(agent, WM_CLOSE, 0, 0);
}

TEST(AgentRoles, TheXCopyRunsHiddenWritesItsTraceLogAndRemovesItself) {
  StubRun run("xcopy");
  const std::string exe = run.Place("X_Upd.exe", handpack::Build(AutoUpdatePackage()));
  ASSERT_TRUE(run.Start(exe, "/SleepX=5"));
  HWND agent = WaitForAgent(exe, 20000);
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
  HWND agent = WaitForAgent(xCopy, 20000);
  ASSERT_NE(nullptr, agent);
  const std::string log = handpack::ReadFile(run.PathOf("X_Upd.log"));
  EXPECT_NE(std::string::npos, log.find("   WinExec: " + xCopy + " /TRANSIENTx=|1|255| /SleepX=5\r\n")) << log;
  EXPECT_NE(std::string::npos, log.find("   HandleParamOK() --- Start\r\n")) << log;
  CloseTwice(agent);
  EXPECT_TRUE(WaitUntilGone(xCopy, 30000));
}

// The plain program forwards its switches to the running agent's main window, found by the
// class the agent registers, in the process that runs the X_ copy; a hidden helper window of
// that process (above the main window) gets nothing. With a program name so long that the
// class name is hashed, the running agent is still found, and no second one is started.
TEST(AgentRoles, ThePlainProgramForwardsItsSwitchesToTheAgentsMainWindow) {
  const std::string longName(242, 'n');  // ".AutoUpdate.X_" + 242 letters is over 255 characters
  struct Case {
    std::string name;
    StubRun::AtFolder folder;  // programs with long names need a short folder (MAX_PATH)
  };
  const Case cases[] = {
      {"Upd", {TempDir(true) + "e2e_forward_" + std::to_string(::GetCurrentProcessId())}},
      {longName, {"C:\\k" + std::to_string(::GetCurrentProcessId() % 1000)}},
  };
  for (const Case& c : cases) {
    StubRun run(c.folder);
    const std::string plain = run.Place(c.name + ".exe", handpack::Build(AutoUpdatePackage(c.name + ".exe")));
    const std::string xCopy = run.Place("X_" + c.name + ".exe", handpack::ReadFile(BinFolder() + "fake_agent.exe"));
    const std::string report = TempDir(true) + "fake_agent_" + std::to_string(::GetCurrentProcessId()) + ".txt";
    ::DeleteFileA(report.c_str());
    ASSERT_TRUE(run.Start(xCopy, "/Report=" + report)) << c.name.size();
    const DWORD start = ::GetTickCount();
    while (!Contains(ReportLines(report), "ready") && run.Running() && ::GetTickCount() - start < 20000)
      testsupport::PumpMessagesFor(50);
    ASSERT_TRUE(Contains(ReportLines(report), "ready")) << c.name.size();
    ASSERT_NE(nullptr, FindWindowOfClassIn(roles::StubClassNameFor(xCopy, true), xCopy));

    const testsupport::ProcessOutcome outcome =
        testsupport::RunProcess("\"" + plain + "\" /STOP=5 /TEST=0", 60000, run.Folder());
    ASSERT_TRUE(outcome.finished) << c.name.size();
    EXPECT_EQ(0u, outcome.exitCode);
    const std::vector<std::string> wanted = {"main 1123 5 0", "main 1125 31 0"};
    std::vector<std::string> lines;
    for (DWORD waited = 0; waited < 10000; waited += 100) {
      lines = ReportLines(report);
      if (Contains(lines, wanted[0]) && Contains(lines, wanted[1])) break;
      testsupport::PumpMessagesFor(100);
    }
    for (const std::string& line : wanted) EXPECT_TRUE(Contains(lines, line)) << line << " (" << c.name.size() << ")";
    for (const std::string& line : lines) EXPECT_NE(0u, line.rfind("helper", 0)) << line;
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "start")) << "a second agent was started (" << c.name.size() << ")";
    ::DeleteFileA(report.c_str());
  }
}

}  // namespace
