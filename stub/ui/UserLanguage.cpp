/*
 * Takes the language number from the thread's locale, or English without one, and looks up its
 * name.
 */
#include <windows.h>

#include "stub/ui/LanguageNames.h"

namespace {

constexpr LCID kPrimaryLanguageMask = 0x3FF;
constexpr int kEnglish = 9;

}  // namespace

int UserLanguageNumber() {
  const LCID locale = ::GetThreadLocale();
  // Drops the sublanguage: 0x0809 becomes 9.
  return locale == 0 ? kEnglish : static_cast<int>(locale & kPrimaryLanguageMask);
}

std::string UserLanguageName() { return LanguageNameFromNumber(UserLanguageNumber()); }
