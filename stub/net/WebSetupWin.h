#pragma once
// The web-download run inside the stub: WebDownload (WebSetup.h) with the main window, the
// message boxes, the package reader and the WinINet client behind it.
#include <windows.h>

#include <string>

#include "stub/package/StubSetup.h"

class TGFileInfo;

// What the web-download run takes from the program around it.
struct WebSetupContext {
  const TGFileInfo* ownPackage = nullptr;  // the running stub's package: texts, download list, token
  SetupWindow* window = nullptr;           // status line, progress bars, visibility
  HWND windowHandle = nullptr;             // the same window, shown by a visible download
  std::string arguments;                   // the stub's own arguments, passed on to the engine
  bool hideSwitch = false;                 // "/hide" was given
};

// The setup work step's web-download run (the caller removes the primary folder and quits).
void RunWebSetup(const WebSetupContext& context, const std::string& agentName);
