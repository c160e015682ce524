// An environment that refuses the value to publish: the management exports answer 55 and the
// value still reaches the caller. The plug-in's modules are linked in, so the test can make the
// environment writes fail; the products come from the Windows Installer database of the prefix.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "selvid/SelvidApi.h"
#include "tests/win/selvid/MsiProducts.h"
#include "tests/win/selvid/SelvidSeams.h"

namespace {

bool RefuseEveryValue(const char*, const char*) { return false; }

std::string Environment(const char* name) {
  char value[1024] = {};
  const DWORD length = ::GetEnvironmentVariableA(name, value, sizeof(value));
  if (length == 0 || length >= sizeof(value)) return "<unset>";
  return value;
}

TEST(ManagementPublishing, AVersionThatCannotBePublishedIsAFatalAnswer) {
  selviddtest::RemoveLeftoverTestProducts();
  selviddtest::InstalledProduct pendra(selviddtest::kPendraSecond);
  selviddtest::InstalledProduct orbin(selviddtest::kOrbin);
  ASSERT_TRUE(pendra.Installed());
  ASSERT_TRUE(orbin.Installed());
  char pendraCode[] = "{40F0DBC6-2443-42A2-9FB3-CD6A2CA2998B}";
  char orbinCode[] = "{3A9D5F4D-A61C-4D66-869D-65E1FFED1E5E}";
  char version[512] = {};
  char productCode[512] = {};
  {
    selviddtest::ScopedEnvironmentWriter refuse(RefuseEveryValue);
    EXPECT_EQ(55, GetWelkonVersion(pendraCode, version, true, productCode));
    EXPECT_STREQ("8.1.2", version);
    EXPECT_EQ(55, GetOrbinVersion(orbinCode, version, true));
    EXPECT_STREQ("3.40.0", version);
    // Without publishing nothing is written, so nothing can fail.
    EXPECT_EQ(0, GetWelkonVersion(pendraCode, version, false, productCode));
    EXPECT_EQ(0, GetOrbinVersion(orbinCode, version, false));
    EXPECT_EQ(1, Is_Zarn_available(false));
    // A row whose version cannot be published decides nothing: the scan goes on and ends empty.
    EXPECT_EQ(0, Is_Zarn_available(true));
    EXPECT_EQ(0, Is_Orbin_available(true));
  }
  EXPECT_EQ("<unset>", Environment("Zarn_VERSION"));
  EXPECT_EQ("<unset>", Environment("Orbin_VERSION"));
  // The process environment itself takes them.
  EXPECT_EQ(0, GetWelkonVersion(pendraCode, version, true, productCode));
  EXPECT_EQ("8.1.2", Environment("Zarn_VERSION"));
  EXPECT_EQ(0, GetOrbinVersion(orbinCode, version, true));
  EXPECT_EQ("3.40.0", Environment("Orbin_VERSION"));
  for (const char* name : {"Zarn_VERSION", "Orbin_VERSION"}) {
    ::SetEnvironmentVariableA(name, nullptr);
    _putenv((std::string(name) + "=").c_str());
  }
}

}  // namespace
