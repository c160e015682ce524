// The Zarn queries of Selvid.dll against the stand-in server, which COM itself starts as a
// local server: real activation, marshalling between processes and server deaths.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cwchar>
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

// The hardware library's answers for one test (the stand-in Trelwyn.dll reads them from the file
// that TRELWYN_SCRIPT names); gone again with the object, with what identification stored.
class TrelwynAnswers {
 public:
  TrelwynAnswers() {
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    path_ = std::string(temp) + "selvid_zarn_trelwyn.txt";
    ::SetEnvironmentVariableA("TRELWYN_SCRIPT", path_.c_str());
    Script("# every source fails\n");
  }
  ~TrelwynAnswers() {
    ::SetEnvironmentVariableA("TRELWYN_SCRIPT", nullptr);
    ::DeleteFileA(path_.c_str());
    selviddtest::DeleteMachineKeyTree("SOFTWARE\\Vantrel");
  }
  TrelwynAnswers(const TrelwynAnswers&) = delete;
  TrelwynAnswers& operator=(const TrelwynAnswers&) = delete;

  bool Script(const std::string& text) const {
    HANDLE file = ::CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool complete = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                          written == text.size();
    ::CloseHandle(file);
    return complete;
  }

 private:
  std::string path_;
};

// The plug-in names its query workers; a worker blocked in a call to the server is one of these.
std::size_t ZarnWorkers() {
  using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  const auto describe = reinterpret_cast<GetThreadDescriptionFunction>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "GetThreadDescription")));
  win::KernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (describe == nullptr || !snapshot) return static_cast<std::size_t>(-1);
  std::size_t found = 0;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Thread32First(snapshot.get(), &entry); more; more = ::Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID != ::GetCurrentProcessId()) continue;
    win::KernelHandle thread(::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID));
    PWSTR description = nullptr;
    if (!thread || FAILED(describe(thread.get(), &description)) || description == nullptr) continue;
    found += std::wcscmp(description, L"Selvid Zarn query") == 0 ? 1 : 0;
    ::LocalFree(description);
  }
  return found;
}

// Waits up to timeoutMs until no query worker runs any more.
bool NoZarnWorkerLeft(DWORD timeoutMs) {
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  while (ZarnWorkers() != 0 && ::GetTickCount64() < deadline) ::Sleep(100);
  return ZarnWorkers() == 0;
}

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

// Identification asks the server last, when a management product is installed and no hardware
// source answers: a server that cannot be reached leaves it without that value (4), and every
// other source still answers.
TEST_F(ZarnClient, WithoutARegisteredServerEveryQueryIsFatalAndIdentificationGoesOn) {
  selviddtest::RemoveLeftoverTestProducts();
  ASSERT_FALSE(selviddtest::MachineKeyExists("SOFTWARE\\Vantrel")) << "a Vantrel key is left over";
  selviddtest::ZarnStandIn server(false);
  ASSERT_TRUE(server.Ready());
  for (const TextExport& query : kTextExports) EXPECT_EQ(55, Text(query.name, true).first) << query.name;
  unsigned long cabinet = 0;
  EXPECT_EQ(55, Bind<int (*)(unsigned long*, bool)>(kCabinetNumber)(&cabinet, false));
  for (const char* name : kPublishedNames) EXPECT_EQ("<unset>", Environment(name)) << name;

  TrelwynAnswers trelwyn;
  selviddtest::InstalledProduct pendra(selviddtest::kPendraSecond);
  ASSERT_TRUE(pendra.Installed());
  EXPECT_EQ(1, Bind<ConditionFunction>("GetCondition_2")(0, 0, nullptr));
  const char* const kChassisId = "?Get_Chassis_ID@@YAH" SELVID_PTR "AD_N@Z";
  const char* const kNativeChassisId = "?Get_Native_Chassis_ID@@YAH" SELVID_PTR "AD_N@Z";
  auto boardInfo = Bind<bool (*)(char*, bool, bool*)>("?Get_Systemboard_Info@@YA_N" SELVID_PTR "AD_N" SELVID_PTR "A_N@Z");
  EXPECT_EQ(std::make_pair(4, std::string()), Text(kChassisId, true));
  EXPECT_EQ(std::make_pair(4, std::string()), Text(kNativeChassisId, false));
  char board[512] = {};
  bool reserved = false;
  EXPECT_FALSE(boardInfo(board, true, &reserved));
  EXPECT_EQ(0, Bind<ConditionFunction>("GetCondition_1")(0, 0, nullptr));
  for (const char* name : kPublishedNames) EXPECT_EQ("<unset>", Environment(name)) << name;

  // The hardware sources answer again: identification takes their values.
  ASSERT_TRUE(trelwyn.Script("WMI.2=RX2540M5-CH\nSMBIOS.1=S26361-D3384-A13\n"));
  EXPECT_EQ(std::make_pair(0, std::string("RX2540M5-CH")), Text(kNativeChassisId, false));
  EXPECT_TRUE(boardInfo(board, false, &reserved));
  EXPECT_STREQ("S26361-D3384-A13", board);
  EXPECT_TRUE(server.ServerProcesses().empty());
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
    // Until the worker given up on has let go, later queries would answer at once as it failed.
    EXPECT_TRUE(NoZarnWorkerLeft(60000)) << c.script;
  }
  // A server that answers again is reached again.
  server.Script("answer 0x0C00 0x0108 = 0 text AGAIN\n");
  EXPECT_EQ(std::make_pair(0, std::string("AGAIN")), Text(kChassisIdZarn, false));
}

