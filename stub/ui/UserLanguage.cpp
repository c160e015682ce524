#include <windows.h>

#include "stub/ui/LanguageNames.h"

namespace {

constexpr LCID kPrimaryLanguageMask = 0x3FF;
constexpr int kEnglish = 9;

}  // namespace

std::string UserLanguageName() {
  const LCID locale = ::GetThreadLocale();
  const int primaryLanguage = locale == 0 ? kEnglish : static_cast<int>(locale & kPrimaryLanguageMask);
  return LanguageNameFromNumber(primaryLanguage);
}
