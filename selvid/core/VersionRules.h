#pragma once
// Windows version arithmetic of the plug-in: version texts, range checks, the numbers read
// from the registry, and the processor type. Portable: no <windows.h>.
#include <string>

namespace selvid {

struct WinVersion {
  int major = 0;
  int minor = 0;
  int build = 0;
};

// Parses "major.minor.build" as "%d.%d.%d" does: missing trailing numbers stay 0, parsing
// stops at the first number that is not there. Numbers beyond int saturate.
WinVersion ParseVersionText(const char* text);

// The leading decimal digits of a text as a number (0 when there are none).
int LeadingNumber(const char* text);

bool IsAtLeast(const WinVersion& running, const WinVersion& minimum);
bool IsAtMost(const WinVersion& running, const WinVersion& maximum);

// The "Valid Windows ?" text: winminver="..." and/or winmaxver="...".
// running is asked for each check, as each check reads the running version itself.
bool IsVersionTextSatisfied(const char* text, const WinVersion& running);

// A version number stored as a registry DWORD arrives through a text copy: only its first
// byte, taken as a signed 8-bit number, is used.
int VersionNumberFromFirstByte(unsigned char firstByte);

// Processor types.
constexpr int kProcessorX86 = 0;
constexpr int kProcessorItanium = 1;
constexpr int kProcessorX64 = 2;
constexpr int kProcessorUndetermined = 15;

// What the processor type is decided from: the architecture GetSystemInfo reports (0 is
// x86), whether the process runs under WOW64, and PROCESSOR_ARCHITEW6432 (null: missing).
struct ProcessorFacts {
  unsigned architecture = 0;
  bool underWow64 = false;
  const char* wow64Architecture = nullptr;
};
int ProcessorTypeFrom(const ProcessorFacts& facts);

}  // namespace selvid
