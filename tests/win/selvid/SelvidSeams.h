#pragma once
// The test programs' handles on the plug-in's seams: they link the plug-in's modules directly
// and reach its registry access and version cache through these, never through the DLL.
#include "selvid/Environment.h"
#include "selvid/WinRegistry.h"

namespace selviddtest {

// Sends the plug-in's key opens and creations to the given functions for the life of the
// object (a null function keeps the registry's own); the earlier ones come back afterwards.
class ScopedKeyAccess {
 public:
  ScopedKeyAccess(selvid::KeyOpener open, selvid::KeyCreator create);
  ~ScopedKeyAccess();
  ScopedKeyAccess(const ScopedKeyAccess&) = delete;
  ScopedKeyAccess& operator=(const ScopedKeyAccess&) = delete;

 private:
  selvid::RegistryAccess previous_;
};

// Sends the plug-in's environment writes to the given function for the life of the object.
class ScopedEnvironmentWriter {
 public:
  explicit ScopedEnvironmentWriter(selvid::VariableWriter writer);
  ~ScopedEnvironmentWriter();
  ScopedEnvironmentWriter(const ScopedEnvironmentWriter&) = delete;
  ScopedEnvironmentWriter& operator=(const ScopedEnvironmentWriter&) = delete;

 private:
  selvid::VariableWriter previous_;
};

// The next version query reads the registry again.
void ForgetCachedWindowsVersion();

}  // namespace selviddtest
