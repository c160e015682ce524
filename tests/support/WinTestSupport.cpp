/*
 * Gives tests screenshots, child processes, message pumping and folder links. A screenshot goes
 * from a screen copy through RGB pixels to a PNG on disk, and failures on the way come back as
 * empty results. Waiting is built on PumpMessagesFor, so windows of the calling thread keep
 * working meanwhile. Folder links are made and removed by Unix programs started through Wine, and
 * their effect is polled for, as there is no process to wait on.
 */
#include "tests/support/WinTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "stub/util/WinHandle.h"
#include "tests/support/PngWriter.h"

namespace testsupport {
namespace {

bool WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The file is closed even after a short write, and a failing close counts as failure because
  // buffered bytes may be lost there.
  return std::fclose(file) == 0 && written;
}

std::vector<std::uint8_t> CaptureScreenRect(const RECT& rect) {
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return {};
  win::WindowDc screen(nullptr, ::GetDC(nullptr));
  win::MemoryDc memory(::CreateCompatibleDC(screen.get()));
  win::GdiObject bitmap(::CreateCompatibleBitmap(screen.get(), width, height));
  if (!screen.get() || !memory || !bitmap) return {};
  // The old bitmap must be selected back before GetDIBits, which requires that the bitmap it reads
  // is not selected into a device context.
  HGDIOBJ previous = ::SelectObject(memory.get(), bitmap.get());
  ::BitBlt(memory.get(), 0, 0, width, height, screen.get(), rect.left, rect.top, SRCCOPY);
  ::SelectObject(memory.get(), previous);

  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  // Four bytes per pixel keep each row aligned to 32 bits, so the buffer has no row padding to
  // skip.
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * height * 4);
  if (!::GetDIBits(memory.get(), static_cast<HBITMAP>(bitmap.get()), 0, height, bgra.data(), &info,
                   DIB_RGB_COLORS))
    return {};
  std::vector<std::uint8_t> rgb;
  rgb.reserve(static_cast<std::size_t>(width) * height * 3);
  // GDI delivers blue, green, red and an unused byte; the order is reversed and the fourth byte
  // dropped.
  for (std::size_t i = 0; i < bgra.size(); i += 4) rgb.insert(rgb.end(), {bgra[i + 2], bgra[i + 1], bgra[i]});
  return rgb;
}

}  // namespace

Capture CaptureScreen(HWND window) {
  RECT rect = {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  if (window) {
    // Let the window paint before the capture.
    ::UpdateWindow(window);
    PumpMessagesFor(200);
    if (!::GetWindowRect(window, &rect)) return {};
  }
  Capture capture;
  capture.rgb = CaptureScreenRect(rect);
  if (capture.rgb.empty()) return {};
  capture.width = rect.right - rect.left;
  capture.height = rect.bottom - rect.top;
  return capture;
}

std::string SaveScreenshot(HWND window, const std::string& name) {
  const Capture capture = CaptureScreen(window);
  if (capture.rgb.empty()) return {};
  const char* folder = std::getenv("SCREENSHOT_DIR");
  // An unset or empty SCREENSHOT_DIR means the current folder. The folder must exist, since
  // opening the file does not create it.
  std::string path = std::string(folder && *folder ? folder : ".") + "\\" + name + ".png";
  if (!WriteWholeFile(path, EncodePng(capture.width, capture.height, capture.rgb))) return {};
  return path;
}

ProcessOutcome RunProcess(const std::string& commandLine, DWORD timeoutMs, const std::string& currentDirectory) {
  ProcessOutcome outcome;
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  // CreateProcess takes a writable command line, hence the terminated copy.
  std::vector<char> mutableCommandLine(commandLine.begin(), commandLine.end());
  mutableCommandLine.push_back('\0');
  if (!::CreateProcessA(nullptr, mutableCommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        currentDirectory.empty() ? nullptr : currentDirectory.c_str(), &startup, &info))
    return outcome;
  win::KernelHandle process(info.hProcess);
  win::KernelHandle thread(info.hThread);
  outcome.started = true;
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  for (;;) {
    const ULONGLONG now = ::GetTickCount64();
    // Unsigned subtraction past the deadline would wrap to a huge wait, so a late pass uses 0.
    const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    const HANDLE waitFor = process.get();
    const DWORD wait = ::MsgWaitForMultipleObjects(1, &waitFor, FALSE, left, QS_ALLINPUT);
    if (wait == WAIT_OBJECT_0) break;
    // WAIT_OBJECT_0 + 1 means messages are waiting. Anything else is a timeout or a failed wait:
    // the child is terminated and the outcome stays started but not finished.
    if (wait != WAIT_OBJECT_0 + 1) {
      ::TerminateProcess(process.get(), 255);
      ::WaitForSingleObject(process.get(), 5000);
      return outcome;
    }
    PumpMessagesFor(0);
  }
  outcome.finished = ::GetExitCodeProcess(process.get(), &outcome.exitCode) != FALSE;
  return outcome;
}

DWORD Patience(DWORD milliseconds) {
  char text[16] = {};
  const DWORD length = ::GetEnvironmentVariableA("SETUP_TEST_SLOWDOWN", text, sizeof(text));
  // A length at or above the buffer size means the value did not fit, and it is ignored like a
  // missing one.
  if (length == 0 || length >= sizeof(text)) return milliseconds;
  const unsigned long factor = std::strtoul(text, nullptr, 10);
  if (factor <= 1) return milliseconds;
  const unsigned long long scaled = static_cast<unsigned long long>(milliseconds) * factor;
  // The product is formed in 64 bits and kept below INFINITE, which would wait forever: 60000
  // times 100000 gives 4294967294, not a wrapped value.
  return scaled >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(scaled);
}

std::string ThisProgramFolder() {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A truncated path reports the full buffer size, so an equal length means doubling the buffer
    // and asking again.
    if (length < buffer.size()) {
      std::string path(buffer.data(), length);
      return path.substr(0, path.find_last_of("\\/") + 1);
    }
    buffer.resize(buffer.size() * 2);
  }
}

