#pragma once
// Containment of faults (access violations and the like) raised inside an outside vendor's
// library while the plug-in calls it.
#include <windows.h>

namespace selvid {

// Runs body(argument) on the calling thread. A fault raised on this thread by code of the module
// vendor while body runs ends body where it is: execution continues behind the call and the
// result is false. The containment acts before any handler of the host (a frame handler around
// the plug-in's call, a last-chance filter) and only for such faults; it is removed when the call
// returns. Nothing is unwound after a fault: objects that body's frames own are not destroyed,
// so body keeps what must be released outside it, and no C++ exception is involved. One body
// runs at a time in the process; a second caller waits.
bool RunContainingFaults(HMODULE vendor, void (*body)(void*), void* argument);

}  // namespace selvid
