#pragma once
// Waiting without freezing: every wait of the stub's one thread dispatches its window messages,
// so the window, close requests and agent commands stay live during long operations.
#include <windows.h>

#include <cstdint>

// Dispatches every message waiting in this thread's queue, without waiting for more. A WM_QUIT
// found there is posted again and ends the dispatching, so the message loop that owns it still
// ends; the result is false then.
bool DispatchPendingMessages();

// Keeps dispatching this thread's messages for the given time (0: dispatch once, no wait),
// waking as soon as a message arrives.
void WaitDispatching(std::uint32_t milliseconds);

// Returns as soon as the object is signalled, dispatching this thread's messages meanwhile.
void WaitForObjectDispatching(HANDLE object);

// Dispatches every pending message of this thread, then sleeps ms milliseconds.
void YieldX(DWORD ms);
// Waits ms milliseconds while dispatching messages, in slices (0: ms / 10 within 1..25).
void WaitYielding(DWORD slice, DWORD ms);
// Milliseconds from the performance counter.
std::int64_t CounterMilliseconds();
