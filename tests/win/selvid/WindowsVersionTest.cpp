// The Windows version as the plug-in reads it from the registry of the Wine prefix, each row
// written into the prefix first and restored afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "selvid/SelvidApi.h"
#include "selvid/WindowsVersion.h"
#include "stub/util/WinHandle.h"
#include "tests/support/WinTestSupport.h"
#include "tests/win/selvid/ChildProcess.h"
#include "tests/win/selvid/RegistryBackup.h"
#include "tests/win/selvid/SelvidSeams.h"

namespace {

using selviddtest::RegistryValuesBackup;
using selviddtest::TemporaryMachineKey;

const char* const kCurrentVersion = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// Saves the four version values before each test and writes them back after it. The plug-in
// remembers a version once read, so its cache is cleared on both sides: before, so that the test
// reads its own rows, and after, so that no later test sees them.
class WindowsVersionRows : public ::testing::Test {
 protected:
  WindowsVersionRows()
      : backup_(kCurrentVersion,
                {"CurrentMajorVersionNumber", "CurrentMinorVersionNumber", "CurrentBuildNumber", "CurrentVersion"}) {}
  void SetUp() override { selviddtest::ForgetCachedWindowsVersion(); }
  void TearDown() override { selviddtest::ForgetCachedWindowsVersion(); }

  // A system that reports its version in the DWORD values (Windows 10 and later).
  void WriteDwordVersion(DWORD major, DWORD minor, const char* build) {
    // A failed ASSERT leaves only this helper; the calling test carries on and then fails on the
    // version it reads.
    ASSERT_TRUE(backup_.SetDword("CurrentMajorVersionNumber", major));
    ASSERT_TRUE(backup_.SetDword("CurrentMinorVersionNumber", minor));
    ASSERT_TRUE(backup_.SetString("CurrentBuildNumber", build));
  }
  // An older system: only "CurrentVersion" and "CurrentBuildNumber".
  void WriteTextVersion(const char* version, const char* build) {
    // With the DWORD values gone, the major and minor numbers can only come from the text in
    // "CurrentVersion".
    ASSERT_TRUE(backup_.Delete("CurrentMajorVersionNumber"));
    ASSERT_TRUE(backup_.Delete("CurrentMinorVersionNumber"));
    ASSERT_TRUE(backup_.SetString("CurrentVersion", version));
    ASSERT_TRUE(backup_.SetString("CurrentBuildNumber", build));
  }

  static std::string Version() {
    int major = -1, minor = -1, build = -1;
    // "failed" can never equal a dotted version, so a failed read shows up as a plain mismatch in
    // the caller.
    if (GetWindowsVersion(&major, &minor, &build) != 0) return "failed";
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
  }

  static bool Valid(const char* text) {
    // The export takes a writable char pointer, so it gets a copy and not the literal.
    std::string copy(text);
    return Is_Valid_Windows(&copy[0]);
  }

