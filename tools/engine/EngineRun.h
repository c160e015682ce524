#pragma once
// The demo setup engine. It honours the engine contract of the stub: it reads its switches,
// reports what it was given, runs a small script of plug-in calls, installs the package's
// payload into a target folder, can keep a dialog-class window open for a while, deletes the
// thread-token atom when it succeeds and ends with a chosen exit code.
//
// Switches (besides those the stub passes: /TH_ID=, /OriginExe=, /AutoUpdateProg):
//   /EngineReport=path  where the report goes (default: EngineReport.txt beside /OriginExe)
//   /Target=folder      install the payload files there
//   /InstallBesideInfoFile  install them into the folder of "/OriginalInfoFile=" (an update
//                       package run by the auto-update agent: the installed program's folder)
//   /DialogMs=n         keep a window of class ".SDialog_Class_Name." + token open n ms
//   /DialogClosedFile=p the dialog writes the system time at which it closes into p
//   /DialogUntil=p      the dialog closes as soon as file p exists (at the latest after /DialogMs)
//   /ExitCode=n         the exit code (default 0)
//   /KeepAtom           leave the atom in place (a run that did not complete)
//   /Script=name        the script file beside the engine (default engine.script)
#include <string>

// Runs the engine with its raw command line; returns the exit code.
int RunDemoEngine(const std::string& commandLine);
// The dialog child: shows the dialog-class window for the given time.
struct DemoDialog {
  std::string className;
  unsigned milliseconds = 0;
  std::string closedFile;   // receives the system time (a FILETIME in decimal) at which it ends
  std::string releaseFile;  // its existence ends the dialog early
};
int RunDemoDialog(const DemoDialog& dialog);
// The dialog settings of a command line.
DemoDialog DemoDialogOf(const std::string& commandLine, const std::string& className);
