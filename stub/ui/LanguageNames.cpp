/*
 * Maps a Windows language number to a language name by searching the rows of a text table for the
 * number's digits. The number is formatted as text, the rows are tried from top to bottom, and the
 * part before the equals sign of the first match is the answer. Both the digit format and the row
 * order therefore decide the result.
 */
#include "stub/ui/LanguageNames.h"

#include <cstdio>

#include "stub/util/KSUB.h"
#include "stub/util/Utils.h"

// Two-digit numbers are primary language identifiers, four-digit ones full language
// identifiers. A number matches a row whose text contains its digits anywhere, so the
// order of the rows decides between several matches (26 is CROATIAN, 43 DUTCH(STANDARD)).
const char LanguageIdTable[] =
    "|"
    "AFRIKAANS            = 54|"
    "ALBANIAN             = 28|"
    "ARABIC               = 01|"
    "BASQUE               = 45|"
    "BELARUSIAN           = 35|"
    "BULGARIAN            = 02|"
    "CATALAN              = 03|"
    "CHINESE              = 04|"
    "CROATIAN             = 26|"
    "CZECH                = 05|"
    "DANISH               = 06|"
    "DUTCH                = 19|"
    "ENGLISH              = 09|"
    "ESTONIAN             = 37|"
    "FAEROESE             = 56|"
    "FARSI                = 41|"
    "FINNISH              = 11|"
    "FRENCH               = 12|"
    "GERMAN               = 07|"
    "GREEK                = 08|"
    "HEBREW               = 13|"
    "HUNGARIAN            = 14|"
    "ICELANDIC            = 15|"
    "INDONESIAN           = 33|"
    "ITALIAN              = 16|"
    "JAPANESE             = 17|"
    "KOREAN               = 18|"
    "LATVIAN              = 38|"
    "LITHUANIAN           = 39|"
    "NORWEGIAN            = 20|"
    "POLISH               = 21|"
    "PORTUGUESE           = 22|"
    "ROMANIAN             = 24|"
    "RUSSIAN              = 25|"
    "SERBIAN              = 26|"
    "SLOVAK               = 27|"
    "SLOVENIAN            = 36|"
    "SPANISH              = 10|"
    "SWEDISH              = 29|"
    "THAI                 = 30|"
    "TURKISH              = 31|"
    "UKRAINIAN            = 34|"
    "VIETNAMESE           = 42|"
    "CHINESE(SIMPLIFIED)  = 2052|"
    "CHINESE(TRADITIONAL) = 1028|"
    "DUTCH(FLEMISH)       = 2067|"
    "DUTCH(STANDARD)      = 1043|"
    "PORTUGUESE(PORTUGAL) = 2070|"
    "PORTUGUESE(BRAZIL)   = 1046|"
    "SERBIAN(LATIN)       = 2074|"
    "SERBIAN(CYRILIC)     = 3098|";

std::string LanguageNameFromNumber(int number) {
  char digits[16];
  // The zero padding matters: 9 becomes "09" and finds ENGLISH, while a bare "9" would stop
  // earlier, at DUTCH with 19.
  std::snprintf(digits, sizeof(digits), "%02d", number);
  for (const std::string& row : SUB::Items(LanguageIdTable)) {
    const std::size_t equals = row.find('=', 1);
    // The whole row is searched, which works because no name contains a digit. "09" also occurs in
    // 3098, but ENGLISH stands above SERBIAN(CYRILIC) and wins.
    if (equals != std::string::npos && row.find(digits) != std::string::npos) return TrimBlanks(row.substr(0, equals));
  }
  // A number whose digits occur in no row, such as 23, ends here.
  return std::string();
}
