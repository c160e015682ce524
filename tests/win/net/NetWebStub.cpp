// The stub with the download side attached to its main window, as the web-download tests run
// it: the same entry point as stub.exe, with NetworkHooks().
#include <windows.h>

#include "SafeDll.h"
#include "StubDispatch.h"
#include "WebSetupWin.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  RestrictDllSearchToSystem();
  return StubMain(NetworkHooks());
}
