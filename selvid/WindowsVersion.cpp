// Which Windows runs: the registry's version numbers, range checks, named releases, Windows
// PE and the processor type.
#include "selvid/WindowsVersion.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "selvid/ExportGuard.h"
#include "selvid/SelvidApi.h"
#include "selvid/WinRegistry.h"
#include "selvid/core/ProcessorTypeCache.h"
#include "selvid/core/SelvidCodes.h"
#include "selvid/core/TextRules.h"
#include "stub/util/WinHandle.h"

namespace selvid {
namespace {

constexpr const char* kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const char* kMiniNtKey = "SYSTEM\\CurrentControlSet\\Control\\MiniNT";
// ReadVersionValue clears this many bytes, so each buffer handed to it must be at least this
// large.
constexpr unsigned kValueBufferSize = 256;
// The version call's structure size, as the system has always accepted it.
constexpr DWORD kVersionInfoSize = 148;

// Clearing first means a failed read leaves an empty text rather than the previous value, which
// matters to callers that reuse one buffer. The 64-bit view is read from a 32-bit process too.
int ReadVersionValue(const char* name, char* buffer) {
  std::memset(buffer, 0, kValueBufferSize);
  return ReadMachineValue(kCurrentVersionKey, KEY_WOW64_64KEY, name, buffer, kValueBufferSize);
}

bool ReadVersionFromRegistry(char* text, WinVersion& version) {
  char buffer[kValueBufferSize] = {};
  // These numeric values exist from Windows 10 on and must be tried first: CurrentVersion still
  // says 6.3 there. On this path text is not written.
  if (ReadVersionValue("CurrentMajorVersionNumber", buffer) == 0) {
    // The number is stored as a little-endian DWORD, not as text: 10 is 0A 00 00 00, so the first
    // byte carries all of it up to 255.
    version.major = VersionNumberFromFirstByte(static_cast<unsigned char>(buffer[0]));
    // The result is not checked; if the value is missing, the cleared buffer gives a first byte of
    // zero.
    ReadVersionValue("CurrentMinorVersionNumber", buffer);
    version.minor = VersionNumberFromFirstByte(static_cast<unsigned char>(buffer[0]));
    ReadVersionValue("CurrentBuildNumber", buffer);
    version.build = LeadingNumber(buffer);
    return true;
  }
  // Older systems keep the version as text: 6.3 and build 9600 are joined to 6.3.9600 and then
  // parsed.
  if (ReadVersionValue("CurrentVersion", buffer) != 0) return false;
  std::string composed(buffer);
  // Stored before the build is read, so text holds the short form even when the next read fails
  // and the function returns false.
  CopyBounded(text, kTextBufferSize, composed);
  if (ReadVersionValue("CurrentBuildNumber", buffer) != 0) return false;
  composed += ".";
  composed += buffer;
  CopyBounded(text, kTextBufferSize, composed);
  version = ParseVersionText(composed.c_str());
  return true;
}

// A failed call returns a default WinVersion. From Windows 8.1 on, the system reports 6.2 to
// programs whose manifest does not name the newer release, so this source suits only checks for
// older versions.
WinVersion VersionCallNumbers() {
  OSVERSIONINFOA info;
  std::memset(&info, 0, sizeof(info));
  info.dwOSVersionInfoSize = kVersionInfoSize;
  WinVersion version;
  if (::GetVersionExA(&info)) {
    version.major = static_cast<int>(info.dwMajorVersion);
    version.minor = static_cast<int>(info.dwMinorVersion);
    version.build = static_cast<int>(info.dwBuildNumber);
  }
  return version;
}

// The build is not compared. Client and server releases share these numbers: 6.1 is Windows 7 as
// well as Windows Server 2008 R2.
bool VersionCallIs(int major, int minor) {
  const WinVersion version = VersionCallNumbers();
  return version.major == major && version.minor == minor;
}

// Used for 6.2 and later, where the version call may report a lower number than the one running.
// An unreadable version matches nothing.
bool RegistryVersionIs(int major, int minor) {
  WinVersion version;
  return RunningWindowsVersion(version) && version.major == major && version.minor == minor;
}

bool IsWow64Process() {
  HMODULE kernel = ::GetModuleHandleA("KERNEL32.DLL");
  if (kernel == nullptr) return false;
  using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, PBOOL);
  // Bound at run time, so the plug-in still loads where kernel32 lacks the function; a missing
  // function counts as not running under WOW64.
  auto isWow64 = reinterpret_cast<IsWow64ProcessFunction>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "IsWow64Process")));
  BOOL underWow64 = FALSE;
  if (isWow64 == nullptr || !isWow64(::GetCurrentProcess(), &underWow64)) return false;
  return underWow64 != FALSE;
}

ProcessorTypeCache g_x86Cache(ProcessorFactsOfThisProcess);
ProcessorTypeCache g_x64Cache(ProcessorFactsOfThisProcess);

}  // namespace

// Only a process that sees an Intel processor needs the further questions: under WOW64
// GetSystemInfo describes the emulated 32-bit processor, and the real one is named in
// PROCESSOR_ARCHITEW6432, for example AMD64.
ProcessorFacts ProcessorFactsOfThisProcess() {
  SYSTEM_INFO system;
  std::memset(&system, 0, sizeof(system));
  ::GetSystemInfo(&system);
  ProcessorFacts facts;
  facts.architecture = system.wProcessorArchitecture;
  if (facts.architecture != PROCESSOR_ARCHITECTURE_INTEL) return facts;
  facts.underWow64 = IsWow64Process();
  if (facts.underWow64) {
    // Static, so the text outlives this call for whoever holds the returned facts.
    static char architecture[kTextBufferSize];
    const DWORD length = ::GetEnvironmentVariableA("PROCESSOR_ARCHITEW6432", architecture, sizeof(architecture));
    // Zero means the variable is absent or empty; a length of at least the buffer size means it
    // did not fit. Both leave wow64Architecture at its default.
    if (length > 0 && length < sizeof(architecture)) facts.wow64Architecture = architecture;
  }
  return facts;
}

