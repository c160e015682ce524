// The debug lines of the HBA binding and of the FC configuration file, in a build whose file
// debug level reaches them (the shipped build writes none), with screen output on.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "selvid/HbaApi.h"
#include "selvid/SelvidApi.h"
#include "tests/support/WinTestSupport.h"
#include "tests/win/selvid_fc/HbaStandIn.h"
#include "tests/win/selvid_fc/StderrCapture.h"

namespace {

using fctest::StderrCapture;
using fctest::SystemHbaLibrary;

// The text starts with the line break, so an expected output is a plain chain of prefix and
// message, with no break after the last one. Two lines differ and are spelled out below: the
// adapter-name line and the one for SendScsiInquiry, which has no blank after the colon.
const std::string kPrefix = "\nCHbaApi             : ";

// The adapter-name line shows the address of the caller's buffer; that part is replaced.
std::string WithoutAddresses(std::string text) {
  const std::string marker = " Buf ";
  // Cuts from behind the marker to the end of that line, or of the text if no line break follows:
  // "Idx 0 Buf 0012FF40" becomes "Idx 0 Buf <p>". The marker itself stays, so the search goes on
  // one character further; starting at the same place would find it again without end.
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
    const std::size_t end = text.find('\n', at);
    text.replace(at + marker.size(), (end == std::string::npos ? text.size() : end) - at - marker.size(), "<p>");
  }
  return text;
}

// Both settings are globals that outlive a test. Tests here change them, so TearDown puts the
// level back and turns the screen output off even when an assertion ended the test early.
class DebugLines : public ::testing::Test {
 protected:
  void SetUp() override {
    PrintDebugOnScreen = true;
    VerboseLevel = 6;
  }
  void TearDown() override {
    PrintDebugOnScreen = false;
    VerboseLevel = 6;
  }
};

TEST_F(DebugLines, AnInventoryTracesEveryCallAtItsLevel) {
  SystemHbaLibrary library;
  ASSERT_TRUE(library.Installed());
  // Port, device and inquiry calls write no lines of their own.
  library.Script("version=3\n[adapter]\nname=a\nModel=m\n[port]\nPortWWN=10:00:00:00:00:00:00:01\n"
                 "[discovered]\nPortWWN=50:00:00:00:00:00:00:01\nvendor=V\n");
  // The part that levels 6 and 4 have in common, from the refresh to the release of the library.
  // The cases below differ only in what stands before it.
  const std::string walk = kPrefix + "Refresh Adapter Config" + "\nCHbaApi GetAdaptName: Idx 0 Buf <p>" + kPrefix +
                           "OpenAdapter" + kPrefix + "Refresh Info" + kPrefix + "Close Adapter" + kPrefix + "Close";
  struct LevelCase {
    int verbose;
    std::string expected;
  };
  // Level 4 loses just the line about the system path, and level 3 loses them all, since nothing
  // fails in this run.
  const LevelCase cases[] = {
      {6, kPrefix + "Open" + kPrefix + "loaded from System Path" + kPrefix + "LIB Version 3" + walk},
      {4, kPrefix + "Open" + kPrefix + "LIB Version 3" + walk},
      {3, ""},
  };
  for (const LevelCase& c : cases) {
    VerboseLevel = c.verbose;
    // Made anew in each pass, so the text compared belongs to one inventory. Each pass expects
    // "Open" and "Close" again because the library is loaded and released per inventory.
    StderrCapture capture;
    ASSERT_TRUE(capture.Active());
    EXPECT_EQ(0, Get_FC_Ctrl_Peripherals());
    EXPECT_EQ(c.expected, WithoutAddresses(capture.Text())) << "verbose level " << c.verbose;
  }
}

