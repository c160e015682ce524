#pragma once
// The entry point's work: start and end lines, the executable's own package, and the choice of
// one of four roles (setup launcher, span launcher, plain auto-update program, X_ agent copy).
#include <string>

#include "stub/app/StubWin.h"

class TGFileInfo;

// Runs the stub; returns the process exit code: 1 after the top-level failure report; the
// setup engine's exit code when the package asks for it (PassExitCode), otherwise 0.
// hooks carries what other parts of the stub add to the main window (download, agent).
int StubMain(const MainWindowHooks& hooks);

void DoRunStubWin();
bool ThisIs_Plain_AutoUpdate_Exe();
bool ThisIs_X_AutoUpdate_Exe();
bool X_ExeIsRunning();
void CreateAndRun_X_Exe();
bool HandleParamOK(bool xWasRunning);
// The level-1 restart of a span launcher: a copy in the primary folder started at level 2.
void StartSpanCopy();

// The package of the running executable while the entry point runs; outside it (and after a
// failure ended the run) a reader without a package.
const TGFileInfo& OwnPackage();
bool OwnPackageOpen();
bool ThisIs_AutoUpdateProg();
const std::string& StubClassName();
