#pragma once
// Which Windows the stub runs on, as one class code with one bit per release, and the rules
// that correct the version the system reports. Pure rules: the Win32 side (Win64.h) gathers
// the facts.
#include <cstdint>
#include <string>

namespace osclass {

// Class codes: one bit per release family and word size.
constexpr std::uint32_t kWin95 = 0x1;  // also an unrecognised 9x version
constexpr std::uint32_t kWin98 = 0x2;
constexpr std::uint32_t kWinMe = 0x4;
constexpr std::uint32_t kWinNT4 = 0x8;  // also an unrecognised NT version
constexpr std::uint32_t kWin2000 = 0x10;
constexpr std::uint32_t kWinXP = 0x20;
constexpr std::uint32_t kWin2003 = 0x40;
constexpr std::uint32_t kWinVista = 0x80;
constexpr std::uint32_t kWinXP64 = 0x100;  // 64-bit XP or Server 2003
constexpr std::uint32_t kWinVista64 = 0x200;
constexpr std::uint32_t kWin7 = 0x400;
constexpr std::uint32_t kWin7_64 = 0x800;
constexpr std::uint32_t kWin2008 = 0x1000;
constexpr std::uint32_t kWin2008_64 = 0x2000;
constexpr std::uint32_t kWin2008R2 = 0x4000;
constexpr std::uint32_t kWin8 = 0x8000;
constexpr std::uint32_t kWin8_64 = 0x10000;
constexpr std::uint32_t kWin2012 = 0x20000;
constexpr std::uint32_t kWin81 = 0x40000;
constexpr std::uint32_t kWin81_64 = 0x80000;
constexpr std::uint32_t kWin2012R2 = 0x100000;
constexpr std::uint32_t kWin10 = 0x200000;
constexpr std::uint32_t kWin10_64 = 0x400000;  // servers of version 10.0 included

constexpr std::uint32_t kPlatformWin32s = 0;
constexpr std::uint32_t kPlatform9x = 1;
constexpr std::uint32_t kPlatformNT = 2;

struct VersionNumbers {
  std::uint32_t platform = 0;
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
};

// Windows 8.1 and later report 6.3 to programs that do not declare newer versions; from 6.3 on
// (major and minor each at least 6 and 3) kernel32's product version tells the truth.
bool NeedsProductVersion(const VersionNumbers& reported);

// The reported numbers with major, minor and build taken from the first three numbers of the
// product version text ("10.0.19041.1"; a missing number counts as 0). A text without any
// number (no version resource) keeps the reported numbers.
VersionNumbers CorrectedVersion(const VersionNumbers& reported, const std::string& productVersion);

struct SystemFacts {
  VersionNumbers version;
  bool on64BitWindows = false;  // a 32-bit process under WOW64, or a 64-bit process
  bool server = false;
};

// The class code of a system; 0 for a platform that is neither 9x nor NT.
std::uint32_t ClassFor(const SystemFacts& facts);

// What the WOW64 test could bind and what IsWow64Process answered.
struct Wow64Bindings {
  bool nativeSystemInfo = false;  // GetNativeSystemInfo bound (and called)
  bool isWow64Process = false;    // IsWow64Process bound and succeeded
  bool wow64Flag = false;         // ... with its flag set
  bool disableRedirection = false;
  bool revertRedirection = false;
  bool systemWow64Directory = false;
  bool regDeleteKeyEx = false;
};

// True only when every function of a WOW64 system is present and the flag is set: a system
// without GetNativeSystemInfo is never taken for 64-bit.
bool Wow64From(const Wow64Bindings& bindings);

}  // namespace osclass
