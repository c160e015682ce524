#pragma once
// The Win32 half of the general utilities: paths of the running program and of Windows, the
// registry and INI readers, the version resource, error texts, the work area, date texts.
// None of them shows a message; failures come back as defaults or empty texts.
#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>

std::string ExePath(bool baseNameOnly);
std::string ExeDir(bool trailing);
std::string WindowsDir(bool trailing);
std::string SystemDir(bool trailing);
std::string TempDir(bool trailing);
std::string SetTrailingBackslash(const std::string& path, bool trailing);
std::string RemoveTrailingBackslash(const std::string& path);

HKEY RegistryRoot(const std::string& name);
std::pair<HKEY, std::string> SplitRegistryPath(const std::string& path);
std::string ReadRegString(const std::string& path, const std::string& valueName, const std::string& fallback,
                          bool view64);

std::string ReadIniString(const std::string& file, const std::string& section, const std::string& key,
                          const std::string& fallback);
std::int64_t ReadIniInt(const std::string& file, const std::string& section, const std::string& key,
                        std::int64_t fallback);
bool WriteIniString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value);
bool WriteIniInt(const std::string& file, const std::string& section, const std::string& key, std::int64_t value);

// "a.b.c.d" of the file's fixed version (the running executable for an empty file name);
// empty when there is no version resource.
std::string GetExeVersion(const std::string& file, int width = 1, int count = 4);

std::string LastErrorText();
std::string ErrorText(DWORD error);
POINT CenterInWorkArea(int width, int height);

// "dd/mm/yy HH:NN:SS" (or "yyyy") with the user's date and time separators; t is a day count
// with fraction, day 0 being 30 December 1899; -1 means now.
std::string LocalShortDateTimeText(bool fourDigitYear, double t);
double LocalNowDateTime();
