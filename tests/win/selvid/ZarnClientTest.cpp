// The Zarn queries of Selvid.dll against the stand-in server, which COM itself starts as a
// local server: real activation, marshalling between processes and server deaths.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/win/selvid/MsiProducts.h"
#include "tests/win/selvid/RegistryBackup.h"
#include "tests/win/selvid/SelvidModule.h"
#include "tests/win/selvid/ZarnStandIn.h"

namespace {

const char* const kPublishedNames[] = {"CHASSISID", "SACHNUMMER", "SYSTEMMODEL", "CHASSISMODEL"};

#define ZARN_TEXT_EXPORT(name) "?" name "@@YAH" SELVID_PTR "AD_N@Z"

struct TextExport {
  const char* name;
  unsigned object;
  const char* published;  // null: not published
};

const TextExport kTextExports[] = {
    {ZARN_TEXT_EXPORT("Get_Chassis_ID_Zarn"), 0x0108, "CHASSISID"},
    {ZARN_TEXT_EXPORT("Get_CabinetModel_Zarn"), 0x0608, "CHASSISID"},
    {ZARN_TEXT_EXPORT("Get_Systemboard_Sachnummer_Zarn"), 0x0201, "SACHNUMMER"},
    {ZARN_TEXT_EXPORT("Get_Systemboard_Model_Zarn"), 0x0208, "SYSTEMMODEL"},
    {ZARN_TEXT_EXPORT("Get_BIOS_Version"), 0xA006, nullptr},
    {ZARN_TEXT_EXPORT("Get_QVB_Firmware_Zarn"), 0x1B06, nullptr},
    {ZARN_TEXT_EXPORT("Get_QVB_Model_Zarn"), 0x1B08, nullptr},
};
const char* const kCabinetNumber = "?Get_CabinetNumber_Zarn@@YAH" SELVID_PTR "AK_N@Z";
const char* const kChassisIdZarn = ZARN_TEXT_EXPORT("Get_Chassis_ID_Zarn");

std::string Environment(const char* name) {
  char value[1024] = {};
  const DWORD length = ::GetEnvironmentVariableA(name, value, sizeof(value));
  if (length == 0 || length >= sizeof(value)) return "<unset>";
  return value;
}

void ForgetPublished() {
  for (const char* name : kPublishedNames) {
    ::SetEnvironmentVariableA(name, nullptr);
    _putenv((std::string(name) + "=").c_str());
  }
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ZarnClient : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(selvid_.Loaded()) << ::GetLastError();
    ForgetPublished();
  }
  void TearDown() override { ForgetPublished(); }

  template <typename Function>
  Function Bind(const char* name) {
    Function function = selvid_.Get<Function>(name);
    if (function == nullptr) throw std::runtime_error(std::string("no export ") + name);
    return function;
  }

  std::pair<int, std::string> Text(const char* name, bool publish) {
    char out[512];
    std::memset(out, 0, sizeof(out));
    const int result = Bind<int (*)(char*, bool)>(name)(out, publish);
    return {result, out};
  }

  // Runs an export on a thread of its own and gives up waiting after bound milliseconds
  // (the answer is then -1), so a query that never ends fails the test instead of hanging it.
  int TextWithin(const char* name, DWORD bound) {
    struct Call {
      std::atomic<int> result{-1};
      win::KernelHandle done{::CreateEventA(nullptr, TRUE, FALSE, nullptr)};
      char out[512] = {};
    };
    auto call = std::make_shared<Call>();
    auto function = Bind<int (*)(char*, bool)>(name);
    std::thread([call, function] {
      call->result = function(call->out, false);
      ::SetEvent(call->done.get());
    }).detach();
    const DWORD waited = ::WaitForSingleObject(call->done.get(), bound);
    return waited == WAIT_OBJECT_0 ? call->result.load() : -1;
  }

  SelvidModule selvid_;
};

