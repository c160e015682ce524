// The WMI listings of the shipped Selvid.dll in a host process, their standard output read
// back: Wine's WMI for the system namespace; for the BitLocker volumes our stand-in locator,
// registered under the locator's class ID while a test runs.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "stub/util/WinHandle.h"
#include "tests/support/WinTestSupport.h"
#include "tests/win/selvid/RegistryBackup.h"

namespace {

constexpr const char* kLocatorServerKey =
    "SOFTWARE\\Classes\\CLSID\\{4590F811-1D3A-11D0-891F-00AA004B2E24}\\InprocServer32";
constexpr const char* kBitLockerNamespace = "ROOT\\CIMV2\\Security\\MicrosoftVolumeEncryption";
constexpr DWORD kHostTimeoutMs = 60000;

std::string TempPath(const std::string& name) {
  char folder[MAX_PATH] = {};
  ::GetTempPathA(MAX_PATH, folder);
  return std::string(folder) + "selvid_wmi_" + std::to_string(::GetCurrentProcessId()) + "_" + name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

struct HostRun {
  int exitCode = -1;
  std::string output;
};

// Runs the host with its standard output in a file.
HostRun RunHost(const std::string& arguments) {
  HostRun run;
  // A file per run: a Wine daemon that the host starts inherits its handles and may keep the
  // file open after the host has ended.
  static int runs = 0;
  const std::string outputPath = TempPath("output_" + std::to_string(++runs) + ".txt");
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  {
    win::FileHandle output(::CreateFileA(outputPath.c_str(), GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable,
                                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!output) {
      ADD_FAILURE() << "cannot create " << outputPath;
      return run;
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output.get();
    startup.hStdError = output.get();
    PROCESS_INFORMATION info = {};
    std::string commandLine = "\"" + testsupport::ThisProgramFolder() + "selvid_wmi_host.exe\" " + arguments;
    if (!::CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &startup, &info)) {
      ADD_FAILURE() << "cannot start " << commandLine << ": error " << ::GetLastError();
      return run;
    }
    win::KernelHandle process(info.hProcess);
    win::KernelHandle thread(info.hThread);
    if (::WaitForSingleObject(process.get(), testsupport::Patience(kHostTimeoutMs)) != WAIT_OBJECT_0) {
      ADD_FAILURE() << commandLine << " did not end";
      ::TerminateProcess(process.get(), 255);
      ::WaitForSingleObject(process.get(), 5000);
    }
    DWORD exitCode = 0;
    ::GetExitCodeProcess(process.get(), &exitCode);
    run.exitCode = static_cast<int>(exitCode);
  }
  // The host's run-time writes its standard output in text mode: line feeds become CR LF.
  for (const char c : ReadFile(outputPath)) {
    if (c == '\n' && !run.output.empty() && run.output.back() == '\r') run.output.pop_back();
    run.output.push_back(c);
  }
  ::DeleteFileA(outputPath.c_str());
  return run;
}

TEST(WmiListings, TheDiagnosticListingShowsProcessesAndTheSystemFromWine) {
  const HostRun run = RunHost("OldTestFunction");
  EXPECT_EQ(0, run.exitCode);
  const std::vector<std::string> lines = Lines(run.output);
  ASSERT_GE(lines.size(), 5u) << run.output;
  // Processes first, the host among them; then the system's name ("caption|folder|partition");
  // Wine's system namespace knows encryptable volumes but has none.
  std::size_t index = 0;
  bool hostListed = false;
  for (; index < lines.size() && lines[index].compare(0, 15, "Process Name : ") == 0; ++index)
    hostListed = hostListed || lines[index] == "Process Name : selvid_wmi_host.exe";
  EXPECT_TRUE(hostListed) << run.output;
  ASSERT_EQ(index + 4, lines.size()) << run.output;
  EXPECT_EQ(" OS Name : ", lines[index]);
  EXPECT_NE(std::string::npos, lines[index + 1].find('|')) << lines[index + 1];
  EXPECT_EQ("Hallo", lines[index + 2]);
  EXPECT_EQ("result 0", lines[index + 3]);
}

TEST(WmiListings, WithoutTheBitLockerProviderTheConnectionFails) {
  const HostRun run = RunHost("CheckBitLocker");
  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ("CIMV2: Could not connect. Error code = 0x8004100e\nresult 0\n", run.output);
}

// The in-process server registered for the WMI locator.
std::string LocatorServer() {
  win::RegKey key;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kLocatorServerKey, 0, KEY_READ | KEY_WOW64_64KEY, key.receive()) !=
      ERROR_SUCCESS)
    return std::string();
  char server[MAX_PATH] = {};
  DWORD size = sizeof(server) - 1;
  if (::RegQueryValueExA(key.get(), "", nullptr, nullptr, reinterpret_cast<BYTE*>(server), &size) != ERROR_SUCCESS)
    return std::string();
  return server;
}

bool WriteLocatorServer(const std::string& server) {
  win::RegKey key;
  return ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kLocatorServerKey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, key.receive()) ==
             ERROR_SUCCESS &&
         ::RegSetValueExA(key.get(), "", 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                          static_cast<DWORD>(server.size() + 1)) == ERROR_SUCCESS;
}

