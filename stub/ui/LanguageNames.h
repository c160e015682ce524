#pragma once
// Windows language numbers and the language names that package blocks carry.
#include <string>

// Rows "NAME = number" as one self-delimited list; the first row that matches wins.
extern const char LanguageIdTable[];

// The language name for a Windows language number ("ENGLISH" for 9), or an empty string.
std::string LanguageNameFromNumber(int number);

// The current user's language number: the primary language of the thread locale (9, English,
// when the locale is 0). Windows only (stub_ui_win); the package reader's language choice
// takes it through SetUserLanguageNumberSource.
int UserLanguageNumber();
// Its language name ("GERMAN" for 7), or an empty string. Windows only.
std::string UserLanguageName();
