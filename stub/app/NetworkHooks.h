#pragma once
// What the main window takes from the download side: the abort flag, WinINet's unloading and
// the web-download run.
#include "stub/app/StubWin.h"

// Also sends the HTTP client's diagnostic lines to the debug channel.
MainWindowHooks NetworkHooks();