TEST_F(ZarnClient, EveryQueryAnswersAndPublishesThroughCmdRequest) {
  selviddtest::ZarnStandIn server;
  ASSERT_TRUE(server.Ready());
  server.Script(
      "cabinet = 5\n"
      "answer 0x0C00 0x0108 = 0 text CH-0108\n"
      "answer 0x0C00 0x0608 = 12 textz CAB-MODEL\n"
      "answer 0x0C00 0x0201 = 21 text S26361-D3348-A1\n"
      "answer 0x0C00 0x0208 = 255 text D3348\n"
      "answer 0x0C00 0xA006 = 0x100 text V5.0.0.12 R1.2.0\n"
      "answer 0x0C00 0x1B06 = 0 text 4.11\n"
      "answer 0x0C00 0x1B08 = 0 textz iRMC S5\n");
  const char* const values[] = {"CH-0108", "CAB-MODEL", "S26361-D3348-A1", "D3348", "V5.0.0.12 R1.2.0", "4.11", "iRMC S5"};
  for (std::size_t i = 0; i < sizeof(kTextExports) / sizeof(kTextExports[0]); ++i) {
    const TextExport& query = kTextExports[i];
    const std::size_t seen = server.LogLinesStartingWith("request ").size();
    EXPECT_EQ(std::make_pair(0, std::string(values[i])), Text(query.name, true)) << query.name;
    if (query.published != nullptr) {
      EXPECT_EQ(values[i], Environment(query.published)) << query.name;
    }
    std::vector<std::string> requests = server.LogLinesStartingWith("request ");
    requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(seen));
    ASSERT_EQ(2u, requests.size()) << query.name;
    EXPECT_TRUE(Contains(requests[0], "member=CmdRequest signature=$SIP version=2 header=48 payload=0 command=3200 "
                                      "object=0 index=0 cabinet=5 status=22 flagsA=0 flagsB=0 last=0"))
        << requests[0];
    EXPECT_TRUE(Contains(requests[1], "command=3072 object=" + std::to_string(query.object) +
                                          " index=0 cabinet=5 status=22"))
        << requests[1];
  }
  // Not publishing leaves the environment alone.
  ForgetPublished();
  EXPECT_EQ(0, Text(kChassisIdZarn, false).first);
  EXPECT_EQ("<unset>", Environment("CHASSISID"));

  unsigned long cabinet = 0;
  EXPECT_EQ(0, Bind<int (*)(unsigned long*, bool)>(kCabinetNumber)(&cabinet, true));
  EXPECT_EQ(5u, cabinet);
  EXPECT_EQ(3, Bind<int (*)(unsigned long*, bool)>(kCabinetNumber)(nullptr, false));
  EXPECT_EQ(3, Bind<int (*)(char*, bool)>(kChassisIdZarn)(nullptr, true));

  // COM started the server for us, and the client told it who we are.
  const std::vector<std::string> starts = server.LogLinesStartingWith("start ");
  ASSERT_FALSE(starts.empty());
  EXPECT_TRUE(Contains(starts[0], "Embedding")) << starts[0];
  const std::vector<std::string> clients = server.LogLinesStartingWith("client ");
  ASSERT_FALSE(clients.empty());
  EXPECT_EQ("client win.selvid_zarn", clients.back());
}

TEST_F(ZarnClient, CabinetNumberFromTheRequestWhenThePropertyIsMissing) {
  selviddtest::ZarnStandIn server;
  ASSERT_TRUE(server.Ready());
  server.Script("cabinet = none\nanswer 0xE204 0 = 0 hex 0701\nanswer 0x0C00 0x0108 = 0 text CH\n");
  unsigned long cabinet = 0;
  EXPECT_EQ(0, Bind<int (*)(unsigned long*, bool)>(kCabinetNumber)(&cabinet, false));
  EXPECT_EQ(0x0107u, cabinet);
  server.ForgetLog();
  EXPECT_EQ(std::make_pair(0, std::string("CH")), Text(kChassisIdZarn, false));
  const std::vector<std::string> requests = server.LogLinesStartingWith("request ");
  ASSERT_EQ(3u, requests.size());
  EXPECT_TRUE(Contains(requests[0], "command=57860 object=0 index=0 cabinet=4294967295 status=22")) << requests[0];
  EXPECT_TRUE(Contains(requests[2], "command=3072 object=264 index=0 cabinet=263")) << requests[2];

  server.Script("cabinet = none\nanswer 0xE204 0 = 0 hex 070100\n");  // three bytes: the number stays 0
  cabinet = 99;
  EXPECT_EQ(0, Bind<int (*)(unsigned long*, bool)>(kCabinetNumber)(&cabinet, false));
  EXPECT_EQ(0u, cabinet);
}

