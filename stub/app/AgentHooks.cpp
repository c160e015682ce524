#include "stub/app/AgentHooks.h"

#include "stub/app/StubDispatch.h"
#include "stub/autoupdate/Agent.h"
#include "stub/autoupdate/AgentSettingsFiles.h"
#include "stub/autoupdate/AgentSystemWin.h"

namespace {

// The settings files of the running package, located once the package is open.
autoupdate::AutoUpdateSettings& OwnSettings() {
  static autoupdate::AutoUpdateSettings files = autoupdate::SettingsOfPackage(OwnPackage());
  return files;
}

autoupdate::AgentMachine MainWindowMachine() {
  autoupdate::AgentMachine machine;
  machine.ownPackage = &OwnPackage();
  machine.window = &MainWindowForPackage();
  machine.mainWindow = MainWindow;
  machine.windowDestroyed = MainWindowDestroyed;
  machine.notifyWindow = NotificationWindow;
  machine.notifyMessage = NotificationMessage;
  return machine;
}

// The agent of the X_ copy, made at its start (the package is open then) and sharing the main
// window's control state with the agent commands.
autoupdate::Agent& TheAgent() {
  static autoupdate::AgentSystemWin system(MainWindowMachine());
  static autoupdate::Agent agent(AgentControl(), OwnSettings(), system, autoupdate::IdentityOf(OwnPackage()));
  return agent;
}

}  // namespace

agent::AgentSettings& OwnPackageAgentSettings() {
  static agent::FileAgentSettings settings([]() -> autoupdate::AutoUpdateSettings& { return OwnSettings(); });
  return settings;
}

MainWindowHooks WithAgentSettings(MainWindowHooks hooks) {
  hooks.agentSettings = &OwnPackageAgentSettings();
  hooks.agentTimerStep = [](HWND) { TheAgent().AgentTimerStep(); };
  hooks.agentStart = [] { TheAgent().CheckTestMode(true); };
  return hooks;
}
