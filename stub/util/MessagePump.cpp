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

namespace {

// A failure raised while a message is handled is logged and the wait goes on.
bool DispatchLogged(const char* method) {
  try {
    return DispatchPendingMessages();
  } catch (const std::exception& failure) {
    LogException(failure, method, std::string());
  } catch (...) {
    LogException(std::string("unknown failure"), method, std::string());
  }
  return true;
}

}  // namespace

void WaitForObjectDispatching(HANDLE object) {
  // A quit request stays pending for the loop that owns it and would wake every wait for input
  // at once: then only the object is waited on, in short slices.
  constexpr DWORD kQuitPendingSliceMs = 25;
  for (;;) {
    const bool quitPending = !DispatchLogged("WaitForObjectDispatching");
    const DWORD woken = quitPending ? ::WaitForSingleObject(object, kQuitPendingSliceMs)
                                    : ::MsgWaitForMultipleObjects(1, &object, FALSE, INFINITE, QS_ALLINPUT);
    if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED) return;
  }
}

void YieldX(DWORD ms) {
  DispatchLogged("YieldX");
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