// A text longer than the caller's buffer: the caller gets its first 511 characters, and so does
// the environment.
TEST_F(ZarnClient, ALongTextIsPublishedAsTheCallerGotIt) {
  selviddtest::ZarnStandIn server;
  ASSERT_TRUE(server.Ready());
  const std::string text(700, 'L');
  server.Script("answer 0x0C00 0x0108 = 0 text " + text + "\n");
  EXPECT_EQ(std::make_pair(0, std::string(511, 'L')), Text(kChassisIdZarn, true));
  EXPECT_EQ(std::string(511, 'L'), Environment("CHASSISID"));
}

// Runs a text export on a thread of its own; -1 when it has not answered after bound ms.
int TextExportWithin(int (*function)(char*, bool), DWORD bound) {
  struct Call {
    std::atomic<int> result{-1};
    win::KernelHandle done{::CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    char out[512] = {};
  };
  auto call = std::make_shared<Call>();
  std::thread([call, function] {
    call->result = function(call->out, false);
    ::SetEvent(call->done.get());
  }).detach();
  return ::WaitForSingleObject(call->done.get(), bound) == WAIT_OBJECT_0 ? call->result.load() : -1;
}

// A query that gives up on a hung server leaves one worker blocked in the call, and only one:
// the queries after it answer at once as the hung step failed, without a thread or a request of
// their own. Released, the server answers the worker, which lets everything go, the library
// included. A test build of the library gives up after 4 seconds instead of 20.
TEST(ZarnAbandonedWorker, OneWorkerAtMostWaitsOnAHungServerAndLetsTheLibraryGoOnceReleased) {
  selviddtest::ZarnStandIn server;
  ASSERT_TRUE(server.Ready());
  const std::string path = testsupport::ThisProgramFolder() + "SelvidShortBounds.dll";
  const struct {
    const char* hung;
    int result;
  } cases[] = {
      {"delay 0x0C00 0x0108 = 600000\n", 55},  // the value request
      {"delay 0x0C80 0 = 600000\n", 4},        // the state request
  };
  for (const auto& c : cases) {
    server.Script(std::string("cabinet = 3\n") + c.hung + "answer 0x0C00 0x0108 = 0 text LATE\n");
    server.ForgetLog();
    HMODULE library = ::LoadLibraryA(path.c_str());
    ASSERT_NE(nullptr, library) << path << ": error " << ::GetLastError();
    ASSERT_TRUE(NoZarnWorkerLeft(60000));

    EXPECT_EQ(c.result, TextExportWithin(reinterpret_cast<int (*)(char*, bool)>(reinterpret_cast<void*>(
                                             ::GetProcAddress(library, kChassisIdZarn))),
                                         60000))
        << c.hung;
    EXPECT_EQ(1u, ZarnWorkers()) << c.hung;
    const std::size_t requests = server.LogLinesStartingWith("request ").size();
    for (const TextExport& query : kTextExports) {
      const auto function =
          reinterpret_cast<int (*)(char*, bool)>(reinterpret_cast<void*>(::GetProcAddress(library, query.name)));
      ASSERT_NE(nullptr, function) << query.name;
      EXPECT_EQ(c.result, TextExportWithin(function, 60000)) << c.hung << query.name;
    }
    unsigned long cabinet = 0;
    EXPECT_EQ(c.result, reinterpret_cast<int (*)(unsigned long*, bool)>(
                            reinterpret_cast<void*>(::GetProcAddress(library, kCabinetNumber)))(&cabinet, false))
        << c.hung;
    EXPECT_EQ(1u, ZarnWorkers()) << c.hung;
    EXPECT_EQ(requests, server.LogLinesStartingWith("request ").size()) << c.hung;

    // The host lets the library go; the blocked worker still holds it.
    ::FreeLibrary(library);
    EXPECT_NE(nullptr, ::GetModuleHandleA(path.c_str())) << c.hung;

    // Released, the server answers the worker: it ends, and the library with it.
    server.Script("cabinet = 3\nanswer 0x0C00 0x0108 = 0 text LATE\n");
    EXPECT_TRUE(NoZarnWorkerLeft(60000)) << c.hung;
    for (int wait = 0; wait < 100 && ::GetModuleHandleA(path.c_str()) != nullptr; ++wait) ::Sleep(100);
    EXPECT_EQ(nullptr, ::GetModuleHandleA(path.c_str())) << c.hung;
    // Nothing of the worker's query reached the server after the hung request.
    EXPECT_EQ(requests, server.LogLinesStartingWith("request ").size()) << c.hung;
    EXPECT_TRUE(server.StopServers()) << c.hung;
  }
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
  TrelwynAnswers trelwyn;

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
