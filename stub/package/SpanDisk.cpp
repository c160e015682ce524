/*
 * Finds the next volume file of a package spread over several disks. NextVolume returns at once
 * when the file exists and no prompt is forced; otherwise it calls EjectMedia, ignoring its
 * result, and repeats the prompt until the file exists or the user cancels. Its first call also
 * registers the AutoPlay message, whose number stays in a process-wide variable for
 * QueryCancelAutoPlayMessage.
 */
#include "stub/package/SpanDisk.h"

#include <winioctl.h>

#include <cstdint>

#include "stub/package/VolumeRules.h"
#include "stub/ui/KMsgBox.h"
#include "stub/util/Files.h"
#include "stub/util/KDebug.h"
#include "stub/util/MessagePump.h"
#include "stub/util/UtilsWin.h"
#include "stub/util/WinHandle.h"

namespace {

constexpr const char* kSpanDiskKey = "HKEY_CURRENT_USER\\Software\\Halvec\\Kavro\\SpanDisk";
constexpr DWORD kPromptRecheckMs = 500;
// IOCTL_STORAGE_EJECT_MEDIA: no buffers in or out.
constexpr DWORD kEjectMediaControl = 0x2D4808;

UINT g_autoPlayMessage = 0;

std::string HandleText(HANDLE handle) { return std::to_string(reinterpret_cast<std::intptr_t>(handle)); }

win::FileHandle OpenDevice(const std::string& device, DWORD access) {
  return win::FileHandle(
      ::CreateFileA(device.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
}

}  // namespace

bool EjectMedia(const std::string& path) {
  if (path.empty()) return false;
  // Subtracting 32 makes a lower-case letter upper case: 'd' (100) becomes 'D' (68). A path that
  // starts with something else, such as a UNC path, is turned away by the next check.
  const char letter = static_cast<char>(path[0] >= 'a' && path[0] <= 'z' ? path[0] - 32 : path[0]);
  if (letter < 'A' || letter > 'Z') return false;
  const std::string root = std::string(1, letter) + ":\\";
  if (::GetDriveTypeA(root.c_str()) != DRIVE_CDROM) return false;
  const std::string device = std::string("\\\\.\\") + letter + ":";
  win::FileHandle handle = OpenDevice(device, GENERIC_READ | GENERIC_WRITE);
  Writeln("EjectCD-2: " + device + " " + HandleText(handle ? handle.get() : INVALID_HANDLE_VALUE));
  // A drive that cannot be opened for writing is tried once more for reading only.
  if (!handle) handle = OpenDevice(device, GENERIC_READ);
  Writeln("EjectCD-3: " + device + " " + HandleText(handle ? handle.get() : INVALID_HANDLE_VALUE));
  if (!handle) {
    Writeln("EjectCD: " + device + " cannot be opened: " + LastErrorText());
    return false;
  }
  DWORD returned = 0;
  if (!::DeviceIoControl(handle.get(), kEjectMediaControl, nullptr, 0, nullptr, 0, &returned, nullptr)) {
    Writeln("EjectCD: " + device + " was not ejected: " + LastErrorText());
    return false;
  }
  return true;
}

std::string NextVolume(const DiskPrompt& prompt, const std::string& base, int volume) {
  if (g_autoPlayMessage == 0) g_autoPlayMessage = ::RegisterWindowMessageA("QueryCancelAutoPlay");
  const std::string path = volumes::VolumePath(base, volume);
  // When forced, an existing file counts only after the user has pressed OK.
  if (!prompt.forcePrompt && FileExists(path)) return path;
  Writeln("Disk prompt for " + path);
  EjectMedia(path);
  const std::string text = volumes::DiskPromptText(prompt.text, volume);
  for (;;) {
    const bool ok = OkCancelBox(0, text, prompt.title, prompt.captions, prompt.charset);
    // Waits after either answer and before the file check, which gives a disk just inserted half a
    // second to become readable.
    WaitYielding(0, kPromptRecheckMs);
    if (!ok) {
      Writeln("Disk prompt for " + path + " cancelled");
      return std::string();
    }
    if (FileExists(path)) return path;
  }
}

bool ForcePromptSetting() { return ReadRegString(kSpanDiskKey, "ForcePrompt", "0", false) == "1"; }

UINT QueryCancelAutoPlayMessage() { return g_autoPlayMessage; }
