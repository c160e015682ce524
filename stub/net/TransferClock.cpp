/*
 * Supplies milliseconds since system start, unaffected by wall-clock changes.
 */
#include "stub/net/TransferClock.h"

#include <windows.h>

std::uint64_t TransferClockMs() { return ::GetTickCount64(); }
