// The real stub as an X_ agent copy with its ORIGINAL and INFO files beside it: the agent
// commands of wm_AgentMsg read and write those files.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/WinTestSupport.h"
#include "tests/win/launcher_e2e/HandPackage.h"
#include "tests/win/launcher_e2e/StubRunner.h"

using namespace e2e;

namespace {

constexpr UINT kAgentMessage = 1125;

handpack::Package AgentPackage() {
  handpack::Package package;
  package.image = StubImage();
  package.autoUpdateProgram = true;
  package.packageInfo = "|http://updates.example|updates/Upd.Setup.info|Upd.exe|TOKEN|0|";
  return package;
}

// Looks at least once, even with no time left, and handles this thread's messages between
// attempts. Returns null when the time runs out, so callers must check the window.
HWND WaitForClass(const std::string& className, DWORD timeoutMs) {
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  HWND window = nullptr;
  while (!(window = ::FindWindowA(className.c_str(), nullptr)) && ::GetTickCount64() < deadline)
    testsupport::PumpMessagesFor(50);
  return window;
}

// Answers -999 if the agent hangs or does not reply within 10 seconds. Real answers can be
// negative as well, such as the -60 set below, so the failure value must stay apart from them.
LRESULT Command(HWND agent, WPARAM command, LPARAM value) {
  DWORD_PTR result = 0;
  if (!::SendMessageTimeoutA(agent, kAgentMessage, command, value, SMTO_ABORTIFHUNG, 10000, &result)) return -999;
  return static_cast<LRESULT>(result);
}

TEST(AgentCommandFiles, GetAndSetCommandsUseTheFilesBesideTheAgent) {
  StubRun run("agent_files");
  const std::string exe = run.Place("X_Upd.exe", handpack::Build(AgentPackage()));
  // Both files take the agent's name without the "X_" prefix, and they lie in place before the
  // agent starts.
  ASSERT_TRUE(handpack::WriteFile(run.PathOf("Upd.original"),
                                  "[OriginalSetup]\r\nVersionOriginal=41\r\nReAskSecondsLast=99\r\n"));
  ASSERT_TRUE(handpack::WriteFile(run.PathOf("Upd.Setup.info"), "[NewSetup]\r\nVersionNew=42\r\n"));
  ASSERT_TRUE(run.Start(exe, "/SleepX=600"));
  HWND agent = WaitForClass(".AutoUpdate.X_Upd", 20000);
  ASSERT_NE(nullptr, agent);

  // The getters return the numbers just written to the two files, so 41 and 99 come from ORIGINAL
  // and 42 from INFO.
  EXPECT_EQ(41, Command(agent, 4, 0));
  EXPECT_EQ(42, Command(agent, 5, 0));
  EXPECT_EQ(99, Command(agent, 11, 0));
  const struct {
    WPARAM set, get;
    LPARAM value;
    const char* line;
  } rows[] = {
      {12, 8, -60, "ProbeSecondsInterval=-60"},
      {13, 9, 86400, "ReAskSecondsInterval=86400"},
      {14, 10, 1234567, "ProbeSecondsLast=1234567"},
      {15, 11, 7654321, "ReAskSecondsLast=7654321"},
  };
  // Each value is set, read back through its getter and looked up in the file while the agent
  // still runs, so a value kept only in memory would fail here.
  for (const auto& row : rows) {
    EXPECT_EQ(0, Command(agent, row.set, row.value)) << row.line;
    EXPECT_EQ(row.value, Command(agent, row.get, 0)) << row.line;
    EXPECT_NE(std::string::npos, handpack::ReadFile(run.PathOf("Upd.original")).find(row.line)) << row.line;
  }
  const std::string original = handpack::ReadFile(run.PathOf("Upd.original"));
  // The readable twin counts the seconds from 30-DEC-1899: 1234567 is 14 days and 24967 seconds,
  // which gives 13-JAN at 06:56:07. Likewise 7654321 is 88 days and 51121 seconds, 28-MAR at
  // 14:12:01.
  EXPECT_NE(std::string::npos, original.find("__ProbeSecondsLast=13-JAN-1900 06:56:07")) << original;
  EXPECT_NE(std::string::npos, original.find("__ReAskSecondsLast=28-MAR-1900 14:12:01")) << original;
  EXPECT_EQ("[NewSetup]\r\nVersionNew=42\r\n", handpack::ReadFile(run.PathOf("Upd.Setup.info")))
      << "the agent never writes the INFO file";
  for (WPARAM transient = 20; transient <= 25; ++transient) EXPECT_EQ(0, Command(agent, transient, 1));
  EXPECT_EQ(0, Command(agent, 6, 5));

  ::PostMessageA(agent, WM_CLOSE, 0, 0);
  // Posting returns at once, so the agent gets half a second before the second close, and its end
  // is awaited separately.
  testsupport::PumpMessagesFor(500);
  ::PostMessageA(agent, WM_CLOSE, 0, 0);
  ASSERT_TRUE(run.WaitForExit(30000));
  EXPECT_EQ(0u, run.ExitCode());
}

}  // namespace