std::string SystemLocatorPath() {
  char folder[MAX_PATH] = {};
  ::GetSystemDirectoryA(folder, MAX_PATH);
  return std::string(folder) + "\\wbem\\wbemprox.dll";
}

// Our locator in place of the system's for this test; processes without a script keep seeing
// the system's WMI through it. The registration is restored at the end, failed or not.
class StandInLocator : public ::testing::Test {
 protected:
  void SetUp() override {
    // A run that ended without restoring left ours in place: the system's server comes first.
    if (LocatorServer().find("WbemLocatorStandIn") != std::string::npos) {
      ASSERT_TRUE(WriteLocatorServer(SystemLocatorPath()));
    }
    systemServer_ = LocatorServer();
    const std::vector<std::string> values = {"", "ThreadingModel"};
    registration_ = std::make_unique<selviddtest::RegistryValuesBackup>(kLocatorServerKey, values);
    ASSERT_TRUE(registration_->SetString("", standIn_));
    ASSERT_TRUE(registration_->SetString("ThreadingModel", "Both"));
    ::SetEnvironmentVariableA("WBEM_STANDIN_SCRIPT", scriptPath_.c_str());
  }
  void TearDown() override {
    ::SetEnvironmentVariableA("WBEM_STANDIN_SCRIPT", nullptr);
    EXPECT_EQ(standIn_, LocatorServer());
    registration_.reset();
    // Every test leaves the system's locator registered, as it found it.
    EXPECT_EQ(systemServer_, LocatorServer());
    ::DeleteFileA(scriptPath_.c_str());
    ::DeleteFileA(logPath_.c_str());
  }

  void Script(const std::string& text) {
    std::ofstream(scriptPath_, std::ios::binary | std::ios::trunc)
        << "namespace=" << kBitLockerNamespace << "\nlog=" << logPath_ << "\n" << text;
    ::DeleteFileA(logPath_.c_str());
  }

  std::size_t Logged(const std::string& line) const {
    std::size_t count = 0;
    for (const std::string& logged : Lines(ReadFile(logPath_))) count += logged == line ? 1 : 0;
    return count;
  }

  // Every object the locator handed out was released again.
  void ExpectEverythingReleased(std::size_t volumes, std::size_t outputs) const {
    EXPECT_EQ(1u, Logged("released locator"));
    EXPECT_EQ(1u, Logged("released services"));
    EXPECT_EQ(1u, Logged("released enumerator"));
    EXPECT_EQ(volumes, Logged("released volume"));
    EXPECT_EQ(outputs, Logged("released output"));
  }

  std::string systemServer_;
  const std::string standIn_ = testsupport::ThisProgramFolder() + "wbemlocator\\WbemLocatorStandIn.dll";
  const std::string scriptPath_ = TempPath("locator.txt");
  const std::string logPath_ = TempPath("locator_calls.txt");
  std::unique_ptr<selviddtest::RegistryValuesBackup> registration_;
};

