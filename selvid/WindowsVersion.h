#pragma once
// Internal parts of the Windows version checks that other modules and tests use.
#include "selvid/core/VersionRules.h"

namespace selvid {

// The registry's Windows version, cached after the first successful read.
// False when it cannot be read (the version then stays 0.0.0).
bool RunningWindowsVersion(WinVersion& version);

// The registry's Windows version is read once per process; tests that rewrite the registry
// empty the cache between cases.
struct WindowsVersionCache {
  bool filled = false;
  WinVersion version;
};
WindowsVersionCache& CachedWindowsVersion();

// The facts the processor type is decided from, gathered from this process.
ProcessorFacts ProcessorFactsOfThisProcess();

}  // namespace selvid
