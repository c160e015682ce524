// The stand-in hardware library: scripted answers for tests, the machine's own otherwise.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "stub/util/WinHandle.h"
#include "tests/support/WinTestSupport.h"

namespace {

using InfoFunction = int (*)(int, char*, int);

// Each test gets a fresh fixture: SetUp loads the library and resolves its two exports, Script
// hands it answers through a file named in TRELWYN_SCRIPT, and Ask calls an export and checks how
// it used the buffer.
class TrelwynStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    // The process ID in the name keeps test processes running at the same time from overwriting
    // each other's script.
    script_ = std::string(temp) + "trelwyn_script_" + std::to_string(::GetCurrentProcessId()) + ".txt";
    library_.reset(::LoadLibraryA((testsupport::ThisProgramFolder() + "Trelwyn.dll").c_str()));
    // A fatal failure in SetUp skips the test body, so Ask is not reached with a null function
    // pointer.
    ASSERT_TRUE(library_);
    wmi_ = reinterpret_cast<InfoFunction>(reinterpret_cast<void*>(::GetProcAddress(library_.get(), "WMISystemInfo")));
    smbios_ =
        reinterpret_cast<InfoFunction>(reinterpret_cast<void*>(::GetProcAddress(library_.get(), "SMBIOSSystemInfo")));
    ASSERT_NE(nullptr, wmi_);
    ASSERT_NE(nullptr, smbios_);
  }
  void TearDown() override {
    ::SetEnvironmentVariableA("TRELWYN_SCRIPT", nullptr);
    ::DeleteFileA(script_.c_str());
  }
  void Script(const std::string& text) {
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // call can read it; binary mode keeps the mixed line ends as given.
    std::ofstream(script_, std::ios::binary | std::ios::trunc) << text;
    ::SetEnvironmentVariableA("TRELWYN_SCRIPT", script_.c_str());
  }
  // The size must stay below 600, because buffer[size] is read as a guard byte that must still
  // hold '#'.
  std::pair<int, std::string> Ask(InfoFunction function, int selector, int size = 512) {
    char buffer[600];
    std::memset(buffer, '#', sizeof(buffer));
    const int result = function(selector, buffer, size);
    // After a failure the buffer may hold no terminator, so only its first byte is returned.
    if (result == 0) return {0, std::string(1, buffer[0])};
    EXPECT_NE(nullptr, std::memchr(buffer, 0, static_cast<std::size_t>(size)));
    EXPECT_EQ('#', buffer[size]) << "wrote past the buffer";
    return {result, buffer};
  }

  std::string script_;
  win::Module library_;
  // Both pointers lead into library_ and are valid only while it stays loaded.
  InfoFunction wmi_ = nullptr;
  InfoFunction smbios_ = nullptr;
};

TEST_F(TrelwynStandIn, AnswersFromItsScript) {
  Script("# lab machine\r\nWMI.0=Model X\r\nWMI.1=<fail>\r\nWMI.2=   \r\nSMBIOS.1=S26361-D2939-A1\nSMBIOS.2=\n");
  EXPECT_EQ(std::make_pair(1, std::string("Model X")), Ask(wmi_, 0));
  EXPECT_EQ(0, Ask(wmi_, 1).first);
  EXPECT_EQ(std::make_pair(1, std::string("   ")), Ask(wmi_, 2));
  EXPECT_EQ(std::make_pair(1, std::string("S26361-D2939-A1")), Ask(smbios_, 1));
  EXPECT_EQ(std::make_pair(1, std::string("")), Ask(smbios_, 2));
  EXPECT_EQ(0, Ask(smbios_, 0).first);  // no line: the call fails
  // Size 4 leaves room for three characters and the terminator, and buffer[4] must stay '#'.
  EXPECT_EQ(std::make_pair(1, std::string("S26")), Ask(smbios_, 1, 4));  // cut to the buffer
}

TEST_F(TrelwynStandIn, ReadsTheScriptAgainAtEveryCall) {
  Script("WMI.0=first\n");
  EXPECT_EQ("first", Ask(wmi_, 0).second);
  // The library stays loaded between the two scripts, so an answer kept from the first call would
  // show here.
  Script("WMI.0=second\n");
  EXPECT_EQ("second", Ask(wmi_, 0).second);
}

TEST_F(TrelwynStandIn, WithoutAScriptAsksTheMachine) {
  ::SetEnvironmentVariableA("TRELWYN_SCRIPT", nullptr);
  ASSERT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA((testsupport::ThisProgramFolder() + "Trelwyn.txt").c_str()));
  const auto model = Ask(wmi_, 0);
  std::printf("machine: model [%s] board [%s/%s] chassis [%s/%s]\n", model.second.c_str(), Ask(wmi_, 1).second.c_str(),
              Ask(smbios_, 1).second.c_str(), Ask(wmi_, 2).second.c_str(), Ask(smbios_, 2).second.c_str());
  // Wine's WMI knows the computer system's model.
  EXPECT_EQ(1, model.first);
  EXPECT_FALSE(model.second.empty());
  // A repeated question must give the same result and text.
  EXPECT_EQ(model, Ask(wmi_, 0));
  EXPECT_EQ(0, Ask(smbios_, 0).first);  // SMBIOS has no model selector
  EXPECT_EQ(0, Ask(wmi_, 3).first);
}

}  // namespace
