/*
 * Fills the main window's hook table with the download functions and, when a web setup is run,
 * gathers its context from the package, window and command line as they are at that moment.
 */
#include "stub/app/NetworkHooks.h"

#include <string>

#include "stub/app/StubDispatch.h"
#include "stub/net/InetHTTP.h"
#include "stub/net/WebSetupWin.h"
#include "stub/util/KDebug.h"
#include "stub/util/Switches.h"

namespace {

void RunWebSetupInMainWindow(const std::string& agentName) {
  WebSetupContext context;
  // The context only borrows the package and the window, so both must outlive the RunWebSetup
  // call.
  context.ownPackage = &OwnPackage();
  context.window = &MainWindowForPackage();
  context.windowHandle = MainWindow();
  context.arguments = ArgumentsText();
  context.hideSwitch = HasSwitch("/hide");
  RunWebSetup(context, agentName);
}

}  // namespace

MainWindowHooks NetworkHooks() {
  SetNetDebugSink(Writeln);
  MainWindowHooks hooks;
  hooks.setDownloadAbort = SetDownloadAbort;
  hooks.isDownloadAborted = IsDownloadAborted;
  hooks.unloadWinInet = UnloadWinInet;
  hooks.runWebSetup = RunWebSetupInMainWindow;
  return hooks;
}