TEST_F(DebugLines, AMissingLibraryIsReportedWithTheLoadError) {
  ASSERT_TRUE(fctest::SystemFolderFreeOfLibrary());
  StderrCapture capture;
  ASSERT_TRUE(capture.Active());
  EXPECT_EQ(53, Get_FC_Ctrl_Peripherals());
  char code[16] = {};
  // ERROR_MOD_NOT_FOUND is 126, so the line ends in 0000007E. The inventory itself answers 53, and
  // the load error appears only in the trace.
  std::snprintf(code, sizeof(code), "%08X", static_cast<unsigned>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(kPrefix + "Open" + kPrefix + "loaded from System Path" + kPrefix + "LOAD LIB FAILED " + code,
            capture.Text());

  CHbaApi binding;
  // At level 3 the two progress lines are gone but the failure is still written. The binding is
  // used directly here because LastError is asked of the object.
  VerboseLevel = 3;
  StderrCapture failureOnly;
  EXPECT_FALSE(binding.Open(nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), binding.LastError());
  EXPECT_EQ(kPrefix + "LOAD LIB FAILED " + code, failureOnly.Text());
}

// An older library without most functions: each forwarding operation answers its fallback.
TEST_F(DebugLines, MissingFunctionsAnswerTheirFallbacks) {
  const std::string folder = testsupport::ThisProgramFolder() + fctest::kOldLibrary;
  CHbaApi binding;
  {
    // The inner block ends this capture before the next one begins, so the line written by Open is
    // not part of the long comparison below.
    StderrCapture capture;
    ASSERT_TRUE(binding.Open(folder.c_str()));
    EXPECT_EQ(kPrefix + "Open", capture.Text());  // found in the folder; no version function
  }
  EXPECT_EQ(0u, binding.LibraryVersion());
  StderrCapture capture;
  HBA_ADAPTERATTRIBUTES adapter = {};
  HBA_PORTATTRIBUTES port = {};
  HBA_MGMTINFO management = {};
  char response[256] = {};
  char sense[32] = {};
  EXPECT_EQ(HBA_STATUS_ERROR, binding.GetAdapterAttributes(1, &adapter));
  EXPECT_EQ(HBA_STATUS_ERROR, binding.GetAdapterPortAttributes(1, 0, &port));
  EXPECT_EQ(HBA_STATUS_ERROR, binding.GetDiscoveredPortAttributes(1, 0, 0, &port));
  EXPECT_EQ(HBA_STATUS_ERROR, binding.GetRNIDMgmtInfo(1, &management));
  EXPECT_EQ(HBA_STATUS_ERROR,
            binding.SendScsiInquiry(1, HBA_WWN{}, 0, 0, 0, response, sizeof(response), sense, sizeof(sense)));
  // The two refresh calls return nothing to check. They leave their usual trace line and, unlike
  // the queries above, no "undefined" line.
  binding.RefreshAdapterConfiguration();
  binding.RefreshInformation(1);
  binding.Close();
  binding.Close();  // nothing left to close: no second line
  EXPECT_EQ(kPrefix + "GetAdapterAttributes undefined" + kPrefix + "GetAdapterPortAttributes undefined" + kPrefix +
                "GetDiscoveredPortAttributes undefined" + kPrefix + "GetRNIDMgmtInfo undefined" +
                "\nCHbaApi             :SendScsiInquiry undefined" + kPrefix + "Refresh Adapter Config" + kPrefix +
                "Refresh Info" + kPrefix + "Close",
            capture.Text());
}

// Open is not called here, so no function is bound. GetAdapterName and OpenAdapter trace the call
// first and then report the missing function, which makes two lines each; GetNumberOfAdapters
// writes only the second kind and CloseAdapter only the first.
TEST_F(DebugLines, AnUnboundBindingAnswersNothingFound) {
  CHbaApi binding;
  StderrCapture capture;
  char name[kHbaAdapterNameSize + 1] = {};
  EXPECT_EQ(0u, binding.GetNumberOfAdapters());
  EXPECT_EQ(HBA_STATUS_ERROR, binding.GetAdapterName(0, name));
  EXPECT_EQ(0u, binding.OpenAdapter(name));
  binding.CloseAdapter(0);
  EXPECT_EQ(kPrefix + "GetNumberOfAdapters undefined" + "\nCHbaApi GetAdaptName: Idx 0 Buf <p>" + kPrefix +
                "GetAdapterName undefined" + kPrefix + "OpenAdapter" + kPrefix + "OpenAdapter undefined" + kPrefix +
                "Close Adapter",
            WithoutAddresses(capture.Text()));
}

TEST_F(DebugLines, AFolderIsJoinedWithOrWithoutItsTrailingBackslash) {
  for (const std::string& folder : {testsupport::ThisProgramFolder() + fctest::kFullLibrary,
                                    testsupport::ThisProgramFolder() + fctest::kFullLibrary + "\\"}) {
    CHbaApi binding;
    StderrCapture capture;
    ASSERT_TRUE(binding.Open(folder.c_str())) << folder;
    // A repeated Open succeeds and writes its own line, but no second version line.
    EXPECT_TRUE(binding.Open(folder.c_str()));  // already open
    EXPECT_EQ(2u, binding.LibraryVersion());
    EXPECT_EQ(kPrefix + "Open" + kPrefix + "LIB Version 2" + kPrefix + "Open", capture.Text());
  }
  // A folder without the library: the system folder's is taken.
  SystemHbaLibrary library;
  ASSERT_TRUE(library.Installed());
  // Version 7 differs from the 2 answered in the loop above, so the number in the trace shows
  // which copy was loaded.
  library.Script("version=7\n");
  CHbaApi binding;
  StderrCapture capture;
  ASSERT_TRUE(binding.Open(fctest::TempPath("no such folder").c_str()));
  EXPECT_EQ(kPrefix + "Open" + kPrefix + "loaded from System Path" + kPrefix + "LIB Version 7", capture.Text());
}

TEST_F(DebugLines, ABadConfigurationCellIsReportedOnTheScreen) {
  const std::string path = fctest::TempPath("config.txt");
  fctest::WriteFile(path, "# adapters\nA|B|10DF|1|2|3\nC|D|4|5|6|10DG\n");
  char* file = const_cast<char*>(path.c_str());
  {
    StderrCapture capture;
    EXPECT_EQ(55, Read_FC_Config_File(file));
    EXPECT_EQ("\nError line 3: Sub-System-Id 10DG is not a valid hex value!\n", capture.Text());
  }
  // With the screen off the result stays 55 and only the message disappears.
  PrintDebugOnScreen = false;
  StderrCapture capture;
  EXPECT_EQ(55, Read_FC_Config_File(file));
  EXPECT_EQ("", capture.Text());
  ::DeleteFileA(path.c_str());
}

}  // namespace
