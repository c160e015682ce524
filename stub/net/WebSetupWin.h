#pragma once
// The web-download run inside the stub: WebDownload (WebSetup.h) with the main window, the
// message boxes, the package reader and the WinINet client behind it.
#include <string>

#include "stub/app/StubWin.h"

// The setup work step's web-download run (the caller removes the primary folder and quits).
void RunWebSetup(const std::string& agentName);

// What the main window takes from the download side: the abort flag, WinINet's unloading and
// the web-download run. Also sends the HTTP client's diagnostic lines to the debug channel.
MainWindowHooks NetworkHooks();
