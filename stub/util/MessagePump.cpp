#include "stub/util/MessagePump.h"

#include <exception>
#include <string>

#include "stub/util/DebugText.h"
#include "stub/util/KDebug.h"

bool DispatchPendingMessages() {
  MSG message;
  while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
  return true;
}

void WaitDispatching(std::uint32_t milliseconds) {
  const DWORD start = ::GetTickCount();
  if (!DispatchPendingMessages()) return;
  for (DWORD elapsed = ::GetTickCount() - start; elapsed < milliseconds; elapsed = ::GetTickCount() - start) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds - elapsed, QS_ALLINPUT);
    if (!DispatchPendingMessages()) return;
  }
}

void YieldX(DWORD ms) {
  try {
    DispatchPendingMessages();
  } catch (const std::exception& failure) {
    LogException(failure, "YieldX", std::string());
  } catch (...) {
    LogException(std::string("unknown failure"), "YieldX", std::string());
  }
  ::Sleep(ms);
}

std::int64_t CounterMilliseconds() {
  static const std::int64_t frequency = [] {
    LARGE_INTEGER value;
    return ::QueryPerformanceFrequency(&value) && value.QuadPart > 0 ? value.QuadPart : 1000;
  }();
  LARGE_INTEGER counter;
  ::QueryPerformanceCounter(&counter);
  // Split the multiplication so that a counter of many days cannot overflow.
  return counter.QuadPart / frequency * 1000 + counter.QuadPart % frequency * 1000 / frequency;
}

void WaitYielding(DWORD slice, DWORD ms) {
  const DWORD step = debugtext::WaitSlice(slice, ms);
  const std::int64_t end = CounterMilliseconds() + ms;
  while (CounterMilliseconds() < end) YieldX(step);
}
