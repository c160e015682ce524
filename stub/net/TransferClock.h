#pragma once
// The clock that a transfer's limits are measured with, in milliseconds. It lives in a file of
// its own: the test build of the stub links a clock of its own in its place, so that its tests
// of the limits need not wait out whole minutes.
#include <cstdint>

std::uint64_t TransferClockMs();
