#pragma once
// Internal parts of the Windows version checks that other modules and tests use.
#include "selvid/core/VersionRules.h"

namespace selvid {

// The registry's Windows version, cached after the first successful read.
// False when it cannot be read (the version then stays 0.0.0).
bool RunningWindowsVersion(WinVersion& version);

// The version cache is never refreshed in the product; tests that rewrite the registry
// forget it between cases.
void ForgetCachedWindowsVersionForTesting();

// The facts the processor type is decided from, gathered from this process.
ProcessorFacts ProcessorFactsOfThisProcess();

}  // namespace selvid