struct VolumeCase {
  const char* status;
  const char* method;
  const char* statusLine;
  const char* methodText;
};

std::string VolumeId(std::size_t index) {
  return "\\\\?\\Volume{0000000" + std::to_string(index) + "-1d3a-11d0-891f-00aa004b2e24}\\";
}

TEST_F(StandInLocator, ListsEveryVolumeWithTheTextsOfItsStatusAndMethod) {
  const VolumeCase cases[] = {
      {"0", "0", "ConversionStatus:\tFULLY DECRYPTED", "NONE"},
      {"1", "1", "ConversionStatus:\tFULLY ENCRYPTED", "AES 128 WITH DIFFUSER"},
      {"2", "2", "ConversionStatus:\tENCRYPTION IN PROGRESS", "AES 256 WITH DIFFUSER"},
      {"3", "3", "ConversionStatus:\tDECRYPTION IN PROGRESS", "AES 128"},
      {"4", "4", "ConversionStatus:\tENCRYPTION PAUSED", "AES 256"},
      {"5", "5", "ConversionStatus:\tDECRYPTION PAUSED", "unknown"},
      {"6", "<none>", "ConversionStatus:\tunknown", "unknown"},
      {"<locked>", "-1", "Volume is locked", "unknown"},
      {"<none>", "4", "ConversionStatus:\tunknown", "AES 256"},
  };
  std::string script;
  std::string expected;
  for (std::size_t index = 0; index < sizeof(cases) / sizeof(cases[0]); ++index) {
    script += "volume=" + VolumeId(index) + "|status=" + cases[index].status + "|method=" + cases[index].method + "\n";
    expected += "\nVolume: " + VolumeId(index) + "\n" + cases[index].statusLine + "\nEncryptionMethod:\t" +
                cases[index].methodText + "\n";
  }
  Script(script);
  const HostRun run = RunHost("CheckBitLocker");
  EXPECT_EQ(48, run.exitCode);
  EXPECT_EQ(expected + "result 48\n", run.output);
  // Each method was called on the volume's own object path.
  EXPECT_EQ(1u, Logged("ExecMethod GetConversionStatus Win32_EncryptableVolume.DeviceID='" + VolumeId(7) + "'"));
  EXPECT_EQ(1u, Logged("ExecMethod GetEncryptionMethod Win32_EncryptableVolume.DeviceID='" + VolumeId(7) + "'"));
  ExpectEverythingReleased(9, 18);
}

TEST_F(StandInLocator, NoVolumesIsACompleteListing) {
  Script("");
  const HostRun run = RunHost("CheckBitLocker");
  EXPECT_EQ(48, run.exitCode);
  EXPECT_EQ("result 48\n", run.output);
  ExpectEverythingReleased(0, 0);
}

struct FailureCase {
  const char* script;
  const char* output;
  std::size_t services;  // objects handed out before the failure, each released again
  std::size_t enumerators;
};

TEST_F(StandInLocator, AFailingStepEndsTheListingWithItsLine) {
  const FailureCase cases[] = {
      {"connect=<fail:0x80041003>\n", "CIMV2: Could not connect. Error code = 0x80041003\n", 0, 0},
      {"blanket=<fail:0x80070005>\n", "Could not set proxy blanket. Error code = 0x80070005\n", 1, 0},
      {"query=<fail:0x80041017>\n", "Query for processes failed. Error code = 0x80041017\n", 1, 0},
      {"volume=\\\\?\\Volume{1}\\|status=<fail:0x80041001>|method=1\nvolume=\\\\?\\Volume{2}\\|status=1|method=1\n",
       "\nVolume: \\\\?\\Volume{1}\\\nQuery for processes failed. Error code = 0x80041001\n", 1, 1},
      // The enumerator fails after the first volume: the listing is not complete.
      {"volume=\\\\?\\Volume{1}\\|status=1|method=1\nnext=<fail:0x80041006>\n",
       "\nVolume: \\\\?\\Volume{1}\\\nConversionStatus:\tFULLY ENCRYPTED\nEncryptionMethod:\tAES 128 WITH DIFFUSER\n"
       "Query for processes failed. Error code = 0x80041006\n",
       1, 1},
      {"volume=\\\\?\\Volume{1}\\|status=1|method=<fail:0x8004100c>\n",
       "\nVolume: \\\\?\\Volume{1}\\\nConversionStatus:\tFULLY ENCRYPTED\n"
       "Query for processes failed. Error code = 0x8004100c\n",
       1, 1},
  };
  for (const FailureCase& c : cases) {
    Script(c.script);
    const HostRun run = RunHost("CheckBitLocker");
    EXPECT_EQ(0, run.exitCode) << c.script;
    EXPECT_EQ(std::string(c.output) + "result 0\n", run.output) << c.script;
    EXPECT_EQ(1u, Logged("released locator")) << c.script;
    EXPECT_EQ(c.services, Logged("released services")) << c.script;
    EXPECT_EQ(c.enumerators, Logged("released enumerator")) << c.script;
  }
}

