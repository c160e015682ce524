#pragma once
// Nothing escapes an export: each one runs its body through Guarded, which turns any
// exception into the export's documented failure result.

namespace selvid {

template <typename Result, typename Body>
Result Guarded(Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

}  // namespace selvid
