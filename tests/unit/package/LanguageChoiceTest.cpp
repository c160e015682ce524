/*
 * Checks that the language block picked through one reader also answers lookups made through
 * another, using two in-memory images whose German texts differ.
 */
#include "stub/package/PackX.h"

#include <gtest/gtest.h>

#include "tests/unit/package/PackageImage.h"

namespace {

int German() { return 7; }

// The block is chosen at the first lookup of the process and then serves every reader.
TEST(LanguageChoice, ChosenOnceFromTheFirstReaderAsked) {
  SetUserLanguageNumberSource(German);
  testpkg::Image first;
  first.tables = {"\x02\x01" "English\x01s1=Extracting\x01\x02\x01" "German\x01s1=Entpacken\x01" "Charset=abc\x01"
                  "FontSize = 11\x01" "FontName=Arial\x01\x02",
                  "|u|i|p||0|"};
  testpkg::Image second;
  second.tables = {"\x02\x01" "German\x01s1=Anders\x01\x02", "|u|i|p||0|"};
  const TGFileInfo a{MemorySource(first.Bytes())};
  const TGFileInfo b{MemorySource(second.Bytes())};
  // a has to be asked before b, or "Anders" would become the text both readers give. The key
  // matches whatever its letter case.
  EXPECT_EQ(a.GetString("S1", "Extracting Files..."), "Entpacken");
  EXPECT_EQ(b.GetString("s1", "Extracting Files..."), "Entpacken");
  EXPECT_EQ(b.GetString("s9", "default"), "default");
  // The value "abc" is no number and reads as 0.
  EXPECT_EQ(a.Charset(), 0);
  EXPECT_EQ(a.FontSize(), 11);
  EXPECT_EQ(a.FontName(), "Arial");
}

}  // namespace
