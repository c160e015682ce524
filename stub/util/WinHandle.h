/*
 * Each owner keeps one raw handle and closes it when it is destroyed or given another one.
 * UniqueHandle holds the ownership logic, while a traits struct supplies the empty value, the
 * validity test and the closing call for its kind of handle. Construction and reset take a handle
 * over, get only lends it, and release hands the duty to close back to the caller. WindowDc stands
 * apart because ReleaseDC needs the window as well as the DC.
 */
#pragma once
// Move-only owners for Win32 handles, one traits struct per kind of handle.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <utility>

namespace win {

// Traits::IsValid must reject Traits::Invalid(), since an emptied owner still runs reset in its
// destructor and must close nothing there.
template <typename Traits>
class UniqueHandle {
 public:
  using Handle = typename Traits::Handle;

  UniqueHandle() noexcept = default;
  explicit UniqueHandle(Handle handle) noexcept : handle_(handle) {}
  ~UniqueHandle() { reset(); }

  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  // Releasing the source leaves it empty, so just one of the two destructors closes the handle.
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  Handle get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return Traits::IsValid(handle_); }

  Handle release() noexcept { return std::exchange(handle_, Traits::Invalid()); }
  void reset(Handle handle = Traits::Invalid()) noexcept {
    // The new value is stored before the old handle is closed, so code that runs during Close,
    // such as a window procedure under DestroyWindow, already finds the new value here.
    Handle old = std::exchange(handle_, handle);
    if (Traits::IsValid(old)) Traits::Close(old);
  }
  // For APIs that fill a handle through an out-parameter.
  Handle* receive() noexcept {
    // Closes the handle held so far, which the API would otherwise overwrite and leak. If the API
    // fails without writing, the owner stays empty.
    reset();
    return &handle_;
  }

 private:
  Handle handle_ = Traits::Invalid();
};

// Kernel objects whose "no handle" value is null (process, thread, event, mapping ...).
struct KernelHandleTraits {
  using Handle = HANDLE;
  static Handle Invalid() noexcept { return nullptr; }
  // INVALID_HANDLE_VALUE counts as empty too, so a failed CreateFile result put in this owner is
  // not passed to CloseHandle.
  static bool IsValid(Handle h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(Handle h) noexcept { ::CloseHandle(h); }
};

// Files open with CreateFile, whose failure value is INVALID_HANDLE_VALUE.
struct FileHandleTraits {
  using Handle = HANDLE;
  static Handle Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Handle h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(Handle h) noexcept { ::CloseHandle(h); }
};

struct FindHandleTraits {
  using Handle = HANDLE;
  static Handle Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Handle h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  // Search handles from FindFirstFile need FindClose; CloseHandle does not accept them.
  static void Close(Handle h) noexcept { ::FindClose(h); }
};

struct RegKeyTraits {
  using Handle = HKEY;
  static Handle Invalid() noexcept { return nullptr; }
  static bool IsValid(Handle h) noexcept { return h != nullptr; }
  static void Close(Handle h) noexcept { ::RegCloseKey(h); }
};

struct ModuleTraits {
  using Handle = HMODULE;
  static Handle Invalid() noexcept { return nullptr; }
  static bool IsValid(Handle h) noexcept { return h != nullptr; }
  static void Close(Handle h) noexcept { ::FreeLibrary(h); }
};

struct GdiObjectTraits {
  using Handle = HGDIOBJ;
  static Handle Invalid() noexcept { return nullptr; }
  static bool IsValid(Handle h) noexcept { return h != nullptr; }
  static void Close(Handle h) noexcept { ::DeleteObject(h); }
};

struct MemoryDcTraits {
  using Handle = HDC;
  static Handle Invalid() noexcept { return nullptr; }
  static bool IsValid(Handle h) noexcept { return h != nullptr; }
  // For DCs made with CreateCompatibleDC or CreateDC; one from GetDC belongs in WindowDc.
  static void Close(Handle h) noexcept { ::DeleteDC(h); }
};

struct GlobalAtomTraits {
  using Handle = ATOM;
  static Handle Invalid() noexcept { return 0; }
  static bool IsValid(Handle h) noexcept { return h != 0; }
  static void Close(Handle h) noexcept { ::GlobalDeleteAtom(h); }
};

struct WindowTraits {
  using Handle = HWND;
  static Handle Invalid() noexcept { return nullptr; }
  static bool IsValid(Handle h) noexcept { return h != nullptr; }
  // DestroyWindow works only on the thread that created the window, so the owner must be reset or
  // destroyed there.
  static void Close(Handle h) noexcept { ::DestroyWindow(h); }
};

// Blocks from the global heap (GlobalAlloc).
struct GlobalMemoryTraits {
  using Handle = HGLOBAL;
  static Handle Invalid() noexcept { return nullptr; }
  static bool IsValid(Handle h) noexcept { return h != nullptr; }
  static void Close(Handle h) noexcept { ::GlobalFree(h); }
};

using KernelHandle = UniqueHandle<KernelHandleTraits>;
using FileHandle = UniqueHandle<FileHandleTraits>;
using FindHandle = UniqueHandle<FindHandleTraits>;
using RegKey = UniqueHandle<RegKeyTraits>;
using Module = UniqueHandle<ModuleTraits>;
using GdiObject = UniqueHandle<GdiObjectTraits>;
using MemoryDc = UniqueHandle<MemoryDcTraits>;
using GlobalAtom = UniqueHandle<GlobalAtomTraits>;
using Window = UniqueHandle<WindowTraits>;
using GlobalMemory = UniqueHandle<GlobalMemoryTraits>;

// A window DC borrowed with GetDC/GetWindowDC, given back with ReleaseDC.
class WindowDc {
 public:
  WindowDc(HWND window, HDC dc) noexcept : window_(window), dc_(dc) {}
  ~WindowDc() {
    // A failed GetDC gives null, and then there is nothing to return.
    if (dc_) ::ReleaseDC(window_, dc_);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  HDC get() const noexcept { return dc_; }

 private:
  // May be null, as GetDC(nullptr) lends the DC of the whole screen.
  HWND window_;
  HDC dc_;
};

}  // namespace win
