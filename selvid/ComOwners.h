/*
 * Ties COM interface references, BSTRs and VARIANTs to the scope that holds them. The destructors
 * call Release, SysFreeString and VariantClear, so a caller can return early without cleanup code.
 * Copying is disabled in all three, because two owners would release the same resource twice; a
 * ComRef can be moved, which leaves its source empty.
 */
#pragma once
// Owners of COM references, BSTR texts and VARIANT values: released when the owner goes.
#include <windows.h>
#include <oleauto.h>

#include <utility>

namespace selvid {

template <typename Interface>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() { reset(); }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ComRef(ComRef&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) {
      reset();
      pointer_ = std::exchange(other.pointer_, nullptr);
    }
    return *this;
  }

  Interface* get() const { return pointer_; }
  Interface* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  // For calls that hand out a reference through an out-parameter.
  Interface** receive() {
    // The callee overwrites the pointer, so a reference still held here would leak.
    reset();
    return &pointer_;
  }
  void reset() {
    // The member is nulled before Release runs, so a nested reset finds nothing to release again.
    if (pointer_ != nullptr) std::exchange(pointer_, nullptr)->Release();
  }

 private:
  Interface* pointer_ = nullptr;
};

class Bstr {
 public:
  // SysAllocString gives null for a null text or when memory runs out; get() then returns null.
  explicit Bstr(const wchar_t* text) : value_(::SysAllocString(text)) {}
  ~Bstr() { ::SysFreeString(value_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return value_; }

 private:
  BSTR value_;
};

class Variant {
 public:
  Variant() { ::VariantInit(&value_); }
  ~Variant() { ::VariantClear(&value_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  // Clears nothing, unlike ComRef::receive: a callee that simply overwrites a filled VARIANT would
  // leak its content.
  VARIANT* get() { return &value_; }
  const VARIANT& value() const { return value_; }

 private:
  VARIANT value_;
};

}  // namespace selvid