  RegistryValuesBackup backup_;
};

TEST_F(WindowsVersionRows, DwordValuesGiveWindows10) {
  WriteDwordVersion(10, 0, "14393");
  EXPECT_EQ("10.0.14393", Version());
  EXPECT_TRUE(isWindows2016());
  EXPECT_TRUE(Is_Win2016_OS());
  EXPECT_FALSE(isWindows2012());
  EXPECT_FALSE(isWindows2012R2());
  EXPECT_FALSE(Valid("winminver=\"6.2.0\" winmaxver=\"6.3.9600\""));
  // The maximum is inclusive: 10.0.14393 passes against itself, while a maximum one build lower,
  // 14392, shuts it out.
  EXPECT_TRUE(Valid("winminver=\"6.2.0\" winmaxver=\"10.0.14393\""));
  EXPECT_FALSE(Valid("winminver=\"6.2.0\" winmaxver=\"10.0.14392\""));
  char text[] = "winminver=\"10.0.14393\"";
  // The minimum is inclusive too, and the numbered condition answers 1 for a match.
  EXPECT_EQ(1, GetCondition_4(0, 0, text));
}

TEST_F(WindowsVersionRows, TextValuesGiveTheOlderReleases) {
  const struct {
    const char* version;
    const char* build;
    const char* expected;
    bool is2012, is2012R2, is2016;
  } rows[] = {
      {"6.3", "9600", "6.3.9600", false, true, false},
      {"6.2", "9200", "6.2.9200", true, false, false},
      {"6.1", "7601", "6.1.7601", false, false, false},
  };
  for (const auto& row : rows) {
    // Without this the first row's 6.3.9600 would be kept and answer for the later rows as well.
    selviddtest::ForgetCachedWindowsVersion();
    WriteTextVersion(row.version, row.build);
    EXPECT_EQ(row.expected, Version()) << row.version;
    EXPECT_EQ(row.is2012, Is_Win2012_OS()) << row.version;
    EXPECT_EQ(row.is2012R2, Is_Win2012R2_OS()) << row.version;
    EXPECT_EQ(row.is2016, Is_Win2016_OS()) << row.version;
  }
  // The last row is 6.1 build 7601.
  EXPECT_TRUE(Valid("winminver=\"6.1\""));   // build 0 <= 7601
  // A bound without a build number counts as build 0, so 6.1 as a maximum means 6.1.0 and build
  // 7601 lies above it.
  EXPECT_FALSE(Valid("winmaxver=\"6.1\""));  // 7601 > 0
  EXPECT_TRUE(Valid("winmaxver=\"6.1.7601\""));
  EXPECT_FALSE(Valid("winminver winmaxver=\"10.0\""));  // the minimum's word without a value

  char composed[512] = {};
  int major = 0, minor = 0, build = 0;
  // Still the last row's version, here joined into one text by the export.
  EXPECT_TRUE(Get_Windows_Version_Info_REGISTRY(composed, 0, &major, &minor, &build));
  EXPECT_STREQ("6.1.7601", composed);
}

TEST_F(WindowsVersionRows, OnlyTheFirstByteOfTheDwordCounts) {
  // 0x10A is 266 and its low byte 0x0A is 10; 0x203 has the low byte 3. The build text is read up
  // to the first character that is not a digit, so "17763 (extra)" gives 17763.
  WriteDwordVersion(0x10A, 0x203, "17763 (extra)");  // first bytes 10 and 3
  EXPECT_EQ("10.3.17763", Version());
  selviddtest::ForgetCachedWindowsVersion();
  // The byte is taken as signed, so 0x80 comes out as -128 and not 128.
  WriteDwordVersion(0x80, 0, "1");
  EXPECT_EQ("-128.0.1", Version());
}

TEST_F(WindowsVersionRows, UnreadableVersionGives55AndComparesAsZero) {
  // Taking away the major DWORD and the text leaves neither source with a complete version.
  ASSERT_TRUE(backup_.Delete("CurrentMajorVersionNumber"));
  ASSERT_TRUE(backup_.Delete("CurrentVersion"));
  int major = 7, minor = 7, build = 7;
  EXPECT_EQ(55, GetWindowsVersion(&major, &minor, &build));
  EXPECT_EQ(7, major);  // the outputs stay untouched
  EXPECT_EQ(7, minor);
  EXPECT_EQ(7, build);
  EXPECT_FALSE(isWindows2016());
  // An unreadable version compares as 0.0.0, which lies below every bound here: it meets the
  // maximum of 6.3 but misses the minimum of 6.1.
  EXPECT_TRUE(Valid("winmaxver=\"6.3\""));
  EXPECT_FALSE(Valid("winminver=\"6.1\""));
  // "CurrentVersion" without a build number is unreadable too.
  ASSERT_TRUE(backup_.SetString("CurrentVersion", "6.3"));
  // The text version is back, so the missing build number is what makes the read fail this time.
  ASSERT_TRUE(backup_.Delete("CurrentBuildNumber"));
  EXPECT_EQ(55, GetWindowsVersion(&major, &minor, &build));
}

TEST_F(WindowsVersionRows, TheFirstSuccessfulReadIsKept) {
  WriteDwordVersion(10, 0, "19041");
  EXPECT_EQ("10.0.19041", Version());
  // The cache is deliberately not cleared after this write, so the old answer shows that the
  // registry was not read again.
  WriteTextVersion("6.3", "9600");
  EXPECT_EQ("10.0.19041", Version());
  EXPECT_TRUE(isWindows2016());
}

// Takes the place of the plug-in's key opener and refuses whatever key or access is asked for.
LONG RefuseFullAccess(HKEY, const char*, REGSAM, HKEY*) { return ERROR_ACCESS_DENIED; }

TEST_F(WindowsVersionRows, WithoutTheRightToOpenKeysFullyNothingIsRead) {
  // The null creator leaves key creation with the system. The object ends with the test body,
  // before TearDown runs.
  const selviddtest::ScopedKeyAccess refuse(RefuseFullAccess, nullptr);
  int major = 0, minor = 0, build = 0;
  EXPECT_EQ(55, GetWindowsVersion(&major, &minor, &build));
  EXPECT_FALSE(isWindows2016());
  EXPECT_FALSE(Is_WinPE_OS());
}

TEST(WinPE, IsTheMiniNtKey) {
  const std::string miniNt = "SYSTEM\\CurrentControlSet\\Control\\MiniNT";
  // If the key were already there, TemporaryMachineKey would not create it and the absent case
  // could not be tested.
  ASSERT_FALSE(selviddtest::MachineKeyExists(miniNt)) << "the prefix must not look like Windows PE";
  EXPECT_FALSE(Is_WinPE_OS());
  EXPECT_EQ(0, GetCondition_3(0, 0, nullptr));
  {
    // The inner block limits the key's life, so the checks after it see the key gone. The answer
    // changes from false to true and back within one process, so unlike the version it is not kept
    // from the first call.
    TemporaryMachineKey key(miniNt);
    ASSERT_TRUE(key.Created());
    EXPECT_TRUE(Is_WinPE_OS());
    EXPECT_EQ(1, GetCondition_3(0, 0, nullptr));
  }
  EXPECT_FALSE(selviddtest::MachineKeyExists(miniNt));
  EXPECT_FALSE(Is_WinPE_OS());
}

TEST(RegistryValue, CopiesAsTextAndSkipsValuesTooLongToEnumerate) {
  const std::string scratch = "SOFTWARE\\SelvidTest";
  // The key comes before the backup because the backup's setters open the key but do not create
  // it. Destruction runs the other way round: values first, then the key.
  TemporaryMachineKey key(scratch);
  ASSERT_TRUE(key.Created());
  RegistryValuesBackup values(scratch, {"short", "long", "binary"});
  ASSERT_TRUE(values.SetString("short", "abcdef"));
  // With its closing zero this value is 301 bytes long; the read below is expected to skip it and
  // answer 1.
  ASSERT_TRUE(values.SetString("long", std::string(300, 'L')));
  ASSERT_TRUE(values.SetBinary("binary", {'a', 'b', 0, 'c', 'd'}));
  std::string keyText = scratch;

  char out[16];
  // The filler shows how far the export writes: a byte that is still 'x' was not touched.
  std::memset(out, 'x', sizeof(out));
  char shortName[] = "short";
  EXPECT_EQ(0, getRegistryValue(&keyText[0], shortName, REG_SZ, out, 3));
  EXPECT_EQ(0, std::memcmp(out, "ab\0x", 4));  // min(size - 1, length) bytes and a zero, no more

  std::memset(out, 'x', sizeof(out));
  char binaryName[] = "binary";
  // The value has 5 bytes: "ab" is copied, the other three become zeros, and the closing zero is
  // the sixth byte. The seventh keeps its filler.
  EXPECT_EQ(0, getRegistryValue(&keyText[0], binaryName, REG_BINARY, out, 16));
  // Stops at the zero, fills the length with zeros, and ends in a zero.
  EXPECT_EQ(0, std::memcmp(out, "ab\0\0\0\0x", 7));

  char longName[] = "long";
  EXPECT_EQ(1, getRegistryValue(&keyText[0], longName, REG_SZ, out, 16));
  char wrongCase[] = "SHORT";
  // The registry itself ignores case in value names, but the export compares them exactly, so
  // "SHORT" does not find "short".
  EXPECT_EQ(1, getRegistryValue(&keyText[0], wrongCase, REG_SZ, out, 16));
  char missingKey[] = "SOFTWARE\\SelvidTest\\Absent";
  EXPECT_EQ(1, getRegistryValue(missingKey, shortName, REG_SZ, out, 16));
}

}  // namespace

