/*
 * Answers questions about the machine and the running program through the ANSI Win32 calls and
 * turns the results into plain strings, numbers and day counts. Folder queries share one path: the
 * API fills a fixed buffer, a failed or oversized result becomes an empty text, and the trailing
 * backslash is then set as asked. Registry and INI reads take a fallback that is returned when
 * nothing usable is found, and the integer forms are built on the string forms. Date texts go from
 * a day count to whole seconds, then to a civil date and a time of day.
 */
#include "stub/util/UtilsWin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "stub/util/KDebug.h"
#include "stub/util/SafeDll.h"
#include "stub/util/TextBits.h"
#include "stub/util/WinHandle.h"

namespace {

std::string FolderWithSlash(std::string path, bool trailing) { return SetTrailingBackslash(path, trailing); }

// Works for queries that return the length without the NUL on success but the needed size when the
// buffer is too small. A result of 261 or more therefore means that nothing usable was written,
// and it gives an empty text just as 0 does.
std::string FromBuffer(UINT (WINAPI* query)(LPSTR, UINT)) {
  char buffer[261] = {};
  const UINT length = query(buffer, 261);
  return length > 0 && length < 261 ? std::string(buffer, length) : std::string();
}

// The returned count includes the NUL, so 1 means an empty separator and 0 a failure; both give
// the fallback.
std::string LocaleText(LCTYPE type, const char* fallback) {
  char buffer[16] = {};
  return ::GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buffer, sizeof(buffer)) > 1 ? std::string(buffer) : fallback;
}

// Two is the least width, not a limit: 7 gives "07" and 123 stays "123".
std::string TwoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%02d", value);
  return text;
}

