// The version record and the system class under Wine: each row tells Wine which Windows to
// report to the probe program (the prefix's AppDefaults, restored afterwards) and checks what
// the probe's version record and class code say.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "stub/util/ExecPipe.h"
#include "stub/util/UtilsWin.h"
#include "stub/util/Win64.h"
#include "stub/util/WinHandle.h"
#include "tests/win/process/ProcessTestSupport.h"

namespace {

// Checks the Windows version record, the class code that goes with it, product version strings and
// the transient settings, largely by running a probe program and reading the "key=value" lines it
// prints. For each row ReportedWindows writes the registry setting before RunProbe starts the
// probe, and its destructor puts the old state back. The answers are compared with
// Kernel32ProductNumbers and ExpectedClass, which work without the probe. The setting belongs to
// the user and is keyed by the probe's name, so two runs at the same time would disturb each
// other.
constexpr const char* kProbe = "au_environmentprobe.exe";

// Sets HKCU\Software\Wine\AppDefaults\<program>\Version and puts back what was there before.
class ReportedWindows {
 public:
  // Notes the old state before writing anything: whether the key was there, whether it had a
  // value, and which. The destructor chooses among three ways back from these, so the order must
  // stay.
  ReportedWindows(const std::string& program, const std::string& version)
      : key_("Software\\Wine\\AppDefaults\\" + program) {
    win::RegKey existing;
    existed_ = ::RegOpenKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, KEY_READ, existing.receive()) == ERROR_SUCCESS;
    if (existed_) {
      char value[64] = {};
      // One byte is held back so that the zeroed buffer stays terminated even when the stored text
      // has no final zero.
      DWORD size = sizeof(value) - 1;
      hadValue_ = ::RegQueryValueExA(existing.get(), "Version", nullptr, nullptr, reinterpret_cast<BYTE*>(value),
                                     &size) == ERROR_SUCCESS;
      previous_ = value;
    }
    win::RegKey key;
    // True when the key could be opened and the value written. The size counts the final zero, as
    // REG_SZ wants: "win7" is written as 5 bytes.
    set_ = ::RegCreateKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.receive(),
                             nullptr) == ERROR_SUCCESS &&
           ::RegSetValueExA(key.get(), "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                            static_cast<DWORD>(version.size() + 1)) == ERROR_SUCCESS;
  }
  // A key made here is removed whole; in a key that was already there, the value is either
  // rewritten or, if there was none, deleted.
  ~ReportedWindows() {
    if (!existed_) {
      ::RegDeleteTreeA(HKEY_CURRENT_USER, key_.c_str());
      ::RegDeleteKeyA(HKEY_CURRENT_USER, key_.c_str());
      return;
    }
    win::RegKey key;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, KEY_ALL_ACCESS, key.receive()) != ERROR_SUCCESS) return;
    if (hadValue_) {
      ::RegSetValueExA(key.get(), "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(previous_.c_str()),
                       static_cast<DWORD>(previous_.size() + 1));
    } else {
      ::RegDeleteValueA(key.get(), "Version");
    }
  }
  // A copy would restore the registry a second time, possibly while another row's setting is in
  // force.
  ReportedWindows(const ReportedWindows&) = delete;
  ReportedWindows& operator=(const ReportedWindows&) = delete;
  bool Set() const { return set_; }

 private:
  std::string key_;
  bool existed_ = false, hadValue_ = false, set_ = false;
  std::string previous_;
};

bool AppDefaultsExist(const std::string& program) {
  win::RegKey key;
  // Opens and does not create, so asking leaves no key behind that a later check would take for a
  // leftover.
  return ::RegOpenKeyExA(HKEY_CURRENT_USER, ("Software\\Wine\\AppDefaults\\" + program).c_str(), 0, KEY_READ,
                         key.receive()) == ERROR_SUCCESS;
}