// Changes version only on success, so a caller that ignores the result compares with whatever it
// passed in.
bool RunningWindowsVersion(WinVersion& version) {
  int major = 0, minor = 0, build = 0;
  if (GetWindowsVersion(&major, &minor, &build) != RET_OK) return false;
  version.major = major;
  version.minor = minor;
  version.build = build;
  return true;
}

// One cache for the whole process, filled by GetWindowsVersion and handed out by reference so that
// its content can be set.
WindowsVersionCache& CachedWindowsVersion() {
  static WindowsVersionCache cache;
  return cache;
}

}  // namespace selvid

using namespace selvid;

extern "C" {

// The type argument is ignored: whatever the value's registry type, its data is copied out as
// text. Returns 0 when found and 1 otherwise.
int getRegistryValue(char* key, char* valueName, int, void* out, unsigned size) {
  return Guarded(1, [&] { return ReadMachineValue(key, KEY_WOW64_64KEY, valueName, out, size); });
}

// The size argument is ignored, so text must hold kTextBufferSize bytes. The three numbers are
// written only when the whole read succeeds.
bool Get_Windows_Version_Info_REGISTRY(char* text, int, int* major, int* minor, int* build) {
  return Guarded(false, [&] {
    if (text == nullptr || major == nullptr || minor == nullptr || build == nullptr) return false;
    WinVersion version;
    if (!ReadVersionFromRegistry(text, version)) return false;
    *major = version.major;
    *minor = version.minor;
    *build = version.build;
    return true;
  });
}

int GetWindowsVersion(int* major, int* minor, int* build) {
  return Guarded(RET_FATAL_ERROR, [&] {
    WindowsVersionCache& cache = CachedWindowsVersion();
    // Only a successful read is kept; after a failure the next call asks the registry again.
    if (!cache.filled) {
      char text[kTextBufferSize] = {};
      WinVersion read;
      if (!Get_Windows_Version_Info_REGISTRY(text, kTextBufferSize, &read.major, &read.minor, &read.build)) {
        return RET_FATAL_ERROR;
      }
      cache.version = read;
      cache.filled = true;
    }
    // Each output is optional, so a caller can pass null for the parts it does not need.
    if (major != nullptr) *major = cache.version.major;
    if (minor != nullptr) *minor = cache.version.minor;
    if (build != nullptr) *build = cache.version.build;
    return RET_OK;
  });
}

bool Is_GreaterEqual_WinMinVer(char* version) {
  return Guarded(false, [&] {
    if (version == nullptr || *version == '\0') return false;
    WinVersion running;
    RunningWindowsVersion(running);  // a failed read compares against 0.0.0
    return IsAtLeast(running, ParseVersionText(version));
  });
}

bool Is_LessEqual_WinMaxVer(char* version) {
  return Guarded(false, [&] {
    if (version == nullptr || *version == '\0') return false;
    WinVersion running;
    // As in the minimum check, a failed read leaves the default version to compare with.
    RunningWindowsVersion(running);
    return IsAtMost(running, ParseVersionText(version));
  });
}

bool Is_Valid_Windows(char* text) {
  return Guarded(false, [&] {
    WinVersion running;
    RunningWindowsVersion(running);
    return IsVersionTextSatisfied(text, running);
  });
}

bool isWindows2008R2() {
  return Guarded(false, [] { return VersionCallIs(6, 1); });
}
bool isWindows2012() {
  return Guarded(false, [] { return RegistryVersionIs(6, 2); });
}
bool isWindows2012R2() {
  return Guarded(false, [] { return RegistryVersionIs(6, 3); });
}
bool isWindows2016() {
  return Guarded(false, [] { return RegistryVersionIs(10, 0); });
}
bool Is_Win2000_OS() {
  return Guarded(false, [] { return VersionCallIs(5, 0); });
}
bool Is_WinXP_OS() {
  return Guarded(false, [] { return VersionCallIs(5, 1); });
}
bool Is_Win2008R2_OS() { return isWindows2008R2(); }
bool Is_Win2012_OS() { return isWindows2012(); }
bool Is_Win2012R2_OS() { return isWindows2012R2(); }
bool Is_Win2016_OS() { return isWindows2016(); }

bool Is_WinPE_OS() {
  return Guarded(false, [] {
    win::RegKey miniNt;
    // The MiniNT key is present when Windows PE runs. Any failure to open it, including refused
    // full access, answers false.
    return OpenKey(HKEY_LOCAL_MACHINE, kMiniNtKey, KEY_ALL_ACCESS, miniNt.receive()) == ERROR_SUCCESS;
  });
}

// Not the negation of isOSTypeX64: each compares with its own constant, and another processor type
// makes both false.
bool isOSTypeX86() {
  return Guarded(false, [] { return g_x86Cache.Get() == kProcessorX86; });
}

bool isOSTypeX64() {
  return Guarded(false, [] { return g_x64Cache.Get() == kProcessorX64; });
}

}  // extern "C"
