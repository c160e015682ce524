// A process without administrator rights cannot open or create keys with full access. Wine
// cannot make such a process, so the plug-in's key opens and creations are made to fail here.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "selvid/SelvidApi.h"
#include "stub/util/WinHandle.h"
#include "tests/win/selvid/RegistryBackup.h"
#include "tests/win/selvid/SelvidSeams.h"

namespace {

LONG RefuseFullAccess(HKEY, const char*, REGSAM access, HKEY*) {
  return (access & KEY_ALL_ACCESS) == KEY_ALL_ACCESS ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER;
}

// Opens the key, but only for writing: every attempt to enumerate its values is refused.
LONG OpenForWritingOnly(HKEY root, const char* key, REGSAM access, HKEY* opened) {
  return ::RegOpenKeyExA(root, key, 0, KEY_SET_VALUE | (access & (KEY_WOW64_32KEY | KEY_WOW64_64KEY)), opened);
}

class WithoutAdministratorRights : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(selviddtest::MachineKeyExists("SOFTWARE\\Vantrel"));
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    script_ = std::string(temp) + "selvid_rights_script.txt";
    std::ofstream(script_, std::ios::trunc) << "WMI.0=RX300\nWMI.2=ABC\nSMBIOS.1=X-D1234-A1\n";
    ::SetEnvironmentVariableA("TRELWYN_SCRIPT", script_.c_str());
    refuse_.emplace(RefuseFullAccess, RefuseFullAccess);
  }
  void TearDown() override {
    refuse_.reset();
    ::SetEnvironmentVariableA("TRELWYN_SCRIPT", nullptr);
    ::DeleteFileA(script_.c_str());
    for (const char* name : {"CHASSISMODEL", "SACHNUMMER", "CHASSISID"}) {
      ::SetEnvironmentVariableA(name, nullptr);
      _putenv((std::string(name) + "=").c_str());
    }
    selviddtest::DeleteMachineKeyTree("SOFTWARE\\Vantrel");
  }
  std::string script_;
  std::optional<selviddtest::ScopedKeyAccess> refuse_;
};

TEST_F(WithoutAdministratorRights, PublishingFailsThoughTheValuesWereFound) {
  char out[512] = {};
  EXPECT_TRUE(Get_Systemboard_D_Nummer(out, false));
  EXPECT_STREQ("D1234-A1", out);
  EXPECT_EQ(0, Get_Chassis_ID(out, false));
  EXPECT_STREQ("ABC", out);

  // The values found reach the caller even though they cannot be stored.
  out[0] = '\0';
  EXPECT_FALSE(Get_Systemboard_D_Nummer(out, true));
  EXPECT_STREQ("D1234-A1", out);
  out[0] = '\0';
  EXPECT_EQ(55, Get_Chassis_ID(out, true));
  EXPECT_STREQ("ABC", out);
  char text[] = "board=\"D1234\" chassis=\"ABC\"";
  EXPECT_EQ(0, GetCondition_0(0, 0, text));
  EXPECT_EQ(0, GetCondition_1(0, 0, nullptr));
  EXPECT_FALSE(checkZKWkey());
  EXPECT_TRUE(createZKWkey());
  EXPECT_FALSE(selviddtest::MachineKeyExists("SOFTWARE\\Vantrel"));
}

TEST_F(WithoutAdministratorRights, StoredValuesAndVersionCannotBeRead) {
  IDsFromRegistry = true;
  char name[] = "Chassis";
  char out[512] = {};
  bool found = false;
  EXPECT_FALSE(Get_System_Info_REGISTRY(name, out, false, &found));
  EXPECT_FALSE(found);
  IDsFromRegistry = false;
  char key[] = "SOFTWARE\\Vantrel\\Velmora Suite\\Dornik";
  EXPECT_EQ(1, getSubKeyValue(key, name, REG_SZ, out, sizeof(out)));
  EXPECT_EQ(1, getSubKeyValue_X64(key, name, REG_SZ, out, sizeof(out)));
  EXPECT_FALSE(Is_WinPE_OS());
}

// A key whose values cannot be enumerated answers the same for every index; the search ends
// at the first refusal instead of walking every possible index.
TEST(RegistryValueSearch, EndsWhenTheKeyCannotBeRead) {
  selviddtest::TemporaryMachineKey key("SOFTWARE\\Vantrel\\Velmora Suite\\Dornik");
  ASSERT_TRUE(key.Created());
  auto refuse = std::make_unique<selviddtest::ScopedKeyAccess>(OpenForWritingOnly, nullptr);
  struct Search {
    std::atomic<int> result{-1};
    win::KernelHandle done{::CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  };
  auto search = std::make_shared<Search>();
  std::thread([search] {
    char keyPath[] = "SOFTWARE\\Vantrel\\Velmora Suite\\Dornik";
    char name[] = "Chassis";
    char out[512] = {};
    search->result = getSubKeyValue(keyPath, name, REG_SZ, out, sizeof(out));
    ::SetEvent(search->done.get());
  }).detach();
  const DWORD waited = ::WaitForSingleObject(search->done.get(), 60000);
  EXPECT_EQ(WAIT_OBJECT_0, waited) << "the search did not end";
  // A search still running keeps the opener it started with.
  if (waited != WAIT_OBJECT_0) static_cast<void>(refuse.release());
  EXPECT_EQ(1, search->result.load());
}

}  // namespace
