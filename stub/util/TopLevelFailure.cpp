#include "stub/util/TopLevelFailure.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>
#include <utility>

namespace {

TopLevelFailure g_failure;

std::string DemangledName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

}  // namespace

void RecordTopLevelFailure(const std::exception& failure) noexcept {
  if (g_failure.raised) return;
  // Raised first: after an allocation failure the texts below may not fit any more.
  g_failure.raised = true;
  try {
    g_failure.className = DemangledName(typeid(failure));
    g_failure.message = failure.what();
  } catch (...) {
  }
}

void RecordCurrentFailure() noexcept {
  try {
    throw;
  } catch (const std::exception& failure) {
    RecordTopLevelFailure(failure);
  } catch (...) {
    if (g_failure.raised) return;
    g_failure.raised = true;
    try {
      g_failure.className = "unknown exception";
    } catch (...) {
    }
  }
}

const TopLevelFailure& PendingTopLevelFailure() { return g_failure; }

TopLevelFailure TakeTopLevelFailure() { return std::exchange(g_failure, TopLevelFailure()); }
