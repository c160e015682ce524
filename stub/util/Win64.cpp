/*
 * Finds out which Windows the process runs on and answers the questions built on that: version,
 * XP, 8 or later, server, 64-bit. The version record is read once, corrected from the product
 * version of kernel32.dll where osclass asks for it, and then served from a static copy.
 * GetOSClass gathers version, bitness and server role and leaves the classification to
 * osclass::ClassFor. The product version reader serves that correction as well as outside callers,
 * and a separate routine loads a few system libraries and keeps them.
 */
#include "stub/util/Win64.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "stub/util/KDebug.h"
#include "stub/util/SafeDll.h"
#include "stub/util/Utils.h"
#include "stub/util/UtilsWin.h"
#include "stub/util/WinHandle.h"

namespace {

// The record's size as every system accepts it: size, four numbers, 128 characters.
constexpr DWORD kVersionRecordSize = 148;
static_assert(sizeof(OSVERSIONINFOA) == 148, "the version record has a fixed layout");
// The extended record adds 8 bytes to the 148: three 16-bit numbers, the product type byte and a
// reserved byte.
constexpr DWORD kVersionRecordExSize = 156;
static_assert(sizeof(OSVERSIONINFOEXA) == 156, "the extended version record has a fixed layout");
constexpr BYTE kDomainController = 2;  // VER_NT_DOMAIN_CONTROLLER
constexpr BYTE kServer = 3;            // VER_NT_SERVER

FARPROC KernelProc(const char* name) {
  // kernel32 is mapped into every process; looking it up loads nothing.
  HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
  return kernel ? ::GetProcAddress(kernel, name) : nullptr;
}

// Uses the copy already mapped into the process and turns to SystemProc only when there is none.
// An export missing from the mapped copy gives null without a second try.
FARPROC AdvapiProc(const char* name) {
  HMODULE advapi = ::GetModuleHandleA("advapi32.dll");
  return advapi ? ::GetProcAddress(advapi, name) : SystemProc("advapi32.dll", name);
}

// Runs while the static in GetOSVersionInfo is being initialised, so nothing called from here may
// ask for the version again; entering that initialisation twice is undefined. GetProductVersion
// fits because its own code does not depend on the version.
OSVERSIONINFOA ReadVersionRecord() {
  OSVERSIONINFOA info;
  // The result of GetVersionExA is not tested, so a failed call leaves zeros in the numbers rather
  // than stack contents.
  std::memset(&info, 0, sizeof(info));
  info.dwOSVersionInfoSize = kVersionRecordSize;
  ::GetVersionExA(&info);
  osclass::VersionNumbers reported{info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
  if (osclass::NeedsProductVersion(reported)) {
    const osclass::VersionNumbers corrected =
        osclass::CorrectedVersion(reported, GetProductVersion(SystemDir(true) + "kernel32.dll", 1, 4));
    // Only the three numbers are replaced; the platform and the service pack text stay as
    // reported.
    info.dwMajorVersion = corrected.major;
    info.dwMinorVersion = corrected.minor;
    info.dwBuildNumber = corrected.build;
  }
  return info;
}

// Collects which functions this Windows exports and what IsWow64Process says; the verdict itself
// is made by osclass::Wow64From. The functions are looked up by name because a direct import would
// keep the program from starting on a system that lacks one.
bool ComputeWow64() {
  using NativeInfoProc = void(WINAPI*)(LPSYSTEM_INFO);
  using IsWow64Proc = BOOL(WINAPI*)(HANDLE, PBOOL);
  osclass::Wow64Bindings bindings;
  const auto nativeInfo = reinterpret_cast<NativeInfoProc>(reinterpret_cast<void*>(KernelProc("GetNativeSystemInfo")));
  if (nativeInfo) {
    SYSTEM_INFO system;
    std::memset(&system, 0, sizeof(system));
    nativeInfo(&system);
    bindings.nativeSystemInfo = true;
  }
  const auto isWow64 = reinterpret_cast<IsWow64Proc>(reinterpret_cast<void*>(KernelProc("IsWow64Process")));
  BOOL flag = FALSE;
  // True only when the function exists and its call succeeded. The flag is kept apart, so "not
  // WOW64" can be told from "could not ask".
  bindings.isWow64Process = isWow64 && isWow64(::GetCurrentProcess(), &flag);
  bindings.wow64Flag = flag != FALSE;
  bindings.disableRedirection = KernelProc("Wow64DisableWow64FsRedirection") != nullptr;
  bindings.revertRedirection = KernelProc("Wow64RevertWow64FsRedirection") != nullptr;
  bindings.systemWow64Directory = KernelProc("GetSystemWow64DirectoryA") != nullptr;
  bindings.regDeleteKeyEx = AdvapiProc("RegDeleteKeyExA") != nullptr;
  return osclass::Wow64From(bindings);
}

// The product type is found only in the extended record, so this needs its own call. A system that
// refuses the larger size counts as no server.
bool ProductTypeIsServer() {
  OSVERSIONINFOEXA info;
  std::memset(&info, 0, sizeof(info));
  info.dwOSVersionInfoSize = kVersionRecordExSize;
  if (!::GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info))) return false;
  return info.wProductType == kDomainController || info.wProductType == kServer;
}

