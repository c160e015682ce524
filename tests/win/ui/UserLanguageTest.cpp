/*
 * Checks that the language name follows the calling thread's locale and depends on its primary
 * language alone. The fixture saves the locale before the test and restores it afterwards, so the
 * changes do not reach other tests on the same thread.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "stub/ui/LanguageNames.h"

namespace {

class ThreadLocale : public testing::Test {
 protected:
  void SetUp() override { saved_ = ::GetThreadLocale(); }
  void TearDown() override { ::SetThreadLocale(saved_); }

 private:
  LCID saved_ = 0;
};

TEST_F(ThreadLocale, PrimaryLanguageOfTheThreadLocaleNamesTheLanguage) {
  struct Case {
    LANGID language;
    const char* name;
  };
  const Case cases[] = {
      {MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), "GERMAN"},
      {MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN_SWISS), "GERMAN"},
      {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), "ENGLISH"},
      {MAKELANGID(LANG_DUTCH, SUBLANG_DUTCH), "DUTCH"},
      {MAKELANGID(LANG_HEBREW, SUBLANG_DEFAULT), "HEBREW"},
      {MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT), "JAPANESE"},
      {MAKELANGID(LANG_PORTUGUESE, SUBLANG_PORTUGUESE_BRAZILIAN), "PORTUGUESE"},  // by its primary language 22
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(::SetThreadLocale(MAKELCID(c.language, SORT_DEFAULT))) << c.name;
    // The low ten bits hold the primary language: Swiss German 0x0807 gives 7, as German 0x0407
    // does.
    EXPECT_EQ(c.name, UserLanguageName()) << std::hex << c.language;
  }
}

}  // namespace
