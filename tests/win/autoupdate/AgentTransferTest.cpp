// The agent's transfers against servers that would hold it: the real X_ agent (on the test build
// of the stub, whose transfer clock runs twenty times faster, so that a minute passes in three
// seconds) probes a silent and a dripping INFO server and downloads an update package that stops
// coming; meanwhile the agent's window answers its commands. And an update source given as a
// relative path beside a folder of that name: nothing of the folder is read.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "stub/util/Files.h"
#include "tests/support/DebugViewer.h"
#include "tests/support/WinTestSupport.h"
#include "tests/win/autoupdate/AgentScenario.h"
#include "tests/win/launcher_e2e/HandPackage.h"

using namespace agenttest;

namespace {

constexpr DWORD kStepMs = 60000;
const e2e::Environment kFastClock = {{e2e::kClockSpeedVariable, "20"}};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Asks the agent for its busy value (command 7) every 200 ms until the trace log holds `until`;
// the values answered, and false in `answeredAll` when the window did not answer once.
std::vector<std::intptr_t> AskWhileWaiting(const Installation& install, HWND agent, const std::string& until,
                                           bool& answeredAll, bool& reached) {
  std::vector<std::intptr_t> answers;
  answeredAll = true;
  reached = WaitUntil(
      [&] {
        const std::intptr_t busy = install.Command(agent, 7, 0);
        if (busy == -999) answeredAll = false;
        answers.push_back(busy);
        return install.CountInTrace(until) > 0;
      },
      kStepMs);
  return answers;
}

bool Answered(const std::vector<std::intptr_t>& answers, std::intptr_t busy) {
  for (std::intptr_t answer : answers)
    if (answer == busy) return true;
  return false;
}

// An INFO server that answers nothing or drips a byte now and then: the probe ends within its
// minute, as an INFO file that could not be downloaded, and the window answered throughout.
TEST(AgentTransfer, AHeldInfoTransferEndsWhileTheWindowAnswers) {
  ASSERT_TRUE(ServersRunning());
  testsupport::DebugViewer viewer;
  const struct {
    const char* name;
    const char* path;
  } servers[] = {{"AuSilent", "/silent/300"}, {"AuDrip", "/trickle/300"}};
  int slot = 20;
  for (const auto& server : servers) {
    Installation install(server.name, slot++);
    install.UseProgramWithInfoUrl(FaultBase() + server.path, true);
    install.WriteOriginal(-1);
    ASSERT_TRUE(install.StartAgent("/SleepX=0", kFastClock));
    HWND agent = install.WaitForAgent(30000);
    ASSERT_NE(nullptr, agent) << server.name;
    ASSERT_EQ(0, install.Command(agent, 31, 1)) << server.name;
    bool answeredAll = false, reached = false;
    const auto answers =
        AskWhileWaiting(install, agent, "GetOkToPerformAU = 0 - Error downloading .INFO file", answeredAll, reached);
    EXPECT_TRUE(reached) << server.name << ": the probe did not end\n" << install.TraceLog() << install.Diagnosis();
    EXPECT_TRUE(answeredAll) << server.name << ": the window did not answer during the transfer";
    EXPECT_TRUE(Answered(answers, 1)) << server.name << ": no answer while the probe ran";
    EXPECT_TRUE(WaitUntil(
        [&] {
          return Contains(viewer.Text(), std::string(server.name) +
                                             ".info --- Download stopped: not done within 60 s");
        },
        10000))
        << server.name << ": no debug line with the reason";
  }
}

// An update package that stops coming ends by the minute without a byte, long before its
// deadline (a megabyte at 16 KiB/s and a minute): a failed download that leaves no file behind.
TEST(AgentTransfer, AnUpdateThatStopsComingLeavesNoFile) {
  ASSERT_TRUE(ServersRunning());
  testsupport::DebugViewer viewer;
  Installation install("AuStall", 22);
  ForceFolders(ServedFolder("AuStall"));
  install.UseProgramWithInfoUrl(HttpBase("AuStall"), true);
  install.WriteOriginal(-1);
  Keys offer = install.UpdateOffer(3, FaultBase() + "/stall/1000000/20000/300", "AuStall_Update.exe");
  Installation::Set(offer, "SizeOfUpdateFile", "1000000");
  install.Serve({{"NewSetup", offer}});
  ASSERT_TRUE(install.StartAgent("/SleepX=0", kFastClock));
  HWND agent = install.WaitForAgent(30000);
  ASSERT_NE(nullptr, agent);
  ASSERT_EQ(0, install.Command(agent, 31, 1));
  bool answeredAll = false, reached = false;
  const auto answers =
      AskWhileWaiting(install, agent, "PerformAutoUpdate() - END    Result=FALSE", answeredAll, reached);
  ASSERT_TRUE(reached) << install.TraceLog() << install.Diagnosis();
  EXPECT_EQ(1, install.CountInTrace("GetOkToPerformAU = 6 - OK"));
  EXPECT_TRUE(answeredAll) << "the window did not answer during the transfer";
  EXPECT_TRUE(Answered(answers, 2)) << "no answer while the package came";
  EXPECT_TRUE(WaitUntil(
      [&] { return Contains(viewer.Text(), "AuStall_Update.exe --- Download stopped: no byte for 60 s"); }, 10000))
      << viewer.Text();
  // Nothing of the transfer remains in the download folder.
  const std::string downloads = install.Path("X_Updates");
  WIN32_FIND_DATAA found;
  win::FindHandle search(::FindFirstFileA((downloads + "\\*").c_str(), &found));
  std::string left;
  if (search) {
    do {
      const std::string name = found.cFileName;
      if (name != "." && name != "..") left += name + " ";
    } while (::FindNextFileA(search.get(), &found));
  }
  EXPECT_EQ("", left) << "in " << downloads;
  EXPECT_EQ("1", install.Original("OriginalSetup", "VersionOriginal"));
}

// DownloadURL_UPDATE "localdir" beside a folder "localdir" that holds a good update package:
// the text is a host's name, never that folder, so nothing of it is measured, copied or run.
TEST(AgentTransfer, ARelativeUpdateSourceIsNeverReadFromDisk) {
  ASSERT_TRUE(ServersRunning());
  Installation install("AuRel", 23);
  ForceFolders(ServedFolder("AuRel"));
  install.UseProgramWithInfoUrl(HttpBase("AuRel"));
  install.WriteOriginal(-1);
  const std::string planted = install.Path("localdir\\AuRel_Update.exe");
  ForceFolders(install.Path("localdir"));
  ASSERT_TRUE(::CopyFileA((ServedFolder("AuClose") + "AuClose_Update.exe").c_str(), planted.c_str(), FALSE));
  Keys offer = install.UpdateOffer(4, "localdir", "AuRel_Update.exe");
  Installation::Set(offer, "SizeOfUpdateFile", std::to_string(SizeOfFile(planted)));
  install.Serve({{"NewSetup", offer}});
  ASSERT_TRUE(install.StartAgent("/SleepX=0"));
  HWND agent = install.WaitForAgent(30000);
  ASSERT_NE(nullptr, agent);
  ASSERT_EQ(0, install.Command(agent, 31, 1));
  ASSERT_TRUE(install.WaitForTrace("GetOkToPerformAU = ", 1, kStepMs)) << install.TraceLog() << install.Diagnosis();
  EXPECT_EQ(1, install.CountInTrace("GetOkToPerformAU = 5 - Download file size error")) << install.TraceLog();
  EXPECT_EQ(1, install.CountInTrace("  URL=localdir/AuRel_Update.exe")) << install.TraceLog();
  EXPECT_FALSE(FileExists(install.Path("X_Updates\\AuRel_Update.exe")));
  EXPECT_FALSE(FileExists(install.Path("Payload.txt"))) << "the planted package ran";
  EXPECT_EQ("1", install.Original("OriginalSetup", "VersionOriginal"));
}

}  // namespace
