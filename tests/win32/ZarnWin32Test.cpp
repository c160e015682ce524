// The Zarn queries of the i686 Selvid.dll against the i686 stand-in server: IDispatch calls with
// their VARIANTs and BSTRs marshalled out of a 32-bit process and back. One emulated server start
// takes longer than a query waits for a starting server, so the test starts the server ahead, as
// COM would, and holds it with a lock; the queries find it running.
#include <windows.h>

#include <objbase.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ios>
#include <string>
#include <utility>
#include <vector>

#include "tests/win/selvid/SelvidModule.h"
#include "tests/win/selvid/ZarnStandIn.h"

namespace {

constexpr DWORD kServerStartMs = 900000;  // about 45 s on a quiet machine
const CLSID kZarnClass = {0xAD289653, 0xB5C5, 0x11D2, {0x88, 0xBB, 0x00, 0xC0, 0x95, 0xEC, 0xAC, 0xC1}};

#define ZARN_TEXT_EXPORT(name) "?" name "@@YAH" SELVID_PTR "AD_N@Z"

struct TextQuery {
  const char* name;
  unsigned object;
  const char* value;
  const char* published;  // null: not published
};

const TextQuery kQueries[] = {
    {ZARN_TEXT_EXPORT("Get_Chassis_ID_Zarn"), 0x0108, "CH-0108", "CHASSISID"},
    {ZARN_TEXT_EXPORT("Get_CabinetModel_Zarn"), 0x0608, "CAB-MODEL", "CHASSISID"},
    {ZARN_TEXT_EXPORT("Get_Systemboard_Sachnummer_Zarn"), 0x0201, "S26361-D3348-A1", "SACHNUMMER"},
    {ZARN_TEXT_EXPORT("Get_Systemboard_Model_Zarn"), 0x0208, "D3348", "SYSTEMMODEL"},
    {ZARN_TEXT_EXPORT("Get_BIOS_Version"), 0xA006, "V5.0.0.12 R1.2.0", nullptr},
    {ZARN_TEXT_EXPORT("Get_QVB_Firmware_Zarn"), 0x1B06, "4.11", nullptr},
    {ZARN_TEXT_EXPORT("Get_QVB_Model_Zarn"), 0x1B08, "iRMC S5", nullptr},
};
const char* const kCabinetNumber = "?Get_CabinetNumber_Zarn@@YAH" SELVID_PTR "AK_N@Z";

std::string Environment(const char* name) {
  char value[1024] = {};
  const DWORD length = ::GetEnvironmentVariableA(name, value, sizeof(value));
  return length == 0 || length >= sizeof(value) ? "<unset>" : value;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The test's own hold on the running server: its class object, locked.
class ServerLock {
 public:
  ServerLock() {
    if (FAILED(result_ = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return;
    initialized_ = true;
    result_ = ::CoGetClassObject(kZarnClass, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                                 reinterpret_cast<void**>(&factory_));
    if (SUCCEEDED(result_) && FAILED(result_ = factory_->LockServer(TRUE))) {
      factory_->Release();
      factory_ = nullptr;
    }
  }
  ~ServerLock() {
    if (factory_ != nullptr) {
      factory_->LockServer(FALSE);
      factory_->Release();
    }
    if (initialized_) ::CoUninitialize();
  }
  ServerLock(const ServerLock&) = delete;
  ServerLock& operator=(const ServerLock&) = delete;
  bool Held() const { return factory_ != nullptr; }
  HRESULT Result() const { return result_; }

 private:
  HRESULT result_ = E_UNEXPECTED;
  bool initialized_ = false;
  IClassFactory* factory_ = nullptr;
};

TEST(SelvidZarn32, EveryTextQueryCrossesToTheServerAndBack) {
  SelvidModule selvid;
  ASSERT_TRUE(selvid.Loaded()) << ::GetLastError();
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
  ASSERT_TRUE(server.StartAhead(kServerStartMs)) << "the stand-in server did not register its class";
  const ServerLock lock;
  ASSERT_TRUE(lock.Held()) << "the running server's class object: HRESULT 0x" << std::hex << lock.Result();

  for (const TextQuery& query : kQueries) {
    auto function = selvid.Get<int (*)(char*, bool)>(query.name);
    ASSERT_NE(nullptr, function) << query.name;
    char out[512];
    std::memset(out, 0, sizeof(out));
    const std::size_t seen = server.LogLinesStartingWith("request ").size();
    EXPECT_EQ(0, function(out, true)) << query.name;
    EXPECT_STREQ(query.value, out) << query.name;
    if (query.published != nullptr) {
      EXPECT_EQ(query.value, Environment(query.published)) << query.name;
    }
    std::vector<std::string> requests = server.LogLinesStartingWith("request ");
    requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(seen));
    ASSERT_EQ(2u, requests.size()) << query.name;
    EXPECT_TRUE(Contains(requests[1], "command=3072 object=" + std::to_string(query.object) +
                                          " index=0 cabinet=5 status=22"))
        << requests[1];
  }
  auto cabinetNumber = selvid.Get<int (*)(unsigned long*, bool)>(kCabinetNumber);
  ASSERT_NE(nullptr, cabinetNumber);
  unsigned long cabinet = 0;
  EXPECT_EQ(0, cabinetNumber(&cabinet, true));
  EXPECT_EQ(5u, cabinet);

  // Every query went to the one server, and the client told it who we are.
  EXPECT_EQ(1u, server.LogLinesStartingWith("start ").size());
  const std::vector<std::string> clients = server.LogLinesStartingWith("client ");
  ASSERT_FALSE(clients.empty());
  EXPECT_EQ("client win32.selvid", clients.back());
}

}  // namespace