// The host set the process's COM security before; the plug-in lists under it, and a second
// listing in the same process works as well.
TEST_F(StandInLocator, SecuritySetEarlierInTheProcessStands) {
  Script("volume=" + VolumeId(3) + "|status=1|method=4\n");
  const std::string volume =
      "\nVolume: " + VolumeId(3) + "\nConversionStatus:\tFULLY ENCRYPTED\nEncryptionMethod:\tAES 256\n";
  const HostRun run = RunHost("--com-security CheckBitLocker CheckBitLocker");
  EXPECT_EQ(48, run.exitCode);
  EXPECT_EQ(volume + "result 48\n" + volume + "result 48\n", run.output);
}

// Processes without a script are handed on to the system's locator while ours is registered.
TEST_F(StandInLocator, ProgramsWithoutAScriptStillSeeTheSystemsWmi) {
  ::SetEnvironmentVariableA("WBEM_STANDIN_SCRIPT", nullptr);
  const HostRun run = RunHost("OldTestFunction CheckBitLocker");
  EXPECT_EQ(0, run.exitCode);
  EXPECT_NE(std::string::npos, run.output.find("Process Name : selvid_wmi_host.exe\n")) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("Hallo\nresult 0\nCIMV2: Could not connect. Error code = 0x8004100e\n"))
      << run.output;
}

// The diagnostic listing over our locator: each of its three listings ends complete only when
// its enumerator says so; one that fails on the way ends the function with the listing's line.
TEST_F(StandInLocator, TheDiagnosticListingFailsWhenAnEnumerationFails) {
  const std::string objects =
      "namespace=ROOT\\CIMV2\n"
      "row=Win32_Process|Name=setup.exe\n"
      "row=Win32_OperatingSystem|Name=Velmora Server 2025\n"
      "volume=" + VolumeId(1) + "|status=1|method=1|letter=C:\n";
  const std::string processes = "Process Name : setup.exe\n";
  const std::string system = " OS Name : \nVelmora Server 2025\n";
  const std::string volumes = "Go\n Drive letter : \nC:\n";
  const struct {
    const char* next;
    int result;
    std::string output;
  } cases[] = {
      {"", 0, processes + system + volumes + "Hallo\n"},
      {"next=Win32_Process|<fail:0x80041006>\n", 1,
       processes + "Query for processes failed. Error code = 0x80041006\n"},
      {"next=Win32_OperatingSystem|<fail:0x80041033>\n", 1,
       processes + system + "Query for operating system name failed. Error code = 0x80041033\n"},
      {"next=Win32_EncryptableVolume|<fail:0x80041001>\n", 1,
       processes + system + volumes + "Query for encryptable volume failed. Error code = 0x80041001\n"},
  };
  for (const auto& c : cases) {
    Script(objects + c.next);
    const HostRun run = RunHost("OldTestFunction");
    EXPECT_EQ(c.result, run.exitCode) << c.next;
    EXPECT_EQ(c.output + "result " + std::to_string(c.result) + "\n", run.output) << c.next;
    EXPECT_EQ(std::string(c.next).empty() ? 0u : 1u, Logged("Next failed")) << c.next;
  }
}

}  // namespace
