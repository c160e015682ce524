#include "stub/util/MessagePump.h"

#include <exception>
#include <string>

#include "stub/util/DebugText.h"
#include "stub/util/KDebug.h"

void YieldX(DWORD ms) {
  MSG message;
  while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    try {
      ::TranslateMessage(&message);
      ::DispatchMessageA(&message);
    } catch (const std::exception& failure) {
      LogException(failure, "YieldX", std::string());
    } catch (...) {
      LogException(std::string("unknown failure"), "YieldX", std::string());
    }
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
