// Entry point of the demo setup engine.
#include <windows.h>

#include "stub/util/Switches.h"
#include "tools/engine/EngineRun.h"

// One executable plays two parts: a /DialogClass= value makes it hold the dialog window, otherwise
// it does the engine's work.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const std::string commandLine = ::GetCommandLineA();
  const std::string dialogClass = switches::SwitchValueIn(commandLine, "/DialogClass=", std::string());
  if (!dialogClass.empty()) return RunDemoDialog(DemoDialogOf(commandLine, dialogClass));
  return RunDemoEngine(commandLine);
}