namespace {

// The version call reports what Wine is told to report for a program; the setting is read
// when a process starts, so each row runs the engine's stand-in as a child.
class WineVersionForHost {
 public:
  // The key is named after the host program, so the setting applies to the child and not to the
  // test process. set_ turns true only when both the key and its value were written.
  explicit WineVersionForHost(const char* version) {
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key_.receive(), nullptr) ==
        ERROR_SUCCESS)
      set_ = ::RegSetValueExA(key_.get(), "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                              static_cast<DWORD>(std::strlen(version) + 1)) == ERROR_SUCCESS;
  }
  ~WineVersionForHost() {
    // Closes the handle before the key is deleted.
    key_.reset();
    ::RegDeleteTreeA(HKEY_CURRENT_USER, kKey);
    ::RegDeleteKeyA(HKEY_CURRENT_USER, kKey);
  }
  WineVersionForHost(const WineVersionForHost&) = delete;
  WineVersionForHost& operator=(const WineVersionForHost&) = delete;
  bool Set() const { return set_; }

 private:
  static constexpr const char* kKey = "Software\\Wine\\AppDefaults\\selvid_host.exe";
  win::RegKey key_;
  bool set_ = false;
};

// The path is quoted because the folder may contain spaces. The host answers 0 or 1 for a bool
// export and 253 to 255 for its own failures, so a missing export cannot pass for either answer.
int RunHost(const std::string& arguments) {
  return selviddtest::RunToEnd("\"" + testsupport::ThisProgramFolder() + "selvid_host.exe\" " + arguments);
}

