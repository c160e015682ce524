#pragma once
// A failure that no step handled. An exception must never unwind through the system's frames
// (the i686 build's unwinder cannot pass user32), so every window procedure, timer step and
// system callback catches everything at its entry and records it here; the entry point reports
// the record once, after the message loop: a message box with the class and the message, then
// exit code 1.
#include <exception>
#include <string>

struct TopLevelFailure {
  bool raised = false;
  std::string className;  // the exception's type, demangled ("EZLibError", "std::bad_alloc")
  std::string message;
};

// A class name as the source writes it ("std::bad_alloc") from the compiler's type name of a
// class ("St9bad_alloc"); a name of another form comes back unchanged.
std::string ReadableTypeName(const std::string& mangled);

// Records the exception being handled; call it inside a catch block. The first record stands.
void RecordCurrentFailure() noexcept;
void RecordTopLevelFailure(const std::exception& failure) noexcept;
const TopLevelFailure& PendingTopLevelFailure();
// The record, which is cleared: the entry point takes it to report it.
TopLevelFailure TakeTopLevelFailure();

// Runs step at a boundary the system calls; an exception it raises is recorded, not passed
// on. Returns false when step failed.
template <typename Step>
bool RunGuarded(Step&& step) noexcept {
  try {
    step();
    return true;
  } catch (...) {
    RecordCurrentFailure();
    return false;
  }
}
