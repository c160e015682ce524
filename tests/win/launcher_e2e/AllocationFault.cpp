// Linked only into stub_faults.exe, the test build of the stub: every allocation larger than the
// limit in the environment variable STUB_FAULT_ALLOCATION_LIMIT (bytes, decimal) fails with
// std::bad_alloc, as it would on a machine short of memory. Without the variable nothing fails.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

std::size_t AllocationLimit() {
  static const std::size_t limit = [] {
    char text[32] = {};
    const DWORD length = ::GetEnvironmentVariableA("STUB_FAULT_ALLOCATION_LIMIT", text, sizeof(text));
    if (length == 0 || length >= sizeof(text)) return SIZE_MAX;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    return end && *end == '\0' ? static_cast<std::size_t>(value) : SIZE_MAX;
  }();
  return limit;
}

}  // namespace

void* operator new(std::size_t size) {
  if (size > AllocationLimit()) throw std::bad_alloc();
  for (;;) {
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    const std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