TEST(VersionCall, NamedReleasesFollowTheVersionTheSystemReports) {
  const struct {
    const char* wineVersion;
    int is2000, isXp, is2008R2;
  } rows[] = {
      {"win7", 0, 0, 1},     // 6.1: Windows 7 counts as Server 2008 R2 too
      {"win2008r2", 0, 0, 1},
      {"win81", 0, 0, 0},
      {"winxp64", 0, 0, 0},  // 5.2 is neither 5.0 nor 5.1
      {"win2k", 1, 0, 0},
      {"winxp", 0, 1, 0},
  };
  for (const auto& row : rows) {
    // Lives for one pass of the loop, so each row's setting is removed before the next is written.
    WineVersionForHost version(row.wineVersion);
    ASSERT_TRUE(version.Set());
    // These decorated names contain no pointer types, so the same text serves 32-bit and 64-bit
    // builds.
    EXPECT_EQ(row.is2000, RunHost("bool ?Is_Win2000_OS@@YA_NXZ")) << row.wineVersion;
    EXPECT_EQ(row.isXp, RunHost("bool ?Is_WinXP_OS@@YA_NXZ")) << row.wineVersion;
    EXPECT_EQ(row.is2008R2, RunHost("bool ?isWindows2008R2@@YA_NXZ")) << row.wineVersion;
    EXPECT_EQ(row.is2008R2, RunHost("condition 5 <null>")) << row.wineVersion;
  }
}

}  // namespace

namespace {

// On 64-bit Windows other than Server 2008 R2, 2012 and 2012 R2 the Dornik key is the
// Wow6432Node one, opened in the 32-bit view.
TEST(DornikKey, LiesUnderWow6432NodeOnOther64BitReleases) {
  const std::string native = "SOFTWARE\\Vantrel";
  const std::string wow = "SOFTWARE\\Wow6432Node\\Vantrel";
  // Both places must be empty at the start, because the test deletes the whole Vantrel tree at its
  // end.
  ASSERT_FALSE(selviddtest::MachineKeyExists(native));
  ASSERT_FALSE(selviddtest::MachineKeyExists(wow));
  {
    WineVersionForHost version("win10");
    ASSERT_TRUE(version.Set());
    EXPECT_EQ(0, RunHost("bool ?createZKWkey@@YA_NXZ"));  // false: the key exists afterwards
    // A second host process finds the key that the first one left in the registry.
    EXPECT_EQ(1, RunHost("bool ?checkZKWkey@@YA_NXZ"));
  }
  EXPECT_TRUE(selviddtest::MachineKeyExists("SOFTWARE\\Wow6432Node\\Vantrel\\Velmora Suite\\Dornik"));
  EXPECT_FALSE(selviddtest::MachineKeyExists(native));
  {
    WineVersionForHost version("win7");  // Server 2008 R2's numbers: the key without Wow6432Node
    // The Wow6432Node key still exists at this point; the answer is 0 because the plug-in now
    // looks for the native key, which was never created.
    EXPECT_EQ(0, RunHost("bool ?checkZKWkey@@YA_NXZ"));
  }
  // Cleans up through both views, as the key was made in the 32-bit one. A call that finds nothing
  // left has no effect.
  selviddtest::DeleteMachineKeyTree(wow);
  selviddtest::DeleteMachineKeyTree(wow, KEY_WOW64_32KEY);
  EXPECT_FALSE(selviddtest::MachineKeyExists(wow));
}

}  // namespace