TEST_F(ZarnClient, AnswersOutsideTheGoodSet) {
  selviddtest::ZarnStandIn server;
  ASSERT_TRUE(server.Ready());
  const struct {
    const char* script;
    int result;
    const char* text;
  } cases[] = {
      {"answer 0x0C00 0x0108 = 0 text RX300S8-CH12\n", 0, "RX300S8-CH12"},  // no terminating zero
      {"answer 0x0C00 0x0108 = 0 hex 4142004344\n", 0, "AB"},
      {"answer 0x0C00 0x0108 = 7 text RX300\n", 55, ""},
      {"answer 0x0C00 0x0108 = 15 text RX300\n", 55, ""},  // busy: not retried
      {"answer 0x0C00 0x0108 = 0 empty\n", 55, ""},
      {"", 55, ""},                                        // the server does not know the object
      {"state = 4\nanswer 0x0C00 0x0108 = 0 text X\n", 4, ""},
      {"answer 0x0C80 0 = 6 hex 02\nanswer 0x0C00 0x0108 = 0 text X\n", 4, ""},
      {"answer 0x0C80 0 = 0 empty\nanswer 0x0C00 0x0108 = 0 text X\n", 4, ""},
      {"members = ClientName ServerCabinetNumber\nanswer 0x0C00 0x0108 = 0 text X\n", 4, ""},  // no request member
  };
  for (const auto& c : cases) {
    server.Script(c.script);
    ForgetPublished();
    EXPECT_EQ(std::make_pair(c.result, std::string(c.text)), Text(kChassisIdZarn, true)) << c.script;
    if (c.result != 0) {
      EXPECT_EQ("<unset>", Environment("CHASSISID")) << c.script;
    }
  }
}

TEST_F(ZarnClient, RequestMembersByWhatTheServerKnows) {
  selviddtest::ZarnStandIn server;
  ASSERT_TRUE(server.Ready());
  const struct {
    const char* members;
    const char* used;
  } cases[] = {
      {"VCRequestEx VCRequest ServerCabinetNumber", "request member=VCRequestEx command=3072 object=264 index=0 cabinet=9 "
                                                    "status=22 flags=0"},
      {"VCRequest ServerCabinetNumber", "request member=VCRequest command=3072 object=264 index=0 cabinet=9 status=22 "
                                        "flags=-1"},
  };
  for (const auto& c : cases) {
    server.Script(std::string("members = ") + c.members + "\ncabinet = 9\nanswer 0x0C00 0x0108 = 0 text VIA-FIELDS\n");
    server.ForgetLog();
    EXPECT_EQ(std::make_pair(0, std::string("VIA-FIELDS")), Text(kChassisIdZarn, false)) << c.members;
    const std::vector<std::string> requests = server.LogLinesStartingWith("request ");
    ASSERT_EQ(2u, requests.size()) << c.members;
    EXPECT_EQ(c.used, requests[1]);
    EXPECT_TRUE(server.LogLinesStartingWith("client ").empty()) << "the server has no ClientName member";
  }
}

TEST_F(ZarnClient, AStartingServerIsAskedAgainUntilReady) {
  selviddtest::ZarnStandIn server;
  ASSERT_TRUE(server.Ready());
  server.Script("cabinet = 1\nstarting = 1\nstate = 3\nanswer 0x0C00 0x0208 = 0 text BOARD-MODEL\n");
  EXPECT_EQ(std::make_pair(0, std::string("BOARD-MODEL")), Text(ZARN_TEXT_EXPORT("Get_Systemboard_Model_Zarn"), true));
  EXPECT_EQ("BOARD-MODEL", Environment("SYSTEMMODEL"));
  const std::vector<std::string> requests = server.LogLinesStartingWith("request ");
  ASSERT_EQ(3u, requests.size());
  EXPECT_TRUE(Contains(requests[0], "command=3200"));
  EXPECT_TRUE(Contains(requests[1], "command=3200"));
  EXPECT_TRUE(Contains(requests[2], "command=3072 object=520"));
}

TEST_F(ZarnClient, WithoutARegisteredServerEveryQueryIsFatalAndIdentificationGoesOn) {
  selviddtest::ZarnStandIn server(false);
  ASSERT_TRUE(server.Ready());
  for (const TextExport& query : kTextExports) EXPECT_EQ(55, Text(query.name, true).first) << query.name;
  unsigned long cabinet = 0;
  EXPECT_EQ(55, Bind<int (*)(unsigned long*, bool)>(kCabinetNumber)(&cabinet, false));
  EXPECT_TRUE(server.ServerProcesses().empty());
  for (const char* name : kPublishedNames) EXPECT_EQ("<unset>", Environment(name)) << name;
}

TEST_F(ZarnClient, AHungServerCostsABoundedWait) {
  selviddtest::ZarnStandIn server;
  ASSERT_TRUE(server.Ready());
  const struct {
    const char* script;
    int result;
  } cases[] = {
      {"delay 0x0C00 0x0108 = 600000\nanswer 0x0C00 0x0108 = 0 text LATE\n", 55},
      {"delay 0x0C80 0 = 600000\nanswer 0x0C00 0x0108 = 0 text LATE\n", 4},
  };
  for (const auto& c : cases) {
    server.Script(c.script);
    server.ForgetLog();
    EXPECT_EQ(c.result, TextWithin(kChassisIdZarn, 120000)) << c.script;
    // The server still hangs in the call; released, it answers the abandoned client and ends.
    EXPECT_FALSE(server.ServerProcesses().empty()) << c.script;
    server.Script("answer 0x0C00 0x0108 = 0 text LATE\n");
    EXPECT_TRUE(server.StopServers()) << c.script;
    EXPECT_EQ(1u, server.LogLinesStartingWith("end").size()) << c.script;
  }
  // A server that answers again is reached again.
  server.Script("answer 0x0C00 0x0108 = 0 text AGAIN\n");
  EXPECT_EQ(std::make_pair(0, std::string("AGAIN")), Text(kChassisIdZarn, false));
}

