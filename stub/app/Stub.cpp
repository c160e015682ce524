// The stub's entry point: restrict the DLL search, connect the main window to the download's
// abort flag, then run the stub; everything it does lives in the libraries it links.
#include <windows.h>

#include "InetHTTP.h"
#include "SafeDll.h"
#include "StubDispatch.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  RestrictDllSearchToSystem();
  MainWindowHooks hooks;
  hooks.setDownloadAbort = SetDownloadAbort;
  hooks.isDownloadAborted = IsDownloadAborted;
  hooks.unloadWinInet = UnloadWinInet;
  return StubMain(hooks);
}