// Moves the minor number behind the decimal point, dividing by 10 until it is below 1: 6 and 2
// give 6.2, 10 and 0 give 10.0.
double VersionAsDecimal(std::uint32_t major, std::uint32_t minor) {
  double fraction = minor;
  while (fraction >= 1.0) fraction /= 10.0;
  return major + fraction;
}

}  // namespace

// The record is filled on the first call and copied out to each caller, so changing the returned
// copy does not affect others.
OSVERSIONINFOA GetOSVersionInfo() {
  static const OSVERSIONINFOA record = ReadVersionRecord();
  return record;
}

osclass::VersionNumbers GetOSVersionNumbers() {
  const OSVERSIONINFOA info = GetOSVersionInfo();
  return {info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
}

bool IsWinNT() { return GetOSVersionInfo().dwPlatformId == osclass::kPlatformNT; }

bool IsWinXP() {
  static const bool xp = [] {
    const osclass::VersionNumbers v = GetOSVersionNumbers();
    // Only version 5.1 counts; the 64-bit edition of XP reports 5.2 and is not matched.
    return v.platform == osclass::kPlatformNT && v.major == 5 && v.minor == 1;
  }();
  return xp;
}

bool IsWin8OrLater() {
  const osclass::VersionNumbers v = GetOSVersionNumbers();
  // The small tolerance absorbs binary rounding, since 6 plus 2 / 10 need not equal the constant
  // 6.2 exactly.
  return v.platform == osclass::kPlatformNT && VersionAsDecimal(v.major, v.minor) >= 6.2 - 1e-9;
}

// The system metric is nonzero only for Server 2003 R2; other servers are recognised by their
// product type.
bool IsServer() { return ::GetSystemMetrics(SM_SERVERR2) != 0 || ProductTypeIsServer(); }

bool IsWow64() {
  static const bool wow64 = ComputeWow64();
  return wow64;
}

// A 64-bit process can run only on 64-bit Windows, so the WOW64 question matters just for a 32-bit
// build.
bool On64BitWindows() { return sizeof(void*) == 8 || IsWow64(); }

std::uint32_t GetOSClass() {
  osclass::SystemFacts facts;
  facts.version = GetOSVersionNumbers();
  facts.on64BitWindows = On64BitWindows();
  facts.server = IsServer();
  return osclass::ClassFor(facts);
}

// Reads the ProductVersion string, which can differ from the numeric version that GetExeVersion
// returns. Any failure gives an empty text.
std::string GetProductVersion(const std::string& file, int width, int count) {
  using SizeProc = DWORD(WINAPI*)(LPCSTR, LPDWORD);
  using InfoProc = BOOL(WINAPI*)(LPCSTR, DWORD, DWORD, LPVOID);
  using QueryProc = BOOL(WINAPI*)(LPCVOID, LPCSTR, LPVOID*, PUINT);
  static const auto infoSize = BindSystemProc<SizeProc>("version.dll", "GetFileVersionInfoSizeA");
  static const auto info = BindSystemProc<InfoProc>("version.dll", "GetFileVersionInfoA");
  static const auto query = BindSystemProc<QueryProc>("version.dll", "VerQueryValueA");
  if (!infoSize || !info || !query) {
    LogException(std::string("version.dll is not available"), "Utils.GetProductVersion()", file);
    return std::string();
  }
  DWORD ignored = 0;
  const DWORD size = infoSize(file.c_str(), &ignored);
  if (size == 0) return std::string();
  std::vector<char> data(std::max<DWORD>(size, 16384), '\0');
  if (!info(file.c_str(), 0, static_cast<DWORD>(data.size()), data.data())) return std::string();
  WORD* translation = nullptr;
  UINT translationSize = 0;
  // String tables are filed by language and code page, so that pair is needed first. Only the
  // first pair is used; a block shorter than two words is rejected.
  if (!query(data.data(), "\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&translation), &translationSize) ||
      !translation || translationSize < 2 * sizeof(WORD))
    return std::string();
  char path[64];
  // Four hexadecimal digits for each number: language 0x0409 and code page 0x04b0 give the table
  // name "040904b0".
  std::snprintf(path, sizeof(path), "\\StringFileInfo\\%04x%04x\\ProductVersion", translation[0], translation[1]);
  char* text = nullptr;
  UINT length = 0;
  if (!query(data.data(), path, reinterpret_cast<LPVOID*>(&text), &length) || !text || length == 0)
    return std::string();
  // The text lies inside data, so it is copied out here, up to the first NUL or the reported
  // length.
  std::string version(text, ::strnlen(text, length));
  for (char& c : version)
    if (c == ',') c = '.';
  // With width 1 and count 4 the string is returned as written apart from the commas, including
  // any words after the numbers.
  return width > 1 || count < 4 ? NormalizeVersion(version, width, count) : version;
}

void PreloadSystemLibraries() {
  static std::vector<win::Module> kept;
  // Once at least one library is held, later calls do nothing; if none could be loaded, the next
  // call tries again.
  if (!kept.empty()) return;
  // The error mode belongs to the whole process, so the previous one is put back after the loop.
  const UINT previous = ::SetErrorMode(SEM_NOOPENFILEERRORBOX);
  for (const char* name : {"shell32.dll", "USP10.dll", "MSLS31.dll", "RICHED32.DLL"}) {
    win::Module library(LoadSystemLibrary(name));
    // A library that cannot be loaded is passed over, and the rest are still tried. The static
    // list holds the others until the program ends.
    if (library) kept.push_back(std::move(library));
  }
  ::SetErrorMode(previous);
}
