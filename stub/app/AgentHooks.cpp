#include "stub/app/AgentHooks.h"

#include "stub/app/StubDispatch.h"
#include "stub/autoupdate/AgentSettingsFiles.h"

agent::AgentSettings& OwnPackageAgentSettings() {
  static agent::FileAgentSettings settings([]() -> autoupdate::AutoUpdateSettings& {
    static autoupdate::AutoUpdateSettings files = autoupdate::SettingsOfPackage(OwnPackage());
    return files;
  });
  return settings;
}

MainWindowHooks WithAgentSettings(MainWindowHooks hooks) {
  hooks.agentSettings = &OwnPackageAgentSettings();
  return hooks;
}
