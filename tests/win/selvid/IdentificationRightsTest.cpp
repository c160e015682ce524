// A process without administrator rights cannot open or create keys with full access. Wine
// cannot make such a process, so the plug-in's key opens and creations are made to fail here.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "selvid/SelvidApi.h"
#include "tests/win/selvid/RegistryBackup.h"
#include "tests/win/selvid/SelvidSeams.h"

namespace {

LONG RefuseFullAccess(HKEY, const char*, REGSAM access, HKEY*) {
  return (access & KEY_ALL_ACCESS) == KEY_ALL_ACCESS ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER;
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

  EXPECT_FALSE(Get_Systemboard_D_Nummer(out, true));
  EXPECT_EQ(55, Get_Chassis_ID(out, true));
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

}  // namespace