// Day count since 30 December 1899 to a civil date (proleptic Gregorian calendar).
void CivilFromDays(std::int64_t days, int& year, int& month, int& day) {
  std::int64_t z = days - 25569 + 719468;  // shift to days since 1970-01-01, then to 0000-03-01
  // An era is 400 years or 146097 days. Taking off 146096 first makes the division round down for
  // negative z, so doe stays within 0..146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes the leap days out of doe before dividing by 365, which gives the year within the era,
  // 0..399. Years here begin on 1 March, so that a leap day is the last day of its year.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // From March on, each run of five months has 153 days, so this linear formula finds the month
  // without a table; 0 is March and 11 is February.
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the March year that began before them, hence the extra 1. Day 0
  // traced: z = 693899, era 4, doe 109511, yoe 299, doy 304, mp 9, which gives day 30, month 12,
  // year 299 + 1600 = 1899.
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

// Returns an empty text when the system call fails, whichever form was asked for.
std::string ExePath(bool baseNameOnly) {
  std::vector<char> buffer(1024);
  for (;;) {
    const DWORD length = ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::string();
    // A path that does not fit is cut and reported with the full buffer size, so only a smaller
    // length proves the path complete. Otherwise the buffer doubles, 1024 to 2048 and so on, and
    // the call is repeated.
    if (length < buffer.size()) {
      const std::string path(buffer.data(), length);
      return baseNameOnly ? textbits::FileBaseName(path) : path;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string ExeDir(bool trailing) { return FolderWithSlash(textbits::FolderPart(ExePath(false)), trailing); }
std::string WindowsDir(bool trailing) { return FolderWithSlash(FromBuffer(::GetWindowsDirectoryA), trailing); }
std::string SystemDir(bool trailing) { return FolderWithSlash(FromBuffer(::GetSystemDirectoryA), trailing); }

// GetTempPathA takes the size before the buffer, the reverse of the Windows and system folder
// calls, so it cannot go through FromBuffer; the length test is the same.
std::string TempDir(bool trailing) {
  char buffer[261] = {};
  const DWORD length = ::GetTempPathA(261, buffer);
  return FolderWithSlash(length > 0 && length < 261 ? std::string(buffer, length) : std::string(), trailing);
}

// Drops one trailing backslash, then adds one if asked, so "C:\Temp" and "C:\Temp\" both end in a
// single one. An empty path with trailing set becomes a lone backslash, which is also what the
// folder functions then return after a failed query.
std::string SetTrailingBackslash(const std::string& path, bool trailing) {
  std::string result = path;
  // In a double-byte code page a backslash byte can be the second half of a character. Removing it
  // after a lead byte would cut that character in two.
  if (result.size() > 2 && result.back() == '\\' &&
      !::IsDBCSLeadByte(static_cast<BYTE>(result[result.size() - 2])))
    result.pop_back();
  if (trailing) result += '\\';
  return result;
}

std::string RemoveTrailingBackslash(const std::string& path) {
  if (path == "\\") return std::string();
  std::string result = path;
  if (result.size() > 1 && result.back() == '\\' && !::IsDBCSLeadByte(static_cast<BYTE>(result[result.size() - 2])))
    result.pop_back();
  return result;
}

// Accepts the long or the short root name in any letter case. An unknown or empty name gives
// HKEY_CURRENT_USER, so callers get no sign of a misspelt root. The keys are predefined handles
// and need no closing.
HKEY RegistryRoot(const std::string& name) {
  static const struct {
    const char* longName;
    const char* shortName;
    HKEY key;
  } kRoots[] = {{"hkey_classes_root", "hkcr", HKEY_CLASSES_ROOT},   {"hkey_current_user", "hkcu", HKEY_CURRENT_USER},
                {"hkey_local_machine", "hklm", HKEY_LOCAL_MACHINE}, {"hkey_users", "hku", HKEY_USERS},
                {"hkey_current_config", "hkcc", HKEY_CURRENT_CONFIG}, {"hkey_dyn_data", "hkdd", HKEY_DYN_DATA}};
  const std::string lower = LowerAscii(textbits::Trim(name));
  for (const auto& root : kRoots)
    if (lower == root.longName || lower == root.shortName) return root.key;
  return HKEY_CURRENT_USER;
}

std::pair<HKEY, std::string> SplitRegistryPath(const std::string& path) {
  const std::string trimmed = textbits::Trim(path);
  // Text that does not begin with "hk" is taken as a subkey of the current user: "Software\X"
  // stays whole, while "HKLM\Software\X" splits into HKEY_LOCAL_MACHINE and "Software\X". A root
  // name without a backslash gives an empty subkey, meaning the root itself.
  if (LowerAscii(trimmed.substr(0, 2)) != "hk") return {HKEY_CURRENT_USER, trimmed};
  const std::size_t slash = trimmed.find('\\');
  if (slash == std::string::npos) return {RegistryRoot(trimmed), std::string()};
  return {RegistryRoot(trimmed.substr(0, slash)), trimmed.substr(slash + 1)};
}

// Turns a value into text according to its stored type. A missing key, a missing value or data
// above 10240 bytes gives the fallback; a value that exists but is empty gives an empty text.
std::string ReadRegString(const std::string& path, const std::string& valueName, const std::string& fallback,
                          bool view64) {
  const auto [root, subkey] = SplitRegistryPath(path);
  win::RegKey key;
  // KEY_WOW64_64KEY lets a 32-bit process read the 64-bit view of the registry instead of the one
  // it is redirected to.
  if (::RegOpenKeyExA(root, subkey.c_str(), 0, KEY_READ | (view64 ? KEY_WOW64_64KEY : 0), key.receive()) !=
      ERROR_SUCCESS)
    return fallback;
  std::vector<char> data(10241, '\0');
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(data.size() - 1);  // keep a NUL behind whatever arrives
  if (::RegQueryValueExA(key.get(), valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
      ERROR_SUCCESS)
    return fallback;
  if (type == REG_DWORD && size == 4) {
    DWORD value = 0;
    std::memcpy(&value, data.data(), 4);
    return std::to_string(value);
  }
  // Strings in a multi-string value are separated by NULs, which would end the text early. The
  // closing NULs are dropped and the inner ones are written as "<0>", so the strings "a" and "b"
  // give "a<0>b".
  if (type == REG_MULTI_SZ && size > 2) {
    std::string text(data.data(), size);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    std::string out;
    for (const char c : text) out += c == '\0' ? std::string("<0>") : std::string(1, c);
    return out;
  }
  // The stored size may or may not count a closing NUL, so the text ends at the first NUL or at
  // size, whichever comes first.
  return std::string(data.data(), ::strnlen(data.data(), size));
}

namespace {
// Profile reads are serialised; the lock lives as long as the program.
CRITICAL_SECTION* IniLock() {
  static struct Lock {
    Lock() { ::InitializeCriticalSection(&section); }
    ~Lock() { ::DeleteCriticalSection(&section); }
    CRITICAL_SECTION section;
  } lock;
  return &lock.section;
}
}  // namespace

// A key that is present but has an empty value gives the fallback too, because a count of 0 does
// not tell the two cases apart.
std::string ReadIniString(const std::string& file, const std::string& section, const std::string& key,
                          const std::string& fallback) {
  if (section.empty() || key.empty()) return fallback;
  ::EnterCriticalSection(IniLock());
  std::vector<char> buffer(32769, '\0');
  const DWORD count = ::GetPrivateProfileStringA(section.c_str(), key.c_str(), fallback.c_str(), buffer.data(),
                                                 static_cast<DWORD>(buffer.size()), file.c_str());
  ::LeaveCriticalSection(IniLock());
  // The size is only logged here; the long text is still returned.
  if (count > 10240) Writeln("ReadIniString SizeError=" + std::to_string(count));
  return count > 0 ? std::string(buffer.data(), count) : fallback;
}

// The fallback travels through the string reader as text, so an absent key parses back to the same
// number. Text that is not a number gives the fallback as well.
std::int64_t ReadIniInt(const std::string& file, const std::string& section, const std::string& key,
                        std::int64_t fallback) {
  long long value = 0;
  return textbits::ParseInt64(textbits::Trim(ReadIniString(file, section, key, std::to_string(fallback))), value)
             ? value
             : fallback;
}

bool WriteIniString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value) {
  // A null section or key has a deleting meaning in the profile API, and empty names are refused
  // before the call.
  if (file.empty() || section.empty() || key.empty()) return false;
  return ::WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str()) != FALSE;
}

bool WriteIniInt(const std::string& file, const std::string& section, const std::string& key, std::int64_t value) {
  return WriteIniString(file, section, key, std::to_string(value));
}

// Reads the numeric version from the fixed block of the resource, not the version strings. Any
// failure gives an empty text.
std::string GetExeVersion(const std::string& file, int width, int count) {
  using SizeProc = DWORD(WINAPI*)(LPCSTR, LPDWORD);
  using InfoProc = BOOL(WINAPI*)(LPCSTR, DWORD, DWORD, LPVOID);
  using QueryProc = BOOL(WINAPI*)(LPCVOID, LPCSTR, LPVOID*, PUINT);
  static const auto infoSize = BindSystemProc<SizeProc>("version.dll", "GetFileVersionInfoSizeA");
  static const auto info = BindSystemProc<InfoProc>("version.dll", "GetFileVersionInfoA");
  static const auto query = BindSystemProc<QueryProc>("version.dll", "VerQueryValueA");
  const std::string path = file.empty() ? ExePath(false) : file;
  if (!infoSize || !info || !query) {
    LogException(std::string("version.dll is not available"), "Utils.GetExeVersion()", std::string());
    return std::string();
  }
  DWORD ignored = 0;
  const DWORD size = infoSize(path.c_str(), &ignored);
  if (size == 0) return std::string();
  std::vector<char> data(std::max<DWORD>(size, 16384), '\0');
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  // The query returns a pointer into data and copies nothing, so fixed is valid only while data
  // lives and is not resized.
  if (!info(path.c_str(), 0, static_cast<DWORD>(data.size()), data.data()) ||
      !query(data.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &fixedSize) || !fixed ||
      fixedSize < sizeof(VS_FIXEDFILEINFO))
    return std::string();
  // Each 32-bit half holds two 16-bit parts, the high word first: 0x00010002 gives 1 and 2.
  const unsigned parts[4] = {HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                             HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS)};
  std::string version;
  // Keeps count within 1..4, the parts that exist. Parts 1, 2, 3, 4 with width 2 and count 3 give
  // "01.02.03"; a part longer than width is not cut.
  const int shown = std::min(std::max(count, 1), 4);
  for (int i = 0; i < shown; ++i) {
    std::string part = std::to_string(parts[i]);
    if (width > 1 && static_cast<int>(part.size()) < width) part.insert(0, static_cast<std::size_t>(width) - part.size(), '0');
    version += (i ? "." : "") + part;
  }
  return version;
}

std::string ErrorText(DWORD error) {
  char* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
  // pointer, so it must be released with LocalFree after copying. IGNORE_INSERTS leaves
  // placeholders such as %1 alone, since no arguments are passed.
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
      reinterpret_cast<LPSTR>(&text), 0, nullptr);
  if (length == 0 || !text) return "Error Reading \"SysUtils.SysErrorMessage(GetLastError)\"";
  std::string message(text, length);
  ::LocalFree(text);
  return textbits::Trim(message);
}

// Call it straight after the failing call, because another API call in between can replace the
// thread's error code.
std::string LastErrorText() { return ErrorText(::GetLastError()); }

POINT CenterInWorkArea(int width, int height) {
  // The whole primary screen is the starting value and stays in use if the work area cannot be
  // read.
  RECT work = {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  POINT at;
  // In a work area 1920 wide starting at 0, a width of 400 gives 760. A window larger than the
  // area gets a position before its left or top edge.
  at.x = work.left + (work.right - work.left - width) / 2;
  at.y = work.top + (work.bottom - work.top - height) / 2;
  return at;
}

double LocalNowDateTime() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  FILETIME asFileTime;
  ::SystemTimeToFileTime(&now, &asFileTime);
  ULARGE_INTEGER ticks;
  // The two halves are copied one by one because FILETIME is not guaranteed the alignment of a
  // 64-bit integer.
  ticks.LowPart = asFileTime.dwLowDateTime;
  ticks.HighPart = asFileTime.dwHighDateTime;
  // FILETIME counts 100 ns from 1601-01-01, which is day -109205 of the date-time scale.
  return static_cast<double>(ticks.QuadPart) / 864000000000.0 - 109205.0;
}

std::string LocalShortDateTimeText(bool fourDigitYear, double t) {
  // Exactly -1 is reserved for the current time; other negative values are real moments before day
  // 0.
  if (t == -1) t = LocalNowDateTime();
  // The whole moment is rounded to the second, so 23:59:59.5 is midnight of the next day.
  const long long moment = std::llround(t * 86400.0);
  // Division rounds toward zero, so a negative remainder needs one day less to keep seconds within
  // 0..86399. For t = -1.25 the moment is -108000, days becomes -2 and seconds 64800, which is
  // 18:00:00.
  const long long days = moment / 86400 - (moment % 86400 < 0 ? 1 : 0);
  const long long seconds = moment - days * 86400;
  int year = 0, month = 0, day = 0;
  CivilFromDays(days, year, month, day);
  const std::string dateSep = LocaleText(LOCALE_SDATE, "/");
  const std::string timeSep = LocaleText(LOCALE_STIME, ":");
  char yearText[16];
  std::snprintf(yearText, sizeof(yearText), fourDigitYear ? "%04d" : "%02d", fourDigitYear ? year : year % 100);
  return TwoDigits(day) + dateSep + TwoDigits(month) + dateSep + yearText + " " +
         TwoDigits(static_cast<int>(seconds / 3600)) + timeSep + TwoDigits(static_cast<int>(seconds / 60 % 60)) +
         timeSep + TwoDigits(static_cast<int>(seconds % 60));
}
