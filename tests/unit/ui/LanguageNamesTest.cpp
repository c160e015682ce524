/*
 * Checks the lookup of a language name by number, which searches the rows of a text table for the
 * number's digits. Because the digits may match inside a longer number, the order of the rows
 * decides some results, so moving a row can change the name returned.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "stub/ui/LanguageNames.h"

namespace {

struct LanguageCase {
  int number;
  const char* name;
};

const LanguageCase kLanguageCases[] = {
    {9, "ENGLISH"},
    {7, "GERMAN"},
    {54, "AFRIKAANS"},
    {13, "HEBREW"},
    {1, "ARABIC"},
    {26, "CROATIAN"},         // SERBIAN has 26 too; the earlier row wins
    {43, "DUTCH(STANDARD)"},  // only inside 1043
    {19, "DUTCH"},
    {2052, "CHINESE(SIMPLIFIED)"},
    {1028, "CHINESE(TRADITIONAL)"},
    {3098, "SERBIAN(CYRILIC)"},
    {5, "CZECH"},       // "05" also occurs inside 2052
    {20, "NORWEGIAN"},  // before the 2052 and 2067 rows
    {67, "DUTCH(FLEMISH)"},
    {0, ""},
    {99, ""},
    {1033, ""},
};

TEST(LanguageNames, NumberToNameTakesTheFirstRowContainingItsDigits) {
  for (const LanguageCase& c : kLanguageCases) EXPECT_EQ(c.name, LanguageNameFromNumber(c.number)) << c.number;
}

TEST(LanguageNames, TableIsASelfDelimitedListOf51Rows) {
  const std::string table = LanguageIdTable;
  ASSERT_GE(table.size(), 2u);
  EXPECT_EQ(table.front(), table.back());
  // Rows share their delimiters, so 51 rows have 52 of them; skipping the first character makes
  // the count equal the rows.
  EXPECT_EQ(51, std::count(table.begin() + 1, table.end(), table.front()));
  EXPECT_EQ(0u, table.find("|AFRIKAANS"));
  EXPECT_NE(std::string::npos, table.find("|ENGLISH              = 09|"));
}

}  // namespace
