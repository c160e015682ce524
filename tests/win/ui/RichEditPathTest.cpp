// The box loads Rich Edit from the system folder even when a RICHED32.DLL lies beside the program.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/WinTestSupport.h"

namespace {

class PlantedFolder {
 public:
  PlantedFolder() {
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    folder_ = std::string(temp) + "ui_planted_" + std::to_string(::GetCurrentProcessId()) + "\\";
    ::CreateDirectoryA(folder_.c_str(), nullptr);
  }
  ~PlantedFolder() {
    ::DeleteFileA((folder_ + "box_probe.exe").c_str());
    ::DeleteFileA((folder_ + "RICHED32.DLL").c_str());
    ::RemoveDirectoryA(folder_.c_str());
  }
  const std::string& path() const { return folder_; }

 private:
  std::string folder_;
};

TEST(RichEditPath, PlantedLibraryBesideTheProgramIsNotLoaded) {
  const std::string bin = testsupport::ThisProgramFolder();
  PlantedFolder planted;
  ASSERT_TRUE(::CopyFileA((bin + "box_probe.exe").c_str(), (planted.path() + "box_probe.exe").c_str(), FALSE));
  ASSERT_TRUE(::CopyFileA((bin + "planted\\RICHED32.dll").c_str(), (planted.path() + "RICHED32.DLL").c_str(), FALSE));
  const std::string probe = "\"" + planted.path() + "box_probe.exe\"";

  // The setup is meaningful: a load by bare name takes the planted copy.
  const testsupport::ProcessOutcome bare = testsupport::RunProcess(probe + " /bare", 30000, planted.path());
  ASSERT_TRUE(bare.finished);
  EXPECT_EQ(2u, bare.exitCode) << "a load by bare name did not find the planted copy";

  const testsupport::ProcessOutcome box = testsupport::RunProcess(probe, 30000, planted.path());
  ASSERT_TRUE(box.finished);
  EXPECT_EQ(0u, box.exitCode) << "3: not loaded, 2: loaded from beside the program";
}

}  // namespace
