// The agent's probes end to end: the decision codes reached through what the server holds (also
// broken INFO files), the schedule counted in timer steps on the debug channel, the manual check
// that finds nothing or no server, and test mode switched on and off in the registry.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "stub/autoupdate/AutoUpdateSettings.h"
#include "stub/util/Files.h"
#include "stub/util/Utils.h"
#include "stub/util/UtilsWin.h"
#include "stub/util/WinHandle.h"
#include "tests/support/DebugViewer.h"
#include "tests/support/WinTestSupport.h"
#include "tests/win/autoupdate/AgentScenario.h"
#include "tests/win/launcher_e2e/HandPackage.h"
#include "tests/win/net/NetTestSupport.h"

using namespace agenttest;

namespace {

constexpr DWORD kStepMs = 60000;
constexpr UINT kShutDownMessage = 1123;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The text of the last line that holds marker (from the marker to the line end).
std::string LastLineWith(const std::string& text, const std::string& marker) {
  const std::size_t at = text.rfind(marker);
  if (at == std::string::npos) return std::string();
  const std::size_t end = text.find_first_of("\r\n", at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}


// The first scenario runs on this thread (the debug viewer's), the others in threads of their
// own; this thread keeps dispatching messages until all have ended.
void RunAtTheSameTime(const std::function<void()>& here, const std::vector<std::function<void()>>& others) {
  std::atomic<int> running{static_cast<int>(others.size())};
  std::vector<std::thread> threads;
  for (const auto& scenario : others) threads.emplace_back([&running, scenario] {
    scenario();
    --running;
  });
  here();
  while (running > 0) testsupport::PumpMessagesFor(50);
  for (std::thread& thread : threads) thread.join();
}

// Each probe of the agent is asked for with command 31 and ends in the decision's trace line.
class Prober {
 public:
  Prober(const Installation& install, HWND agent) : install_(install), agent_(agent) {}
  // Requests a probe and returns its decision line ("GetOkToPerformAU = 3 - ...").
  std::string Probe(const std::function<void()>& duringProbe = nullptr) {
    const int before = install_.CountInTrace("GetOkToPerformAU = ");
    if (install_.Command(agent_, 31, 1) != 0) return "no answer to command 31";
    if (duringProbe) duringProbe();
    if (!install_.WaitForTrace("GetOkToPerformAU = ", before + 1, kStepMs)) return "no decision";
    return LastLineWith(install_.TraceLog(), "GetOkToPerformAU = ");
  }

 private:
  const Installation& install_;
  HWND agent_;
};

// Every code of the decision, through what the server holds.
void DecisionCodes() {
  Installation install("AuCodes", 7);
  install.WriteOriginal(-1, {{"VersionOriginal", "10"}, {"Stamp", "99"}});
  install.Unserve();
  ASSERT_TRUE(install.StartAgent("/SleepX=0"));
  HWND agent = install.WaitForAgent(30000);
  ASSERT_NE(nullptr, agent);
  Prober prober(install, agent);
  const std::string served = ServedFolder("AuCodes") + "AuCodes_Update.exe";
  const std::int64_t size = SizeOfFile(served);
  const auto offer = [&](int stamp, const Keys& changes) {
    Keys keys = install.UpdateOffer(stamp);
    Installation::Set(keys, "VersionNew", "11");
    for (const auto& [key, value] : changes) Installation::Set(keys, key, value);
    install.Serve({{"NewSetup", keys}});
  };
  const auto declined = [&] {
    EXPECT_TRUE(install.AnswerBox("Download and install it now?", 'N', std::string(), kStepMs)) << install.TraceLog() << install.Diagnosis();
  };

  // INFO files that are no INFO files read as defaults and refuse.
  EXPECT_EQ("GetOkToPerformAU = 0 - Error downloading .INFO file", prober.Probe()) << "none on the server";
  EXPECT_TRUE(Contains(handpack::ReadFile(install.InfoPath()), "404")) << "the error page is the local INFO file";
  std::string garbage(3000, '\0');
  std::mt19937 random(7);
  for (char& c : garbage) c = static_cast<char>(random());
  install.ServeBytes(garbage);
  EXPECT_EQ("GetOkToPerformAU = 3 - New version is not higher then old version", prober.Probe()) << "garbage";
  install.ServeBytes(std::string());
  EXPECT_EQ("GetOkToPerformAU = 0 - Error downloading .INFO file", prober.Probe()) << "empty";
  std::string huge = "[NewSetup]\r\nVersionNew=11\r\nStamp=5\r\n";
  while (huge.size() < (2u << 20)) huge += "; " + std::string(100, 'x') + "\r\n";
  install.ServeBytes(huge);
  EXPECT_EQ("GetOkToPerformAU = 0 - Error downloading .INFO file", prober.Probe()) << "huge";
  EXPECT_EQ(0, SizeOfFile(install.InfoPath())) << "a huge INFO file is not kept";
  install.ServeBytes("<html><head><title>Welcome</title></head><body>Portal</body></html>");
  EXPECT_EQ("GetOkToPerformAU = 0 - Error downloading .INFO file", prober.Probe()) << "html";

  // Each test of the chain in turn.
  offer(1, {});
  install.SetOriginal("OriginalSetup", "VersionOriginal", "0");
  EXPECT_EQ("GetOkToPerformAU = 1 - Error reading .ORIGINAL file", prober.Probe());
  install.SetOriginal("OriginalSetup", "VersionOriginal", "10");
  offer(99, {});
  EXPECT_EQ("GetOkToPerformAU = 2 - Too early for retesting", prober.Probe());
  offer(1, {{"VersionNew", "10"}});
  EXPECT_EQ("GetOkToPerformAU = 3 - New version is not higher then old version", prober.Probe());
  for (const char* versions : {"8,9", "9, 10"}) {
    offer(1, {{"ValidVersions", versions}});
    EXPECT_EQ("GetOkToPerformAU = 4 - \"Valid for version\" mismatch", prober.Probe()) << versions;
  }
  // The size the server announces may differ from the INFO file's by less than 100 bytes.
  offer(1, {{"ValidVersions", "9,10"}, {"SizeOfUpdateFile", std::to_string(size + 100)}});
  EXPECT_EQ("GetOkToPerformAU = 5 - Download file size error", prober.Probe());
  offer(1, {{"ValidVersions", "9,10"}, {"SizeOfUpdateFile", std::to_string(size - 99)},
            {"RequestConfirmationBeforeDownload", "1"}});
  EXPECT_EQ("GetOkToPerformAU = 6 - OK", prober.Probe(declined));
  EXPECT_EQ("1", install.Original("OriginalSetup", "Stamp")) << "the offer is recorded";

  // The same offer again: not before the re-ask interval has passed.
  EXPECT_EQ("GetOkToPerformAU = 2 - Too early for retesting", prober.Probe());
  EXPECT_EQ(0, install.Command(agent, 13, 30));
  EXPECT_EQ("GetOkToPerformAU = 2 - Too early for retesting", prober.Probe());
  const std::int64_t asked = StrToInt64Def(install.Original("OriginalSetup", "ReAskSecondsLast"), 0);
  EXPECT_EQ(0, install.Command(agent, 15, static_cast<LPARAM>(asked - 31)));
  EXPECT_EQ("GetOkToPerformAU = 6 - OK", prober.Probe(declined));
  EXPECT_EQ(0, install.CountInTrace("Download START: " + HttpBase("AuCodes") + "\\AuCodes_Update.exe"))
      << "every offer was declined before its download";

  // Two close requests while a question is open: the box goes, the agent ends.
  win::KernelHandle process(::OpenProcess(SYNCHRONIZE, FALSE, ProcessOfWindow(agent)));
  EXPECT_EQ(0, install.Command(agent, 15, static_cast<LPARAM>(asked - 62)));
  ASSERT_EQ(0, install.Command(agent, 31, 1));
  HWND box = install.WaitForBox(kStepMs);
  ASSERT_NE(nullptr, box);
  ::PostMessageA(agent, WM_CLOSE, 0, 0);
  testsupport::PumpMessagesFor(500);
  EXPECT_TRUE(::IsWindowVisible(box)) << "the first request only marks the abort";
  ::PostMessageA(agent, WM_CLOSE, 0, 0);
  EXPECT_TRUE(WaitUntil([&] { return ::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0; }, kStepMs));
  EXPECT_FALSE(::IsWindow(box));
  EXPECT_EQ(0, install.CountInTrace("Download START: " + HttpBase("AuCodes") + "\\AuCodes_Update.exe"));
}

// The schedule in timer steps, as the agent writes them to the debug channel.
void ScheduleInSteps(testsupport::DebugViewer& viewer) {
  Installation install("AuSched", 8);
  install.WriteOriginal(0);
  Keys nothing = install.UpdateOffer(1);
  Installation::Set(nothing, "VersionNew", "1");
  install.Serve({{"NewSetup", nothing}});
  ASSERT_TRUE(install.StartAgent(std::string()));
  HWND agent = install.WaitForAgent(30000);
  ASSERT_NE(nullptr, agent);
  const std::string pid = std::to_string(ProcessOfWindow(agent)) + " ";
  // The agent's own lines, in order (a line this short arrives as one chunk, whole).
  const auto agentLines = [&](std::size_t from = 0) {
    std::vector<std::string> own;
    const auto& chunks = viewer.Chunks();
    for (std::size_t i = from; i < chunks.size(); ++i)
      if (chunks[i].text.rfind(pid, 0) == 0) own.push_back(chunks[i].text.substr(pid.size()));
    return own;
  };
  const auto countOf = [&](const std::string& start, std::size_t from = 0) {
    int count = 0;
    for (const std::string& line : agentLines(from))
      if (line.rfind(start, 0) == 0) ++count;
    return count;
  };
  const auto steps = [&](std::size_t from = 0) { return countOf("AutoUpdateTimerCount=", from); };
  const auto fires = [&] { return countOf("Fire  "); };
  const auto lines = [&] { return viewer.Text(); };

  // Interval 0: one probe, in the fourth step.
  ASSERT_TRUE(WaitUntil([&] { return fires() == 1; }, kStepMs));
  std::vector<std::string> untilFire;
  for (const std::string& line : agentLines()) {
    if (line.rfind("Fire  ", 0) == 0) break;
    if (line.rfind("AutoUpdateTimerCount=", 0) == 0 || line.rfind("ShotTimeStatus=", 0) == 0)
      untilFire.push_back(line.substr(0, line.find('\r')));
  }
  EXPECT_EQ((std::vector<std::string>{"AutoUpdateTimerCount=-2", "AutoUpdateTimerCount=-1", "AutoUpdateTimerCount=0",
                                      "AutoUpdateTimerCount=1", "ShotTimeStatus=2"}),
            untilFire);
  ASSERT_TRUE(WaitUntil([&] { return steps() >= 8; }, kStepMs));
  EXPECT_EQ(1, fires());

  // Interval -1: none on schedule; command 31 still brings one.
  EXPECT_EQ(0, install.Command(agent, 12, -1));
  std::size_t mark = viewer.Chunks().size();
  ASSERT_TRUE(WaitUntil([&] { return steps(mark) >= 3; }, kStepMs));
  EXPECT_EQ(1, fires());
  EXPECT_EQ(0, install.Command(agent, 31, 1));
  EXPECT_TRUE(WaitUntil([&] { return fires() == 2; }, kStepMs));

  // Command 32: the next step fetches the INFO file and does nothing else.
  ASSERT_TRUE(install.WaitForTrace("GetOkToPerformAU = ", 2, kStepMs));
  const std::string probedLast = install.Original("OriginalSetup", "ProbeSecondsLast");
  ::DeleteFileA(install.InfoPath().c_str());
  EXPECT_EQ(0, install.Command(agent, 32, 0));
  ASSERT_TRUE(WaitUntil([&] { return Contains(lines(), "-------------- JustDownloadInfoFile ---------------"); },
                        kStepMs));
  EXPECT_TRUE(WaitUntil([&] { return FileExists(install.InfoPath()); }, kStepMs));
  EXPECT_EQ(probedLast, install.Original("OriginalSetup", "ProbeSecondsLast"));
  mark = viewer.Chunks().size();
  ASSERT_TRUE(WaitUntil([&] { return steps(mark) >= 2; }, kStepMs));
  EXPECT_EQ(2, install.CountInTrace("GetOkToPerformAU = ")) << "no decision after the INFO file alone";
  EXPECT_EQ(2, fires());

  // wm_ShutDown 3: the agent ends at the fourth step after it. Sent right after a step has
  // written its line, so that it arrives between two steps, not while one writes.
  mark = viewer.Chunks().size();
  ASSERT_TRUE(WaitUntil([&] { return steps(mark) >= 1; }, kStepMs));
  DWORD_PTR result = 0;
  ASSERT_TRUE(::SendMessageTimeoutA(agent, kShutDownMessage, 3, 0, SMTO_NORMAL, 20000, &result));
  mark = viewer.Chunks().size();
  win::KernelHandle process(::OpenProcess(SYNCHRONIZE, FALSE, ProcessOfWindow(agent)));
  ASSERT_TRUE(process);
  EXPECT_TRUE(WaitUntil([&] { return ::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0; }, kStepMs));
  EXPECT_EQ(4, steps(mark));
}

// A manual check that finds nothing tells so, in developer mode with the decision's code.
void NothingToDo() {
  Installation install("AuNone", 9);
  install.WriteOriginal(-1);
  Keys nothing = install.UpdateOffer(1);
  Installation::Set(nothing, "VersionNew", "1");
  install.Serve({{"NewSetup", nothing}});
  ASSERT_TRUE(install.StartAgent("/SleepX=0", {{"DVX", kDeveloperValue}}));
  ASSERT_NE(nullptr, install.WaitForAgent(30000));
  ASSERT_TRUE(install.RunProgram("/TEST=2"));
  EXPECT_TRUE(install.AnswerBox("Look for a new version of AuNone Suite?", 'Y', std::string(), kStepMs));
  EXPECT_TRUE(install.AnswerBox(
      "(3 - New version is not higher then old version)", 'O',
      "agent_message_nothing_new", kStepMs))
      << install.TraceLog() << install.Diagnosis();
}

// A manual check whose server does not answer shows the download's error.
void NoServer() {
  nettest::ClosedPort closed;
  ASSERT_NE(0, closed.port());
  const std::string base = "http://127.0.0.1:" + std::to_string(closed.port()) + "/au/AuDown";
  Installation install("AuDown", 10);
  install.UseProgramWithInfoUrl(base);
  install.WriteOriginal(-1);
  ASSERT_TRUE(install.StartAgent("/SleepX=0"));
  HWND agent = install.WaitForAgent(30000);
  ASSERT_NE(nullptr, agent);
  EXPECT_EQ(0, install.Command(agent, 31, 2));
  EXPECT_TRUE(install.AnswerBox("Look for a new version of AuDown Suite?", 'Y', std::string(), kStepMs));
  EXPECT_TRUE(install.AnswerBox("Unable to open Internet Connection: " + base + "/AuDown.info", 'O',
                                "agent_error_no_server", kStepMs))
      << install.TraceLog() << install.Diagnosis();
  EXPECT_EQ(1, install.CountInTrace("GetOkToPerformAU = 0 - Error downloading .INFO file"));
}

TEST(AgentProbe, DecisionCodesScheduleAndManualChecks) {
  ASSERT_TRUE(ServersRunning());
  testsupport::DebugViewer viewer;
  RunAtTheSameTime([&viewer] { ScheduleInSteps(viewer); }, {DecisionCodes, NothingToDo, NoServer});
}

// The per-user test-mode switch, restored however the test ends.
class TestModeSwitch {
 public:
  TestModeSwitch() {
    for (const char* name : kNames) saved_.push_back(Read(name));
  }
  ~TestModeSwitch() {
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i].second)
        Write(kNames[i], saved_[i].first);
      else
        ::RegDeleteKeyValueA(HKEY_CURRENT_USER, kKey, kNames[i]);
    }
  }
  TestModeSwitch(const TestModeSwitch&) = delete;
  TestModeSwitch& operator=(const TestModeSwitch&) = delete;
  void Set(const std::string& date, const std::string& folder) {
    Write("TestMode", "1");
    Write("TestModeDate", date);
    Write("TestModeURL", folder);
  }

 private:
  static constexpr const char* kKey = "Software\\Halvec\\Kavro\\AutoUpdate";
  static constexpr const char* kNames[] = {"TestMode", "TestModeDate", "TestModeURL"};
  static std::pair<std::string, bool> Read(const char* name) {
    char value[1024] = {};
    DWORD size = sizeof(value);
    const bool found = ::RegGetValueA(HKEY_CURRENT_USER, kKey, name, RRF_RT_REG_SZ, nullptr, value, &size) ==
                       ERROR_SUCCESS;
    return {found ? std::string(value) : std::string(), found};
  }
  static void Write(const char* name, const std::string& value) {
    ::RegSetKeyValueA(HKEY_CURRENT_USER, kKey, name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
  }
  std::vector<std::pair<std::string, bool>> saved_;
};

