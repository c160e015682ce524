#pragma once
// How long a Zarn query waits for each step of its worker before it answers as if the step had
// failed.

namespace selvid {

struct ZarnStepBounds {
  // Starting a server process may take a while on a loaded machine; one request should not.
  unsigned long long connectMs = 60000;
  unsigned long long callMs = 20000;
};

// The bounds every query uses. The shipped library keeps the defaults; a test build of the
// library shortens them so that a test need not wait for a hung server that long.
ZarnStepBounds& ZarnBounds();

}  // namespace selvid