TEST_F(ZarnClient, AServerThatDiesMidCall) {
  selviddtest::ZarnStandIn server;
  ASSERT_TRUE(server.Ready());
  const struct {
    const char* script;
    int result;
  } cases[] = {
      {"crash 0x0C00 0x0108\n", 55},
      {"crash 0x0C80 0\n", 4},
  };
  for (const auto& c : cases) {
    server.Script(c.script);
    server.ForgetLog();
    EXPECT_EQ(c.result, TextWithin(kChassisIdZarn, 120000)) << c.script;
    EXPECT_EQ(1u, server.LogLinesStartingWith("crash").size()) << c.script;
  }
}

// With a Pendra product installed and neither WMI nor SMBIOS delivering anything, system
// identification falls back on the Zarn server for the chassis ID and the board model.
TEST_F(ZarnClient, IdentificationFallsBackOnTheServer) {
  selviddtest::RemoveLeftoverTestProducts();
  ASSERT_FALSE(selviddtest::MachineKeyExists("SOFTWARE\\Vantrel")) << "a Vantrel key is left over";
  char temp[MAX_PATH] = {};
  ::GetTempPathA(MAX_PATH, temp);
  const std::string script = std::string(temp) + "selvid_zarn_trelwyn.txt";
  {
    std::string failing = "# every source fails\n";
    HANDLE file = ::CreateFileA(script.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    ::WriteFile(file, failing.data(), static_cast<DWORD>(failing.size()), &written, nullptr);
    ::CloseHandle(file);
  }
  ::SetEnvironmentVariableA("TRELWYN_SCRIPT", script.c_str());
  struct Restore {
    std::string script;
    ~Restore() {
      ::SetEnvironmentVariableA("TRELWYN_SCRIPT", nullptr);
      ::DeleteFileA(script.c_str());
      selviddtest::DeleteMachineKeyTree("SOFTWARE\\Vantrel");
    }
  } restore{script};

  selviddtest::ZarnStandIn server;
  ASSERT_TRUE(server.Ready());
  server.Script("cabinet = 1\nanswer 0x0C00 0x0108 = 0 text ZARN-CHASSIS\nanswer 0x0C00 0x0208 = 0 text X9-D3348-B2\n");
  // Without a management product the server is not asked.
  EXPECT_EQ(4, Text("?Get_Chassis_ID@@YAH" SELVID_PTR "AD_N@Z", false).first);
  EXPECT_TRUE(server.LogLinesStartingWith("request ").empty());

  selviddtest::InstalledProduct pendra(selviddtest::kPendraSecond);
  ASSERT_TRUE(pendra.Installed());
  EXPECT_EQ(1, Bind<ConditionFunction>("GetCondition_2")(0, 0, nullptr));
  EXPECT_EQ(std::make_pair(0, std::string("ZARN-CHASSIS")), Text("?Get_Native_Chassis_ID@@YAH" SELVID_PTR "AD_N@Z", false));
  EXPECT_EQ(std::make_pair(0, std::string("ZARN-CHASSIS")), Text("?Get_Chassis_ID@@YAH" SELVID_PTR "AD_N@Z", true));
  EXPECT_EQ("ZARN-CHASSIS", Environment("CHASSISID"));
  char board[512] = {};
  bool reserved = false;
  EXPECT_TRUE((Bind<bool (*)(char*, bool, bool*)>("?Get_Systemboard_Info@@YA_N" SELVID_PTR "AD_N" SELVID_PTR "A_N@Z")(
      board, true, &reserved)));
  EXPECT_STREQ("X9-D3348-B2", board);
  EXPECT_EQ("X9-D3348-B2", Environment("SYSTEMMODEL"));
  char text[] = "board=\"D3348\" chassis=\"ZARN\"";
  EXPECT_EQ(1, Bind<ConditionFunction>("GetCondition_0")(0, 0, text));

  // A server that is not ready leaves identification without a value.
  server.Script("state = 4\n");
  EXPECT_EQ(4, Text("?Get_Chassis_ID@@YAH" SELVID_PTR "AD_N@Z", false).first);
}

}  // namespace
