// The stub's entry point: restrict the DLL search, then run the stub; everything it does lives
// in the libraries it links.
#include <windows.h>

#include "stub/app/AgentHooks.h"
#include "stub/app/NetworkHooks.h"
#include "stub/app/StubDispatch.h"
#include "stub/util/SafeDll.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  RestrictDllSearchToSystem();
  return StubMain(WithAgentSettings(NetworkHooks()));
}
