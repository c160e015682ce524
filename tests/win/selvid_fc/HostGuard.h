#pragma once
// A host that guards its plug-in calls with a frame handler of its own, as a setup engine built
// with structured exception handling does: any exception that reaches the handler is taken, and
// the host continues behind the call.
#include <windows.h>

namespace fctest {

// Runs call(argument) inside the host's frame handler. True when the call returned; false when
// the handler took an exception instead (its code in *caughtCode when given).
bool CallGuardedByHost(void (*call)(void*), void* argument, DWORD* caughtCode = nullptr);

}  // namespace fctest
