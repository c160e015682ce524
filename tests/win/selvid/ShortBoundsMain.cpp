// The plug-in as a test build: its Zarn queries give up on a hung server after a few seconds
// instead of twenty, so that a test can let several queries meet one hung server.
#include <windows.h>

#include "selvid/ZarnQueries.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) selvid::ZarnBounds().callMs = 4000;
  return TRUE;
}
