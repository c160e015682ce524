// Linked only into stub_faults.exe, the test build of the stub, in place of the transfer clock
// of stub/net/TransferClock.cpp: it runs STUB_FAULT_CLOCK_SPEED times (decimal) faster than the
// tick count, so that a test sees a transfer's minute pass in a few seconds. Without the variable
// it is the tick count.
#include <windows.h>

#include <cstdint>
#include <cstdlib>

#include "stub/net/TransferClock.h"

namespace {

std::uint64_t ClockSpeed() {
  static const std::uint64_t speed = [] {
    char text[32] = {};
    const DWORD length = ::GetEnvironmentVariableA("STUB_FAULT_CLOCK_SPEED", text, sizeof(text));
    if (length == 0 || length >= sizeof(text)) return std::uint64_t{1};
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    return end && *end == '\0' && value > 0 ? static_cast<std::uint64_t>(value) : std::uint64_t{1};
  }();
  return speed;
}

}  // namespace

std::uint64_t TransferClockMs() {
  static const std::uint64_t start = ::GetTickCount64();
  return start + (::GetTickCount64() - start) * ClockSpeed();
}
