// Management components through Selvid.dll's exports, answered by the Windows Installer
// database of the Wine prefix, into which each test installs small real products.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "tests/win/selvid/MsiProducts.h"
#include "tests/win/selvid/SelvidModule.h"

namespace {

// These are upgrade codes, which Windows Installer shares among the versions of a product; each
// installed product also has its own product code. Pendra can be registered under either of two
// upgrade codes, so a test for it has to cover both.
const char* const kPendraFirstCode = "{5EEE5C1F-10D9-4F45-B60B-59C4A10A4F4F}";
const char* const kPendraSecondCode = "{40F0DBC6-2443-42A2-9FB3-CD6A2CA2998B}";
const char* const kOrbinCode = "{3A9D5F4D-A61C-4D66-869D-65E1FFED1E5E}";
const char* const kPublishedNames[] = {"Zarn_VERSION", "Orbin_VERSION"};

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

// What a version export answered. The result is 0 when a version was found, 1 when nothing is
// installed under the code, 2 when the product has no version and 3 for a null or empty argument.
// Exports that return no product code leave that field "" here.
struct Version {
  int result;
  std::string version;
  std::string productCode;
  bool operator==(const Version& other) const {
    return result == other.result && version == other.version && productCode == other.productCode;
  }
};

// Lets GoogleTest print both values when a comparison fails, instead of their raw bytes.
std::ostream& operator<<(std::ostream& out, const Version& v) {
  return out << v.result << " \"" << v.version << "\" \"" << v.productCode << "\"";
}

class Management : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(selvid_.Loaded()) << ::GetLastError();
    // A run that was broken off may have left its products installed, and they would answer the
    // queries of this test.
    selviddtest::RemoveLeftoverTestProducts();
    ForgetPublished();
  }
  void TearDown() override { ForgetPublished(); }

  template <typename Function>
  Function Bind(const char* name) {
    Function function = selvid_.Get<Function>(name);
    if (function == nullptr) throw std::runtime_error(std::string("no export ") + name);
    return function;
  }

  // The buffers start as "untouched", so the result shows which outputs the export wrote. With
  // result 0 only the version changes, with 2 the version and the product code, with 1 neither.
  Version Welkon(const char* code, bool publish) {
    std::string upgrade = code;
    char version[512] = "untouched";
    char product[512] = "untouched";
    const int result = Bind<int (*)(char*, char*, bool, char*)>("?GetWelkonVersion@@YAH" SELVID_PTR "AD0_N0@Z")(
        &upgrade[0], version, publish, product);
    return {result, version, product};
  }
  Version Orbin(const char* code, bool publish) {
    std::string upgrade = code;
    char version[512] = "untouched";
    const int result =
        Bind<int (*)(char*, char*, bool)>("?GetOrbinVersion@@YAH" SELVID_PTR "AD0_N@Z")(&upgrade[0], version, publish);
    return {result, version, ""};
  }
  Version App(const char* code) {
    std::string upgrade = code;
    char version[512] = "untouched";
    const int result = Bind<int (*)(char*, char*)>("?GetAppVersion@@YAH" SELVID_PTR "AD0@Z")(&upgrade[0], version);
    return {result, version, ""};
  }
  int ZarnAvailable(bool publish) { return Bind<int (*)(bool)>("?Is_Zarn_available@@YAH_N@Z")(publish); }
  int OrbinAvailable(bool publish) { return Bind<int (*)(bool)>("?Is_Orbin_available@@YAH_N@Z")(publish); }
  std::pair<int, std::string> PendraAvailable(bool publish) {
    // The tests expect an empty text when there is no product code to return, so the export has to
    // clear this buffer itself.
    char out[512] = "untouched";
    const int result = Bind<int (*)(bool, char*)>("?Is_Pendra_available@@YAH_N" SELVID_PTR "AD@Z")(publish, out);
    return {result, out};
  }
  int Rival(const char* text) {
    std::string copy = text;
    return Bind<int (*)(char*)>("?CheckForRivalApplication@@YAH" SELVID_PTR "AD@Z")(&copy[0]);
  }
  int Condition(int index, const char* text) {
    std::string copy = text;
    return Bind<ConditionFunction>(("GetCondition_" + std::to_string(index)).c_str())(0, 0, &copy[0]);
  }

  SelvidModule selvid_;
};

TEST_F(Management, NothingInstalledAndBadCalls) {
  for (const char* code : {kPendraFirstCode, kPendraSecondCode}) {
    EXPECT_EQ((Version{1, "untouched", "untouched"}), Welkon(code, true)) << code;
  }
  EXPECT_EQ((Version{1, "untouched", ""}), Orbin(kOrbinCode, true));
  EXPECT_EQ((Version{1, "untouched", ""}), App(kOrbinCode));
  EXPECT_EQ(0, ZarnAvailable(true));
  EXPECT_EQ(0, OrbinAvailable(false));
  EXPECT_EQ(std::make_pair(0, std::string()), PendraAvailable(false));
  EXPECT_EQ(0, Condition(2, ""));
  EXPECT_EQ(0, Condition(8, "appname=\"Orbin\" rivappname=\"Pendra\""));
  for (const char* name : kPublishedNames) EXPECT_EQ("<unset>", Environment(name)) << name;

  // Bound directly because the helpers above always pass valid pointers, and these calls need null
  // and empty arguments.
  auto welkon = Bind<int (*)(char*, char*, bool, char*)>("?GetWelkonVersion@@YAH" SELVID_PTR "AD0_N0@Z");
  auto orbin = Bind<int (*)(char*, char*, bool)>("?GetOrbinVersion@@YAH" SELVID_PTR "AD0_N@Z");
  auto app = Bind<int (*)(char*, char*)>("?GetAppVersion@@YAH" SELVID_PTR "AD0@Z");
  char empty[] = "";
  std::string code = kOrbinCode;
  char version[512] = {};
  EXPECT_EQ(3, welkon(nullptr, version, false, version));
  EXPECT_EQ(3, welkon(empty, version, false, version));
  EXPECT_EQ(3, welkon(&code[0], nullptr, false, version));
  EXPECT_EQ(3, orbin(empty, version, true));
  EXPECT_EQ(3, app(&code[0], nullptr));
  // A missing text is answered like "no rival found", not with an error code.
  EXPECT_EQ(0, Bind<int (*)(char*)>("?CheckForRivalApplication@@YAH" SELVID_PTR "AD@Z")(nullptr));
}