// With 0 the queue is drained once and the call returns; otherwise it waits in slices of at most
// 10 ms, waking early for new messages.
void PumpMessagesFor(DWORD milliseconds) {
  const ULONGLONG deadline = ::GetTickCount64() + milliseconds;
  do {
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageA(&message);
    }
    if (milliseconds) ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  } while (::GetTickCount64() < deadline);
}

}  // namespace testsupport

namespace testsupport {
namespace {

// Wine's own path conversion (kernel32 exports it under Wine only).
std::string UnixPathOf(const std::string& windowsPath) {
  using Convert = char*(CDECL*)(LPCWSTR);
  // Outside Wine the export is missing, the result is empty and making or removing a link reports
  // false.
  const auto convert = reinterpret_cast<Convert>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (!convert) return std::string();
  std::wstring wide(windowsPath.size() + 1, L'\0');
  const int length = ::MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, &wide[0], static_cast<int>(wide.size()));
  if (length <= 0) return std::string();
  char* unixPath = convert(wide.c_str());
  if (!unixPath) return std::string();
  std::string result(unixPath);
  ::HeapFree(::GetProcessHeap(), 0, unixPath);
  return result;
}

// Wine starts a Unix program named by its path on drive Z: like any other, but its handle
// cannot be waited for: the caller polls for the program's effect.
bool StartUnix(const std::string& commandLine) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return false;
  win::KernelHandle process(info.hProcess);
  win::KernelHandle thread(info.hThread);
  return true;
}

bool IsLink(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  // The error value has all bits set, so a missing path would look like a link without the first
  // test.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Up to 500 polls of 20 ms, about ten seconds.
bool WaitUntil(bool wanted, const std::string& path) {
  for (int waited = 0; waited < 10000; waited += 20) {
    if (IsLink(path) == wanted) return true;
    PumpMessagesFor(20);
  }
  return false;
}

}  // namespace

bool MakeFolderLink(const std::string& linkPath, const std::string& target) {
  const std::string unixLink = UnixPathOf(linkPath);
  const std::string unixTarget = UnixPathOf(target);
  if (unixLink.empty() || unixTarget.empty()) return false;
  return StartUnix("Z:\\bin\\ln -s \"" + unixTarget + "\" \"" + unixLink + "\"") && WaitUntil(true, linkPath);
}

bool RemoveFolderLink(const std::string& linkPath) {
  const std::string unixLink = UnixPathOf(linkPath);
  return !unixLink.empty() && StartUnix("Z:\\bin\\rm -f \"" + unixLink + "\"") && WaitUntil(false, linkPath);
}

}  // namespace testsupport
