/*
 * Swaps the plug-in's registry and environment hooks for a test's own, keeping the earlier ones to
 * put back on destruction. Nested objects must therefore end in reverse order.
 */
#include "tests/win/selvid/SelvidSeams.h"

#include "selvid/WindowsVersion.h"

namespace selviddtest {

ScopedKeyAccess::ScopedKeyAccess(selvid::KeyOpener open, selvid::KeyCreator create)
    : previous_(selvid::KeyAccess()) {
  const selvid::RegistryAccess system = selvid::SystemKeyAccess();
  // A null argument selects the system's function, not the one an enclosing object installed.
  selvid::KeyAccess() = selvid::RegistryAccess{open ? open : system.open, create ? create : system.create};
}

ScopedKeyAccess::~ScopedKeyAccess() { selvid::KeyAccess() = previous_; }

ScopedEnvironmentWriter::ScopedEnvironmentWriter(selvid::VariableWriter writer) : previous_(selvid::EnvironmentWriter()) {
  selvid::EnvironmentWriter() = writer;
}

ScopedEnvironmentWriter::~ScopedEnvironmentWriter() { selvid::EnvironmentWriter() = previous_; }

void ForgetCachedWindowsVersion() { selvid::CachedWindowsVersion() = selvid::WindowsVersionCache(); }

}  // namespace selviddtest
