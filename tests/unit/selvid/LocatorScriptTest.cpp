// The stand-in WMI locator's script: objects of any class and enumerations that fail on the way.
#include "tools/wbemlocator/LocatorScript.h"

#include <gtest/gtest.h>

using namespace wbemstandin;

// An item without an equals sign is dropped, leaving the second row one property. The volume line
// goes to a list of its own and does not count among the rows.
TEST(LocatorScript, RowsOfOtherClassesWithTheirProperties) {
  const LocatorScript script = ParseLocatorScript(
      "row=Win32_Process|Name=setup.exe|ExecutablePath=C:\\setup.exe\n"
      "row=Win32_OperatingSystem|Name=Velmora Server 2025|no equals sign\n"
      "volume=V1|status=1|method=4|letter=C:\n");
  ASSERT_EQ(2u, script.rows.size());
  EXPECT_EQ("Win32_Process", script.rows[0].className);
  EXPECT_EQ("setup.exe", script.rows[0].properties.at("Name"));
  EXPECT_EQ("C:\\setup.exe", script.rows[0].properties.at("ExecutablePath"));
  EXPECT_EQ("Win32_OperatingSystem", script.rows[1].className);
  EXPECT_EQ(1u, script.rows[1].properties.size());
  ASSERT_EQ(1u, script.volumes.size());
  EXPECT_EQ("C:", script.volumes[0].letter);
}

// A failure given for a class wins over the general one: in the last case volumes get 0x80041033
// and processes fall back to 0x80041006. A class entry alone leaves other classes with an empty
// text, meaning no failure.
TEST(LocatorScript, AFailingEnumerationForOneClassOrEvery) {
  const struct {
    const char* text;
    const char* processes;
    const char* volumes;
  } cases[] = {
      {"", "", ""},
      {"next=<fail:0x80041006>\n", "<fail:0x80041006>", "<fail:0x80041006>"},
      {"next=Win32_Process|<fail:0x80041001>\n", "<fail:0x80041001>", ""},
      {"next=<fail:0x80041006>\nnext=Win32_EncryptableVolume|<fail:0x80041033>\n", "<fail:0x80041006>",
       "<fail:0x80041033>"},
  };
  for (const auto& c : cases) {
    const LocatorScript script = ParseLocatorScript(c.text);
    EXPECT_EQ(c.processes, NextFailureOf(script, "Win32_Process")) << c.text;
    EXPECT_EQ(c.volumes, NextFailureOf(script, "Win32_EncryptableVolume")) << c.text;
  }
  // Starts at 0 so that the comparison below proves the code was read from the text and stored.
  std::uint32_t code = 0;
  EXPECT_TRUE(IsFailure(NextFailureOf(ParseLocatorScript("next=<fail:0x80041006>\n"), "Win32_Process"), code));
  EXPECT_EQ(0x80041006u, code);
}
