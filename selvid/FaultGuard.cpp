#include "selvid/FaultGuard.h"

#include <windows.h>

namespace selvid {
namespace {

// The codes the C++ run-time raises for its own exceptions; they belong to its unwinder.
constexpr DWORD kGccThrow = 0x20474343;
constexpr DWORD kGccUnwind = 0x21474343;
constexpr DWORD kGccForcedUnwind = 0x22474343;

struct FaultContainment {
  CONTEXT resume;  // where the guard continues after a fault: just behind its context capture
  DWORD threadId;
  volatile LONG faulted;
  LPTOP_LEVEL_EXCEPTION_FILTER previousFilter;
  void* exceptionList;  // the thread's frame-handler chain at the start (32-bit Windows)
};

FaultContainment g_containment;
FaultContainment* volatile g_active = nullptr;

bool BelongsToCppRuntime(DWORD code) { return code == kGccThrow || code == kGccUnwind || code == kGccForcedUnwind; }

// The last-chance filter: every handler of the thread has declined the exception. Resuming at
// the captured context is how a top-level filter may continue.
LONG WINAPI ContainFault(EXCEPTION_POINTERS* info) {
  FaultContainment* containment = g_active;
  if (containment != nullptr && containment->threadId == ::GetCurrentThreadId() &&
      !BelongsToCppRuntime(info->ExceptionRecord->ExceptionCode)) {
    containment->faulted = 1;
    *info->ContextRecord = containment->resume;
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  if (containment != nullptr && containment->previousFilter != nullptr) return containment->previousFilter(info);
  return EXCEPTION_CONTINUE_SEARCH;
}

// The chain of frame handlers at the start of the thread information block (32-bit only;
// 64-bit Windows finds handlers from tables instead).
#ifdef _WIN64
void* CurrentExceptionList() { return nullptr; }
void RestoreExceptionList(void*) {}
#else
void* CurrentExceptionList() { return reinterpret_cast<void*>(__readfsdword(0)); }
void RestoreExceptionList(void* list) { __writefsdword(0, reinterpret_cast<DWORD>(list)); }
#endif

}  // namespace

bool RunContainingFaults(void (*body)(void*), void* argument) {
  FaultContainment& containment = g_containment;
  containment.faulted = 0;
  containment.threadId = ::GetCurrentThreadId();
  containment.exceptionList = CurrentExceptionList();
  g_active = &containment;
  containment.previousFilter = ::SetUnhandledExceptionFilter(ContainFault);
  // Execution comes back here a second time after a fault, with the registers of this moment;
  // the flag, read from memory, tells the two returns apart.
  ::RtlCaptureContext(&containment.resume);
  if (containment.faulted == 0) body(argument);
  const bool completed = containment.faulted == 0;
  // Frame handlers that the abandoned frames registered (32-bit Windows) died with them.
  if (!completed) RestoreExceptionList(containment.exceptionList);
  ::SetUnhandledExceptionFilter(containment.previousFilter);
  g_active = nullptr;
  return completed;
}

}  // namespace selvid
