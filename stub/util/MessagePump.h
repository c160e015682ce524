#pragma once
// Waiting without freezing: every wait of the stub's one thread dispatches its window messages,
// so the window, close requests and agent commands stay live during long operations.
#include <windows.h>

#include <cstdint>

// Dispatches every pending message of this thread, then sleeps ms milliseconds.
void YieldX(DWORD ms);
// Waits ms milliseconds while dispatching messages, in slices (0: ms / 10 within 1..25).
void WaitYielding(DWORD slice, DWORD ms);
// Milliseconds from the performance counter.
std::int64_t CounterMilliseconds();
