// The FC configuration file read by the shipped Selvid.dll: rows into the exported list, and a
// bad cell answered with a code while the host lives on.
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "selvid/core/SelvidRecords.h"
#include "tests/win/selvid/SelvidModule.h"
#include "tests/win/selvid_fc/HbaStandIn.h"
#include "tests/win/selvid_fc/StderrCapture.h"

namespace {

using fctest::StderrCapture;

class FcConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(selvid_.Loaded()) << "Selvid.dll not loadable, error " << ::GetLastError();
    read_ = selvid_.Get<int (*)(char*)>("?Read_FC_Config_File@@YAH" SELVID_PTR "AD@Z");
    list_ = selvid_.Variable<fc_config_file_entry**>("?fc_config_entry_list@@3" SELVID_PTR "A" SELVID_PTR
                                                     "AUfc_config_file_entry@@" SELVID_PTR_DATA);
    screen_ = selvid_.Variable<bool>("?PrintDebugOnScreen@@3_NA");
    ASSERT_NE(nullptr, read_);
    ASSERT_NE(nullptr, list_);
    ASSERT_NE(nullptr, screen_);
  }
  void TearDown() override { ::DeleteFileA(path_.c_str()); }

  int Read(const std::string& text) {
    fctest::WriteFile(path_, text);
    return read_(&path_[0]);
  }

  std::vector<const fc_config_file_entry*> Rows() const {
    std::vector<const fc_config_file_entry*> rows;
    for (std::size_t index = 0; *list_ != nullptr && (*list_)[index] != nullptr; ++index)
      rows.push_back((*list_)[index]);
    return rows;
  }

  SelvidModule selvid_;
  std::string path_ = fctest::TempPath("fc_config.txt");
  int (*read_)(char*) = nullptr;
  fc_config_file_entry*** list_ = nullptr;
  bool* screen_ = nullptr;
};

// Written with CR LF line ends, as an editor on Windows saves it; the text mode read drops the
// carriage returns.
TEST_F(FcConfigFile, ReadsRowsIntoTheExportedList) {
  EXPECT_EQ(0, Read("# Name|Kind|Ven|Dev|SVen|SSys\r\n-----+----\r\n"
                    "Emulex LPe12002|FC|10DF|0xF100|10df|0F|d|f|b|ten|eleven|t12|thirteen|P1|path|1.0\r\n"
                    "QLogic|FC|1077|2532|1077|015D\r\n"));
  const std::vector<const fc_config_file_entry*> rows = Rows();
  ASSERT_EQ(2u, rows.size());
  EXPECT_STREQ("Emulex LPe12002", rows[0]->text1);
  EXPECT_EQ(0x10DF, rows[0]->vendor_id);
  EXPECT_EQ(0xF100, rows[0]->device_id);
  EXPECT_EQ(0x0F, rows[0]->sub_system_id);
  EXPECT_STREQ("thirteen", rows[0]->text13);
  ASSERT_NE(nullptr, rows[0]->first_peripheral);
  EXPECT_STREQ("path", rows[0]->first_peripheral->second);
  EXPECT_STREQ("1.0", rows[0]->first_peripheral->third);
  EXPECT_EQ(nullptr, rows[0]->first_peripheral->next);
  EXPECT_EQ(0x015D, rows[1]->sub_system_id);
  EXPECT_STREQ("015D", rows[1]->sub_system_id_text);
}

// A bad cell once ended the host process with exit code 55 (1 for an overflow). The host lives
// on, gets the code, and finds the rows before the bad line; reading goes on afterwards.
TEST_F(FcConfigFile, ABadCellAnswersItsCodeAndTheHostLivesOn) {
  *screen_ = true;  // the shipped build reports no bad cell even on the screen
  StderrCapture capture;
  ASSERT_TRUE(capture.Active());
  EXPECT_EQ(55, Read("before|1|1|1|1|1\nbad|2|10DG|2|2|2\nbehind|3|3|3|3|3\n"));
  EXPECT_EQ(55, Read("empty|4| |4|4|4\n"));
  EXPECT_EQ(1, Read("overflow|5|100000000|5|5|5\n"));
  const std::string screen = capture.Text();
  *screen_ = false;
  EXPECT_EQ(std::string("strtoul: ") + std::strerror(ERANGE) + "\n", screen);
  std::vector<const fc_config_file_entry*> rows = Rows();
  ASSERT_EQ(1u, rows.size());
  EXPECT_STREQ("before", rows[0]->text1);

  EXPECT_EQ(0, Read("next|6|6|6|6|6\n"));
  rows = Rows();
  ASSERT_EQ(2u, rows.size());
  EXPECT_STREQ("next", rows[1]->text1);
}

TEST_F(FcConfigFile, AMissingFileAnswers51) {
  char missing[] = "C:\\no such folder\\fc.txt";
  EXPECT_EQ(51, read_(missing));
  EXPECT_EQ(51, read_(nullptr));
  EXPECT_EQ(nullptr, *list_);
}

TEST_F(FcConfigFile, String2IntReportsAnOverflowAndAnswersMinusOne) {
  auto toInt = selvid_.Get<int (*)(char*, int)>("?string2int@@YAH" SELVID_PTR "ADH@Z");
  ASSERT_NE(nullptr, toInt);
  char overflow[] = "123456789ABCDEF";
  char hex[] = "0x10DF \n";
  StderrCapture capture;
  EXPECT_EQ(-1, toInt(overflow, 16));
  EXPECT_EQ(0x10DF, toInt(hex, 16));
  EXPECT_STREQ("0x10DF", hex);
  EXPECT_EQ(std::string("strtoul: ") + std::strerror(ERANGE) + "\n", capture.Text());
}

}  // namespace
