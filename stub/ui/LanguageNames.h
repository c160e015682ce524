#pragma once
// Windows language numbers and the language names that package blocks carry.
#include <string>

// Rows "NAME = number" as one self-delimited list; the first row that matches wins.
extern const char LanguageIdTable[];

// The language name for a Windows language number ("ENGLISH" for 9), or an empty string.
std::string LanguageNameFromNumber(int number);

// The language name of the current user: the primary language of the thread locale.
// Windows only (stub_ui_win).
std::string UserLanguageName();
