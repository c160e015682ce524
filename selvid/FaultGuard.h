#pragma once
// Containment of structured exceptions (access violations and the like) raised while a body of
// code runs, for code that calls into an outside vendor's library.

namespace selvid {

// Runs body(argument) on the calling thread. A structured exception raised on this thread
// while body runs, and not handled by anyone else, ends body where it is: execution continues
// behind the call and the result is false. Objects that body's frames own are then not
// destroyed, so body keeps what must be released outside it. C++ exceptions are not
// structured exceptions here: body must catch its own. Not re-entrant.
bool RunContainingFaults(void (*body)(void*), void* argument);

}  // namespace selvid