// Today's switch takes the INFO file from the folder every five seconds, with a note in the
// question; yesterday's is off, and the web is asked again.
TEST(AgentProbe, TestModeTakesUpdatesFromTheFolderForOneDay) {
  ASSERT_TRUE(ServersRunning());
  Installation install("AuTest", 11);
  const std::int64_t now = autoupdate::SecondsFromDateTime(LocalNowDateTime());
  install.WriteOriginal(3600, {{"ProbeSecondsLast", std::to_string(now)}});
  Keys nothing = install.UpdateOffer(1);
  Installation::Set(nothing, "VersionNew", "1");
  install.Serve({{"NewSetup", nothing}});
  const std::string folder = install.Path("source");
  ForceFolders(folder);
  handpack::WriteFile(folder + "\\AuTest.info", IniText({{"NewSetup", nothing}}));
  TestModeSwitch testMode;
  testMode.Set(DateToText(LocalNowDateTime()), folder);
  // Asked before each probe (transient setting 0).
  ASSERT_TRUE(install.StartAgent("/SleepX=0 /TRANSIENTx=|1|"));
  ASSERT_NE(nullptr, install.WaitForAgent(30000));

  const std::string note = "PLEASE NOTE - You are now running in Test Mode!";
  EXPECT_TRUE(install.AnswerBox(note, 'Y', "agent_question_probe_test_mode", kStepMs)) << install.TraceLog() << install.Diagnosis();
  EXPECT_TRUE(install.AnswerBox(note, 'Y', std::string(), kStepMs)) << install.TraceLog() << install.Diagnosis();
  EXPECT_TRUE(install.WaitForTrace("Download START: " + folder + "\\AuTest.info", 2, kStepMs));
  EXPECT_EQ(0, install.CountInTrace("Download START: http"));
  EXPECT_EQ(2, install.CountInTrace("TestMode=TRUE"));

  const double yesterday = LocalNowDateTime() - 1;
  testMode.Set(DateToText(yesterday), folder);
  HWND box = install.WaitForBox(kStepMs);
  ASSERT_NE(nullptr, box);
  EXPECT_TRUE(WaitUntil([&] { return Contains(e2e::MessageBoxText(box), "Look for a new version"); }, 5000));
  EXPECT_FALSE(Contains(e2e::MessageBoxText(box), "PLEASE NOTE")) << "the forced check of the question saw it off";
  Installation::Press(box, 'Y');
  EXPECT_TRUE(install.WaitForTrace("Download START: " + HttpBase("AuTest") + "\\AuTest.info", 1, kStepMs))
      << install.TraceLog() << install.Diagnosis();
  EXPECT_EQ(nullptr, install.WaitForBox(8000)) << "the next probe is an hour away";
}

}  // namespace