// Orbin installed without a version: available, its version "unknown", nothing published.
TEST_F(Management, OrbinWithoutVersion) {
  selviddtest::InstalledProduct orbin(selviddtest::kOrbinWithoutVersion);
  ASSERT_TRUE(orbin.Installed());
  // Either product is enough for this export: here Orbin alone, in the next test Pendra alone.
  EXPECT_EQ(1, ZarnAvailable(true));
  EXPECT_EQ(1, OrbinAvailable(true));
  EXPECT_EQ((Version{2, "unknown", ""}), Orbin(kOrbinCode, true));
  for (const char* name : kPublishedNames) EXPECT_EQ("<unset>", Environment(name)) << name;
  EXPECT_EQ(std::make_pair(0, std::string()), PendraAvailable(true));
  EXPECT_EQ(1, Condition(2, "ignored"));
  EXPECT_EQ(0, Condition(8, "appname=\"Orbin\" rivappname=\"Pendra\""));
  // Only the rival has to be installed. Pendra is absent here and the answer is still 1.
  EXPECT_EQ(1, Condition(8, "appname=\"Pendra\" rivappname=\"Orbin\""));
}

TEST_F(Management, PendraUnderTheSecondCodeIsTheRivalOfOrbin) {
  selviddtest::InstalledProduct pendra(selviddtest::kPendraSecond);
  ASSERT_TRUE(pendra.Installed());
  // The product is registered under the second code only, so the first finds nothing. Pendra still
  // counts as available below, because that export tries both codes.
  EXPECT_EQ((Version{1, "untouched", "untouched"}), Welkon(kPendraFirstCode, true));
  EXPECT_EQ((Version{0, "8.1.2", "untouched"}), Welkon(kPendraSecondCode, false));
  EXPECT_EQ("<unset>", Environment("Zarn_VERSION"));
  EXPECT_EQ((Version{0, "8.1.2", "untouched"}), Welkon(kPendraSecondCode, true));
  EXPECT_EQ("8.1.2", Environment("Zarn_VERSION"));
  EXPECT_EQ((Version{0, "8.1.2", ""}), App(kPendraSecondCode));
  EXPECT_EQ(std::make_pair(1, std::string()), PendraAvailable(false));  // has a version: out empty
  EXPECT_EQ(0, OrbinAvailable(true));
  EXPECT_EQ(1, ZarnAvailable(false));
  // The name "appname" is also the end of "rivappname", so a search for it stops inside
  // "rivappname" when that word comes first. Both names are then the same product, and the answer
  // only depends on whether it is installed: 1 for Pendra, 0 for Orbin. Names are compared with
  // their case, and a text without a rival gives 0.
  const struct {
    const char* text;
    int rival;
  } texts[] = {
      {"appname=\"Orbin\" rivappname=\"Pendra\"", 1},
      {"rivappname=\"Pendra\" appname=\"Orbin\"", 1},  // both read as "Pendra"
      {"rivappname=\"Orbin\" appname=\"Pendra\"", 0},  // both read as "Orbin"
      {"appname=\"Welkon\" rivappname=\"Pendra\"", 0},  // not a product of the table
      {"appname=\"Orbin\" rivappname=\"pendra\"", 0},
      {"appname=\"Orbin\"", 0},
  };
  for (const auto& t : texts) {
    EXPECT_EQ(t.rival, Rival(t.text)) << t.text;
    EXPECT_EQ(t.rival, Condition(8, t.text)) << t.text;
  }
}

TEST_F(Management, PendraWithoutVersionGivesItsProductCodeAndOrbinPublishes) {
  selviddtest::InstalledProduct pendra(selviddtest::kPendraFirstWithoutVersion);
  selviddtest::InstalledProduct orbin(selviddtest::kOrbin);
  ASSERT_TRUE(pendra.Installed());
  ASSERT_TRUE(orbin.Installed());
  // Without a version the product code is handed out as well, so the caller can still tell which
  // product it found. No variable is published, because "unknown" is not a version.
  EXPECT_EQ((Version{2, "unknown", selviddtest::kPendraFirstWithoutVersion.productCode}), Welkon(kPendraFirstCode, true));
  EXPECT_EQ("<unset>", Environment("Zarn_VERSION"));
  // The same product code comes through the availability export, which returned an empty text in
  // the test before, where the version was known.
  EXPECT_EQ(std::make_pair(1, std::string(selviddtest::kPendraFirstWithoutVersion.productCode)), PendraAvailable(true));
  EXPECT_EQ((Version{0, "3.40.0", ""}), Orbin(kOrbinCode, false));
  EXPECT_EQ("<unset>", Environment("Orbin_VERSION"));
  // The version query above ran without publishing and left the variable unset, so the value seen
  // next can only come from this call.
  EXPECT_EQ(1, OrbinAvailable(true));
  EXPECT_EQ("3.40.0", Environment("Orbin_VERSION"));
  EXPECT_EQ(1, Rival("appname=\"Orbin\" rivappname=\"Pendra\""));
  EXPECT_EQ(1, Condition(2, ""));
}

}  // namespace
