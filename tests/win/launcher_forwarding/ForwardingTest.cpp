// A second start of an auto-update program hands its switches to the agent that runs already:
// the real stub.exe as the plain program and as the X_ agent, and a client window of this test
// that registers with "/WM_MSG=", asks for a probe with "/TEST=" and ends the agent with
// "/STOP=", and receives what the agent answers to each.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "stub/app/StubClassName.h"
#include "stub/util/Files.h"
#include "stub/util/UtilsWin.h"
#include "tests/support/WinTestSupport.h"
#include "tests/win/launcher_e2e/HandPackage.h"
#include "tests/win/launcher_e2e/StubRunner.h"
#include "tests/win/net/NetTestSupport.h"

using namespace e2e;

namespace {

constexpr std::uint8_t kTraceLogWanted = 16;
constexpr UINT kAgentMessage = 1125;  // wm_AgentMsg
constexpr WPARAM kProbeIntervalCommand = 8;
constexpr UINT kClientMessage = WM_APP + 77;
constexpr DWORD kStepMs = 30000;

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
  const DWORD start = ::GetTickCount();
  while (!condition()) {
    if (::GetTickCount() - start > timeoutMs) return false;
    testsupport::PumpMessagesFor(50);
  }
  return true;
}

// A window of this test that records every notification the agent posts to it: "code value".
class Client {
 public:
  Client() {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = ::GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "ForwardingTestClient";
    ::RegisterClassA(&windowClass);
    window_.reset(::CreateWindowExA(0, windowClass.lpszClassName, "client", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                    nullptr, windowClass.hInstance, nullptr));
    ::SetWindowLongPtrA(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool Exists() const { return window_.get() != nullptr; }
  std::string Switch() const {
    return "/WM_MSG=" + std::to_string(reinterpret_cast<std::uintptr_t>(window_.get())) + ":" +
           std::to_string(kClientMessage);
  }
  const std::vector<std::string>& Received() const { return received_; }
  // The value of the first notification with that code, or -1.
  LPARAM ValueOf(WPARAM code) const {
    for (const auto& [c, value] : values_)
      if (c == code) return value;
    return -1;
  }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* client = reinterpret_cast<Client*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (client && message == kClientMessage) {
      client->received_.push_back(std::to_string(wParam) + " " + std::to_string(static_cast<long long>(lParam)));
      client->values_.emplace_back(wParam, lParam);
      return 0;
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
  }

  std::vector<std::string> received_;
  std::vector<std::pair<WPARAM, LPARAM>> values_;
  win::Window window_;  // destroyed first, while the records still exist
};

// An installed auto-update program "Fwd.exe" whose INFO file lies on a port where nothing
// listens: a probe ends quickly and quietly. Its ORIGINAL file schedules no probe of its own.
std::string AutoUpdateProgram(int closedPort) {
  handpack::Package package;
  package.image = StubImage();
  package.autoUpdateProgram = true;
  package.flags = kTraceLogWanted;
  package.packageInfo = "|http://127.0.0.1:" + std::to_string(closedPort) + "/au|Fwd.info|Fwd.exe|TOKEN|0|";
  return handpack::Build(package);
}

const char kOriginal[] =
    "[OriginalSetup]\r\nVersionOriginal=1\r\nProbeSecondsInterval=-1\r\nReAskSecondsInterval=0\r\n"
    "ProgramName=Fwd Suite\r\n";

// Ends whatever still runs from the folder, also when an assertion returns early: the agent was
// started by the plain program, not by the test.
struct FolderProcessesGuard {
  std::string folder;
  ~FolderProcessesGuard() { EndProcessesIn(folder); }
};

std::string RunProgram(const std::string& program, const std::string& arguments, const std::string& folder) {
  const testsupport::ProcessOutcome outcome =
      testsupport::RunProcess("\"" + program + "\" " + arguments, 60000, folder);
  if (!outcome.finished) return "did not end";
  return outcome.exitCode == 0 ? std::string() : "exit code " + std::to_string(outcome.exitCode);
}

TEST(Forwarding, TheRunningAgentAnswersTheClientThatASecondStartRegisters) {
  nettest::ClosedPort closed;
  ASSERT_NE(0, closed.port());
  StubRun run("forwarding");
  FolderProcessesGuard guard{run.Folder()};
  const std::string program = run.Place("Fwd.exe", AutoUpdateProgram(closed.port()));
  ASSERT_TRUE(handpack::WriteFile(run.PathOf("Fwd.original"), kOriginal));
  const std::string agentPath = run.PathOf("X_Fwd.exe");

  // The first start makes the agent copy and ends.
  ASSERT_EQ("", RunProgram(program, "", run.Folder()));
  HWND agent = nullptr;
  ASSERT_TRUE(WaitUntil(
      [&] { return (agent = FindWindowOfClassIn(roles::StubClassNameFor(agentPath, true), agentPath)) != nullptr; },
      kStepMs));

  // "/WM_MSG=": the agent takes the client and tells it its window and the message it answers.
  Client client;
  ASSERT_TRUE(client.Exists());
  ASSERT_EQ("", RunProgram(program, client.Switch(), run.Folder()));
  ASSERT_TRUE(WaitUntil([&] { return client.Received().size() >= 2; }, kStepMs));
  const std::vector<std::string> registered = {"50 " + std::to_string(reinterpret_cast<std::uintptr_t>(agent)),
                                               "51 1125"};
  EXPECT_EQ(registered, client.Received());
  // What the client was told is enough to ask the agent: its probe interval from the ORIGINAL file.
  HWND told = reinterpret_cast<HWND>(client.ValueOf(50));
  DWORD_PTR interval = 0;
  ASSERT_NE(0, ::SendMessageTimeoutA(told, static_cast<UINT>(client.ValueOf(51)), kProbeIntervalCommand, 0,
                                     SMTO_ABORTIFHUNG, 20000, &interval));
  EXPECT_EQ(-1, static_cast<LONG_PTR>(interval));
  EXPECT_EQ(kAgentMessage, static_cast<UINT>(client.ValueOf(51)));

  // "/TEST=1": one probe at the agent's next step; the client sees the INFO download begin and end.
  ASSERT_EQ("", RunProgram(program, "/TEST=1", run.Folder()));
  ASSERT_TRUE(WaitUntil([&] { return client.Received().size() >= 4; }, kStepMs))
      << handpack::ReadFile(run.PathOf("X_Fwd.log"));
  EXPECT_EQ("40 1", client.Received()[2]);
  EXPECT_EQ("40 2", client.Received()[3]);
  EXPECT_EQ(nullptr, run.FindWindowOfClass("KMsgBox")) << "a probe that was not a manual check asks nothing";

  // "/STOP=0": the agent ends at its next step, tells the client and removes its copy.
  ASSERT_EQ("", RunProgram(program, "/STOP=0", run.Folder()));
  ASSERT_TRUE(WaitUntil([&] { return client.Received().size() >= 5; }, kStepMs));
  EXPECT_EQ("43 0", client.Received()[4]);
  EXPECT_TRUE(WaitUntil([&] { return !FileExists(agentPath); }, kStepMs)) << "the agent copy is still there";
  EXPECT_FALSE(::IsWindow(agent));
  EXPECT_EQ(5u, client.Received().size());

  const std::string trace = handpack::ReadFile(run.PathOf("X_Fwd.log"));
  for (const std::string& line :
       {"PostProcessMessage(wm_LocalMsg) to: " + agentPath + " - :" + client.Switch().substr(8) + ":",
        "PostProcessMessage(wm_AgentMsg) to: " + agentPath + " - AU_PerformUpdateCycle (1)",
        "PostProcessMessage(wm_ShutDown) to: " + agentPath})
    EXPECT_NE(std::string::npos, trace.find(line)) << line << "\n" << trace;
}

}  // namespace