// The probe's "key=value" lines.
std::map<std::string, std::string> RunProbe(const std::string& arguments) {
  DWORD exitCode = 0;
  std::string output, errors;
  // The exit code and error text are not looked at: a probe that fails to run yields an empty map,
  // and the callers' comparisons then fail.
  ExecAndCapture(proctest::BinFolder() + kProbe, arguments, SW_HIDE, exitCode, output, errors, 1, nullptr);
  std::map<std::string, std::string> values;
  for (const std::string& line : proctest::Lines(output)) {
    // Splits at the first equals sign, so a value may contain more of them: "a=b=c" gives "a" the
    // value "b=c". Lines without one are skipped.
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

// kernel32's product version numbers, read from its fixed version record.
std::string Kernel32ProductNumbers() {
  const std::string path = SystemDir(true) + "kernel32.dll";
  DWORD ignored = 0;
  std::vector<char> data(::GetFileVersionInfoSizeA(path.c_str(), &ignored));
  // Will point into data, so it can be used only while that buffer lives; the numbers are turned
  // into text before the return.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT size = 0;
  if (data.empty() || !::GetFileVersionInfoA(path.c_str(), 0, static_cast<DWORD>(data.size()), data.data()) ||
      !::VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &size))
    return std::string();
  // Each 32-bit half packs two 16-bit numbers, the higher first: 0x00060003 reads as "6.3". The
  // fourth number is left out.
  return std::to_string(HIWORD(fixed->dwProductVersionMS)) + "." + std::to_string(LOWORD(fixed->dwProductVersionMS)) +
         "." + std::to_string(HIWORD(fixed->dwProductVersionLS));
}

// The class codes of 64-bit Windows by version, for workstations and servers.
std::string ExpectedClass(const std::string& majorMinor, bool server) {
  // Each pair holds the workstation code first, then the server code: "6.1" gives 0x800 for a
  // workstation and 0x4000 for a server.
  const std::map<std::string, std::pair<const char*, const char*>> classes = {
      {"5.0", {"0x10", "0x10"}},        {"5.1", {"0x20", "0x20"}},        {"5.2", {"0x100", "0x100"}},
      {"6.0", {"0x200", "0x2000"}},     {"6.1", {"0x800", "0x4000"}},     {"6.2", {"0x10000", "0x20000"}},
      {"6.3", {"0x80000", "0x100000"}}, {"10.0", {"0x400000", "0x400000"}},
  };
  const auto found = classes.find(majorMinor);
  // This text equals no class code, so a version outside the table fails the comparison and shows
  // up in the message.
  if (found == classes.end()) return "unknown " + majorMinor;
  return server ? found->second.second : found->second.first;
}

// Cuts at the last dot, so it expects three numbers: "6.3.9600" becomes "6.3". A text without a
// dot comes back whole.
std::string MajorMinor(const std::string& version) { return version.substr(0, version.rfind('.')); }

TEST(SystemClass, TheRecordAndClassFollowTheReportedWindows) {
  ASSERT_FALSE(AppDefaultsExist(kProbe)) << "a leftover of an earlier run";
  const std::string kernel = Kernel32ProductNumbers();
  ASSERT_FALSE(kernel.empty());
  int correctedRows = 0;
  for (const char* wine : {"win2k", "winxp", "winxp64", "vista", "win2008", "win7", "win8", "win81", "win10"}) {
    SCOPED_TRACE(wine);
    // Lives for one pass of the loop, so the old state is back before the next row notes it.
    ReportedWindows reported(kProbe, wine);
    ASSERT_TRUE(reported.Set());
    // Not const, because operator[] inserts an empty text for a key the probe did not print; that
    // makes the checks fail instead of throwing.
    auto probe = RunProbe("");
    const std::string raw = probe["reported"];
    ASSERT_FALSE(raw.empty());
    // From 6.3 on, kernel32's product version replaces what the system reports.
    const bool corrected = MajorMinor(raw) == "6.3";
    correctedRows += corrected;
    EXPECT_EQ(corrected ? kernel : raw, probe["version"]);
    // Windows numbers its product types 1 for a workstation, 2 for a domain controller and 3 for a
    // server.
    const bool server = probe["producttype"].substr(0, 1) == "2" || probe["producttype"].substr(0, 1) == "3";
    // The class is looked up by the corrected version, not the raw one, as the two differ in a
    // corrected row.
    EXPECT_EQ(ExpectedClass(MajorMinor(probe["version"]), server), probe["class"]);
    EXPECT_EQ("0", probe["wow64"]) << "a 64-bit process is no WOW64 process";
    EXPECT_EQ("2", probe["platform"]);
  }
  EXPECT_GE(correctedRows, 1) << "Wine reports 6.3 to a program that declares 8.1 on its later releases";
  EXPECT_FALSE(AppDefaultsExist(kProbe)) << "the prefix is as it was";
}

TEST(SystemClass, ThisProcessAgreesWithItself) {
  const osclass::VersionNumbers v = GetOSVersionNumbers();
  EXPECT_EQ(IsWinNT(), v.platform == 2);
  EXPECT_EQ(IsWinXP(), v.major == 5 && v.minor == 1);
  EXPECT_FALSE(IsWow64());
  EXPECT_TRUE(On64BitWindows());
  const OSVERSIONINFOA first = GetOSVersionInfo();
  const OSVERSIONINFOA second = GetOSVersionInfo();
  // Five 4-byte numbers and a 128-character text make 148 bytes.
  EXPECT_EQ(148u, first.dwOSVersionInfoSize);
  // Compares the bytes behind the text's final zero too, so the unused rest of the record must be
  // the same on both calls.
  EXPECT_EQ(0, std::memcmp(&first, &second, sizeof(first)));
}

TEST(ProductVersion, CommasBecomeDotsAndNormalizingIsOptional) {
  const std::string probe = proctest::BinFolder() + kProbe;
  EXPECT_EQ("10. 0. 12345. 6", GetProductVersion(probe, 1, 4));
  // Here the blanks go and a short part is padded to two digits: " 0" becomes "00", while 10 and
  // 12345 stay. The 3 drops the last part.
  EXPECT_EQ("10.00.12345", GetProductVersion(probe, 2, 3));
  EXPECT_EQ("", GetProductVersion(proctest::BinFolder() + "no_such_file.dll", 1, 4));
  EXPECT_EQ(Kernel32ProductNumbers(), GetProductVersion(SystemDir(true) + "kernel32.dll", 1, 3));
}

// The agent copy takes its transient settings from its own command line.
TEST(TransientSwitch, TheProcessReadsItsOwnList) {
  // Eight items always come back here: the unreadable "x" and the five that were not given become
  // 255, while a given 0 is kept.
  EXPECT_EQ("|1|255|0|255|255|255|255|255|", RunProbe("\"/TRANSIENTx=|1|x|0|\"")["transient"]);
  // Without the final x in its name the switch is not recognized, so all eight items stay at 255.
  EXPECT_EQ("|255|255|255|255|255|255|255|255|", RunProbe("/TRANSIENT=|1|")["transient"]);
  EXPECT_EQ("|9|255|255|255|255|255|255|255|", RunProbe("/SleepX=2 /TRANSIENTx=|9|")["transient"]);
}

}  // namespace
