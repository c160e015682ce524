#include "stub/util/TopLevelFailure.h"

#include <cctype>
#include <cstdlib>
#include <typeinfo>
#include <utility>

namespace {

TopLevelFailure g_failure;

}  // namespace

// The compiler's type names for classes: "<length><name>", "St" for std::, and "N...E" around a
// nested name ("St9bad_alloc", "N6kmsgbox5ErrorE"). Enough for the exception types of a
// program; the full demangler of the runtime would add tens of kilobytes to the stub.
std::string ReadableTypeName(const std::string& mangled) {
  std::string name;
  std::size_t at = 0;
  const bool nested = !mangled.empty() && mangled[0] == 'N';
  if (nested) ++at;
  while (at < mangled.size()) {
    if (nested && mangled[at] == 'E' && at + 1 == mangled.size()) return name;
    if (mangled.compare(at, 2, "St") == 0) {
      name += "std::";
      at += 2;
      continue;
    }
    std::size_t length = 0;
    const std::size_t digits = at;
    while (at < mangled.size() && std::isdigit(static_cast<unsigned char>(mangled[at])) && length < 10000)
      length = length * 10 + static_cast<std::size_t>(mangled[at++] - '0');
    if (at == digits || length == 0 || length > mangled.size() - at) return mangled;
    if (!name.empty() && name.back() != ':') name += "::";
    name += mangled.substr(at, length);
    at += length;
    if (!nested) return at == mangled.size() ? name : mangled;
  }
  return nested ? mangled : name;
}

void RecordTopLevelFailure(const std::exception& failure) noexcept {
  if (g_failure.raised) return;
  // Raised first: after an allocation failure the texts below may not fit any more.
  g_failure.raised = true;
  try {
    g_failure.className = ReadableTypeName(typeid(failure).name());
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
