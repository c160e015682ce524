// The update decision on this machine: real INI files, the real file system and the web size
// asked of the loopback nginx (and of our fault server for a size it does not announce).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "stub/autoupdate/AgentSettingsFiles.h"
#include "stub/autoupdate/UpdateDecision.h"
#include "stub/autoupdate/UpdateDecisionWin.h"
#include "tests/win/net/NetTestSupport.h"
#include "tests/win/process/ProcessTestSupport.h"

using namespace autoupdate;

namespace {

constexpr std::int64_t kServedSize = 1000000;  // small.bin on the servers

// Each test rewrites the INFO file through Info() and then calls Decide(), which builds new
// settings and a new decision, so nothing is carried over from the case before. In these tests
// code 6 is the answer when the sizes agree and 5 when they do not.
class ServerDecision : public ::testing::Test {
 protected:
  void SetUp() override {
    ports_ = nettest::ReadServerPorts();
    // A fatal failure in SetUp keeps the test body from running, so no case is judged against a
    // server that is not there.
    ASSERT_NE(0, ports_.http) << "the loopback servers are not running";
    files_.info = scratch_.Path() + "Upd.info";
    files_.original = scratch_.Path() + "Upd.original";
    // Version 10 and stamp 1 stay below the 11 and 2 that Info() writes, which leaves the size as
    // the thing that varies between cases.
    Write(files_.original, "[OriginalSetup]\r\nVersionOriginal=10\r\nStamp=1\r\n");
  }
  void Info(const std::string& base, const std::string& name, std::int64_t size) {
    Write(files_.info, "[NewSetup]\r\nStamp=2\r\nVersionNew=11\r\nDownloadURL_UPDATE=" + base +
                           "\r\nNameOfUpdateFile=" + name + "\r\nSizeOfUpdateFile=" + std::to_string(size) + "\r\n");
  }
  static void Write(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, file);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
  int Decide(const ProbeState& probe = ProbeState()) {
    AutoUpdateSettings settings(ProfileIniStore(), LocalAgentClock(), transient_, files_);
    UpdateDecision decision(settings, SystemDecisionEnvironment(), probe);
    int code = -1;
    std::string reason;
    decision.GetOkToPerformAU(true, code, reason);
    return code;
  }
  std::string Http() const { return "http://127.0.0.1:" + std::to_string(ports_.http); }
  std::string Fault() const { return "http://127.0.0.1:" + std::to_string(ports_.fault); }

  nettest::ServerPorts ports_;
  proctest::Scratch scratch_{"au_decision"};
  SettingsFiles files_;
  TransientSettings transient_;
};

TEST_F(ServerDecision, TheWebServersSizeDecides) {
  // The difference must stay under 100 bytes: 1000099 and 999901 are 99 away and give 6, while
  // 1000100 is 100 away and gives 5.
  const struct {
    std::int64_t expected;
    int code;
  } rows[] = {{kServedSize, 6}, {kServedSize + 99, 6}, {kServedSize - 99, 6}, {kServedSize + 100, 5}, {0, 5}};
  for (const auto& row : rows) {
    Info(Http(), "updates/small.bin", row.expected);  // only the file-name part counts
    EXPECT_EQ(row.code, Decide()) << row.expected;
  }
  Info(Http(), "no_such_file.bin", kServedSize);
  EXPECT_EQ(5, Decide());
}

TEST_F(ServerDecision, ASizeTheServerDoesNotAnnounceIsMinusOne) {
  // The unknown size counts as -1 in the same comparison: 50 is only 51 away from it and passes,
  // 20000 is 20001 away and does not.
  Info(Fault() + "/nolength", "20000", 50);
  EXPECT_EQ(6, Decide());
  Info(Fault() + "/nolength", "20000", 20000);
  EXPECT_EQ(5, Decide());
}

TEST_F(ServerDecision, AFileAtTheBasePathIsMeasuredFirst) {
  Write(scratch_.Path() + "Setup.exe", std::string(777, 'x'));
  // Path() ends with a separator, which is cut off here so that the base looks like a folder
  // without one. The file has 777 bytes, so 777 matches exactly and 900 is 123 away.
  Info(scratch_.Path().substr(0, scratch_.Path().size() - 1), "Setup.exe", 777);
  EXPECT_EQ(6, Decide());
  Info(scratch_.Path().substr(0, scratch_.Path().size() - 1), "Setup.exe", 900);
  EXPECT_EQ(5, Decide());
}

TEST_F(ServerDecision, TestModeNeverAsksTheWebServer) {
  // The server does hold small.bin at exactly this size, so the 5 below can only come from looking
  // in the test-mode folder instead.
  Info(Http(), "small.bin", kServedSize);
  ProbeState probe;
  probe.testMode = true;
  probe.testModeFolder = scratch_.Path() + "testmode";
  EXPECT_EQ(5, Decide(probe)) << "the file is missing from the test-mode folder";
  ::CreateDirectoryA(probe.testModeFolder.c_str(), nullptr);
  Write(probe.testModeFolder + "\\small.bin", std::string(kServedSize, 'x'));
  EXPECT_EQ(6, Decide(probe));
}

}  // namespace
