#include "tests/win/selvid_fc/HostGuard.h"

#include <intrin.h>

namespace fctest {
namespace {

// Static storage: execution comes back into CallGuardedByHost with the registers of its capture.
struct HostGuard {
  CONTEXT resume;
  volatile LONG caught;
  volatile DWORD code;
};
HostGuard g_guard;

}  // namespace
}  // namespace fctest

// The host's frame handler: takes every exception that is being dispatched (not one that is
// being unwound) and continues at the host's point behind the call.
extern "C" EXCEPTION_DISPOSITION SelvidTestHostHandler(EXCEPTION_RECORD* record, void*, CONTEXT* context, void*) {
  if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) return ExceptionContinueSearch;
  fctest::g_guard.caught = 1;
  fctest::g_guard.code = record->ExceptionCode;
  *context = fctest::g_guard.resume;
  return ExceptionContinueExecution;
}

#ifdef _WIN64
// 64-bit Windows finds frame handlers from the unwind tables: a small function whose table entry
// names the host's handler, calling call(argument) inside its frame.
extern "C" void SelvidTestCallInHostFrame(void (*call)(void*), void* argument);
asm(R"(
    .text
    .p2align 4
    .globl SelvidTestCallInHostFrame
    .def SelvidTestCallInHostFrame; .scl 2; .type 32; .endef
    .seh_proc SelvidTestCallInHostFrame
SelvidTestCallInHostFrame:
    pushq %rbp
    .seh_pushreg %rbp
    subq $32, %rsp
    .seh_stackalloc 32
    .seh_endprologue
    .seh_handler SelvidTestHostHandler, @except
    movq %rcx, %rax
    movq %rdx, %rcx
    call *%rax
    nop
    addq $32, %rsp
    popq %rbp
    ret
    .seh_endproc
)");
#endif

namespace fctest {

#ifdef _WIN64
bool CallGuardedByHost(void (*call)(void*), void* argument, DWORD* caughtCode) {
  g_guard.caught = 0;
  g_guard.code = 0;
  ::RtlCaptureContext(&g_guard.resume);
  if (g_guard.caught == 0) SelvidTestCallInHostFrame(call, argument);
  if (caughtCode != nullptr) *caughtCode = g_guard.code;
  return g_guard.caught == 0;
}
#else
namespace {
// A record of the thread's frame-handler chain; it must lie on the thread's stack.
struct HandlerRegistration {
  HandlerRegistration* next;
  void* handler;
};
}  // namespace

bool CallGuardedByHost(void (*call)(void*), void* argument, DWORD* caughtCode) {
  g_guard.caught = 0;
  g_guard.code = 0;
  HandlerRegistration registration;
  registration.next = reinterpret_cast<HandlerRegistration*>(__readfsdword(0));
  registration.handler = reinterpret_cast<void*>(&SelvidTestHostHandler);
  __writefsdword(0, reinterpret_cast<DWORD>(&registration));
  ::RtlCaptureContext(&g_guard.resume);
  if (g_guard.caught == 0) call(argument);
  __writefsdword(0, reinterpret_cast<DWORD>(registration.next));
  if (caughtCode != nullptr) *caughtCode = g_guard.code;
  return g_guard.caught == 0;
}
#endif

}  // namespace fctest
