#include "selvid/FaultGuard.h"

#include <intrin.h>

#include <atomic>
#include <cstdint>

#include "stub/util/WinHandle.h"

#ifndef _WIN64
// selvid/ContainedCall_i686.S: calls body(argument) and returns 1, having kept its stack pointer
// in *keptStack. Resumed at SelvidContainedLanding with that stack pointer, the call returns 0
// to its caller with the caller's registers as they were.
extern "C" int SelvidCallContained(void (*body)(void*), void* argument, std::uint32_t* keptStack);
extern "C" void SelvidContainedLanding();
#endif

namespace selvid {
namespace {

// What the vectored handler needs while a body runs. It lives in static storage: on 64-bit
// Windows execution comes back into CallBody with the registers of its context capture, so
// nothing that changes after the capture may live in that frame's registers.
struct Containment {
#ifdef _WIN64
  CONTEXT resume;  // just behind the context capture
#else
  std::uint32_t keptStack;  // SelvidCallContained's, for its landing
#endif
  DWORD threadId;
  ULONG_PTR vendorStart;
  ULONG_PTR vendorEnd;
  volatile LONG faulted;
  void* exceptionList;  // the thread's frame-handler chain at the start (32-bit Windows)
};

Containment g_containment;
std::atomic<Containment*> g_active{nullptr};
SRWLOCK g_bodyLock = SRWLOCK_INIT;

class BodyLock {
 public:
  BodyLock() { ::AcquireSRWLockExclusive(&g_bodyLock); }
  ~BodyLock() { ::ReleaseSRWLockExclusive(&g_bodyLock); }
  BodyLock(const BodyLock&) = delete;
  BodyLock& operator=(const BodyLock&) = delete;
};

struct VectoredHandlerTraits {
  using Handle = PVOID;
  static Handle Invalid() noexcept { return nullptr; }
  static bool IsValid(Handle h) noexcept { return h != nullptr; }
  static void Close(Handle h) noexcept { ::RemoveVectoredExceptionHandler(h); }
};
using VectoredHandler = win::UniqueHandle<VectoredHandlerTraits>;

// The image's extent in memory, from its own headers.
bool ModuleExtent(HMODULE module, ULONG_PTR& start, ULONG_PTR& end) {
  if (module == nullptr) return false;
  const auto base = reinterpret_cast<const unsigned char*>(module);
  const auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
  const auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return false;
  start = reinterpret_cast<ULONG_PTR>(base);
  end = start + nt->OptionalHeader.SizeOfImage;
  return true;
}

// Faults are the exceptions of error severity (access violation, illegal instruction, division
// by zero ...). Exceptions raised on purpose (a C++ throw, a debug print) come from the system's
// RaiseException, outside the vendor's module, and are left to whoever expects them.
bool IsFault(DWORD code) { return (code & 0xC0000000u) == 0xC0000000u; }

#ifdef _WIN64
// The captured context holds every register the code behind the capture relies on, the
// floating-point and vector state included.
void ResumeAt(CONTEXT& faulting, const Containment& containment) { faulting = containment.resume; }

void* CurrentExceptionList() { return nullptr; }
void RestoreExceptionList(void*) {}

bool CallBody(Containment& containment, void (*body)(void*), void* argument) {
  // Execution comes back here a second time after a fault, with the registers of this moment;
  // the flag, read from memory, tells the two returns apart.
  ::RtlCaptureContext(&containment.resume);
  if (containment.faulted == 0) body(argument);
  return containment.faulted == 0;
}
#else
// 32-bit Windows has no capture of the calling function's own context (RtlCaptureContext there
// captures its caller's caller, without the registers that caller saved), so the body runs
// behind a small assembly frame that keeps the caller's registers on its stack: the fault's
// context goes to that frame's landing with the frame's stack pointer. The floating-point stack
// is left as the fault found it, emptied: values the vendor's code had pushed must not fill the
// stack of the code that continues.
void ResumeAt(CONTEXT& faulting, const Containment& containment) {
  constexpr DWORD kDirectionFlag = 0x400;
  faulting.Eip = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(&SelvidContainedLanding));
  faulting.Esp = containment.keptStack;
  faulting.EFlags &= ~kDirectionFlag;  // every function expects it clear
  faulting.ContextFlags |= CONTEXT_CONTROL;
  if ((faulting.ContextFlags & CONTEXT_FLOATING_POINT) == CONTEXT_FLOATING_POINT) {
    faulting.FloatSave.StatusWord = 0;
    faulting.FloatSave.TagWord = 0xFFFF;  // every register empty
  }
  if ((faulting.ContextFlags & CONTEXT_EXTENDED_REGISTERS) == CONTEXT_EXTENDED_REGISTERS) {
    // The FXSAVE image: status word at byte 2, abridged tag byte (0: all empty) at byte 4.
    faulting.ExtendedRegisters[2] = 0;
    faulting.ExtendedRegisters[3] = 0;
    faulting.ExtendedRegisters[4] = 0;
  }
}

// The chain of frame handlers at the start of the thread information block; 64-bit Windows
// finds handlers from tables instead.
void* CurrentExceptionList() { return reinterpret_cast<void*>(__readfsdword(0)); }
void RestoreExceptionList(void* list) { __writefsdword(0, reinterpret_cast<DWORD>(list)); }

bool CallBody(Containment& containment, void (*body)(void*), void* argument) {
  return SelvidCallContained(body, argument, &containment.keptStack) != 0;
}
#endif

// First in line for every exception of the process while a body runs; acts only for a fault of
// the vendor's code on the thread that runs the body.
LONG WINAPI ContainFault(EXCEPTION_POINTERS* info) {
  Containment* containment = g_active.load();
  if (containment == nullptr || containment->threadId != ::GetCurrentThreadId()) return EXCEPTION_CONTINUE_SEARCH;
  const EXCEPTION_RECORD& record = *info->ExceptionRecord;
  const auto address = reinterpret_cast<ULONG_PTR>(record.ExceptionAddress);
  if (!IsFault(record.ExceptionCode) || (record.ExceptionFlags & EXCEPTION_NONCONTINUABLE) != 0 ||
      address < containment->vendorStart || address >= containment->vendorEnd)
    return EXCEPTION_CONTINUE_SEARCH;
  containment->faulted = 1;
  ResumeAt(*info->ContextRecord, *containment);
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

bool RunContainingFaults(HMODULE vendor, void (*body)(void*), void* argument) {
  BodyLock lock;
  Containment& containment = g_containment;
  containment.faulted = 0;
  containment.threadId = ::GetCurrentThreadId();
  containment.exceptionList = CurrentExceptionList();
  if (!ModuleExtent(vendor, containment.vendorStart, containment.vendorEnd)) {
    containment.vendorStart = 0;
    containment.vendorEnd = 0;
  }
  const VectoredHandler handler(::AddVectoredExceptionHandler(1, ContainFault));
  g_active.store(&containment);
  const bool completed = CallBody(containment, body, argument);
  g_active.store(nullptr);
  // Frame handlers that the abandoned frames registered (32-bit Windows) died with them.
  if (!completed) RestoreExceptionList(containment.exceptionList);
  return completed;
}

}  // namespace selvid
