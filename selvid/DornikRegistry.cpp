// Stored identification values: the Dornik key, its registry views and value access.
#include "selvid/DornikRegistry.h"

#include <cstring>

#include "selvid/ExportGuard.h"
#include "selvid/SelvidApi.h"
#include "selvid/WinRegistry.h"
#include "stub/util/WinHandle.h"

namespace selvid {
namespace {

constexpr const char* kDornikPath = "SOFTWARE\\Vantrel\\Velmora Suite\\Dornik";
constexpr const char* kDornikWowPath = "SOFTWARE\\Wow6432Node\\Vantrel\\Velmora Suite\\Dornik";
constexpr const char* kFormerDornikPath = "SOFTWARE\\Vantrel Dravost\\Dornik";
constexpr const char* kFormerDornikWowPath = "SOFTWARE\\Wow6432Node\\Vantrel Dravost\\Dornik";
constexpr unsigned kValueDataBytes = 256;
constexpr unsigned kTextReadBytes = 512;

bool IsServerReleaseWithNativeView() { return isWindows2008R2() || isWindows2012() || isWindows2012R2(); }

// The view getSubKeyValue and setSubKeyValue use; false when the processor type is undetermined.
bool SubKeyView(REGSAM& view) {
  // Tested first, so these releases get no view flag even where isOSTypeX64 holds as well.
  if (IsServerReleaseWithNativeView()) {
    // With no flag Windows picks the view by the process: a 32-bit process on 64-bit Windows sees
    // the 32-bit view.
    view = 0;
  } else if (isOSTypeX64()) {
    view = KEY_WOW64_32KEY;
  } else if (isOSTypeX86()) {
    view = 0;
  } else {
    return false;
  }
  return true;
}

// Chooses the view for getSubKeyValue_X64. The listed server releases share the x64 branch here,
// while SubKeyView gives them no flag. On false, view is left untouched.
bool SubKeyViewX64(REGSAM& view) {
  if (IsServerReleaseWithNativeView() || isOSTypeX64()) {
    view = KEY_WOW64_64KEY;
  } else if (isOSTypeX86()) {
    view = 0;
  } else {
    return false;
  }
  return true;
}

// Path and view are chosen together: plain x64 gets the Wow6432Node path with the 32-bit flag, x86
// and the listed server releases the native path without a flag. If no test holds, the default
// location comes back with usable false.
KeyLocation LocationFor(const char* nativePath, const char* wowPath) {
  KeyLocation location;
  if (isOSTypeX86() || IsServerReleaseWithNativeView()) {
    location = KeyLocation{true, nativePath, 0};
  } else if (isOSTypeX64()) {
    location = KeyLocation{true, wowPath, KEY_WOW64_32KEY};
  }
  return location;
}

// Asks for full access, so a key that exists but may not be opened for writing counts as missing.
bool CheckKey(const KeyLocation& location) {
  if (!location.usable) return false;
  win::RegKey opened;
  return OpenKey(HKEY_LOCAL_MACHINE, location.path.c_str(), KEY_ALL_ACCESS | location.view, opened.receive()) ==
         ERROR_SUCCESS;
}

// False when the key exists afterwards, true when it could not be created.
bool CreateKeyAt(const KeyLocation& location) {
  // The result is inverted, so an unusable location has to report true, meaning failure.
  if (!location.usable) return true;
  win::RegKey created;
  return CreateKey(HKEY_LOCAL_MACHINE, location.path.c_str(), KEY_ALL_ACCESS | location.view, created.receive()) !=
         ERROR_SUCCESS;
}

// Returns 1 without touching the registry when no view can be chosen; otherwise the result of
// ReadMachineValue is passed on.
int ReadWithView(bool (*chooseView)(REGSAM&), const char* key, const char* valueName, void* out, unsigned size) {
  REGSAM view = 0;
  if (!chooseView(view)) return 1;
  return ReadMachineValue(key, view, valueName, out, size);
}

}  // namespace

KeyLocation DornikKey() { return LocationFor(kDornikPath, kDornikWowPath); }
KeyLocation FormerDornikKey() { return LocationFor(kFormerDornikPath, kFormerDornikWowPath); }

// Uses SubKeyView, as getSubKeyValue does, so a written value is found again in the same registry
// view.
int setSubKeyValue(const char* key, const char* valueName, DWORD type, const void* data, unsigned size) {
  if (key == nullptr || valueName == nullptr || data == nullptr) return 1;
  REGSAM view = 0;
  if (!SubKeyView(view)) return 1;
  win::RegKey opened;
  if (OpenKey(HKEY_LOCAL_MACHINE, key, KEY_ALL_ACCESS | view, opened.receive()) != ERROR_SUCCESS) return 1;
  unsigned char buffer[kValueDataBytes] = {};
  // Longer data is cut whatever its type: 300 bytes become 256. A REG_SZ would lose its
  // terminating zero that way, which is why WriteDornikText shortens the text beforehand.
  const unsigned length = size < kValueDataBytes ? size : kValueDataBytes;
  std::memcpy(buffer, data, length);
  return ::RegSetValueExA(opened.get(), valueName, 0, type, buffer, length) == ERROR_SUCCESS ? 0 : 1;
}

void EnsureDornikKey() {
  // A failed check can also mean denied access, in which case the creation is attempted all the
  // same.
  if (!checkZKWkey()) createZKWkey();
}

bool WriteDornikText(const char* valueName, const std::string& text) {
  const KeyLocation location = DornikKey();
  if (!location.usable) return false;
  // The value is written from a 256-byte buffer: a longer text is cut and stays terminated.
  const std::string stored = text.size() < kValueDataBytes ? text : text.substr(0, kValueDataBytes - 1);
  // The extra byte is the terminating zero: a 300-character text is cut to 255 and stored as 256
  // bytes.
  return setSubKeyValue(location.path.c_str(), valueName, REG_SZ, stored.c_str(),
                        static_cast<unsigned>(stored.size() + 1)) == 0;
}

bool ReadDornikText(const char* valueName, std::string& text) {
  const KeyLocation location = DornikKey();
  if (!location.usable) return false;
  // The read is offered 511 of the 512 zeroed bytes. The last one stays zero, so text ends
  // properly even if the stored value has no terminator.
  char buffer[kTextReadBytes] = {};
  // getSubKeyValue takes non-const pointers, so writable copies are passed instead of the constant
  // texts.
  std::string path = location.path;
  std::string name = valueName;
  if (getSubKeyValue(&path[0], &name[0], REG_SZ, buffer, sizeof(buffer) - 1) != 0) return false;
  text = buffer;
  return true;
}

}  // namespace selvid

using namespace selvid;

extern "C" {

// The type argument is ignored, so the REG_SZ passed by ReadDornikText has no effect. 0 means
// read; 1 is also the result after an exception.
int getSubKeyValue(char* key, char* valueName, int, void* out, unsigned size) {
  return Guarded(1, [&] { return ReadWithView(SubKeyView, key, valueName, out, size); });
}

int getSubKeyValue_X64(char* key, char* valueName, int, void* out, unsigned size) {
  return Guarded(1, [&] { return ReadWithView(SubKeyViewX64, key, valueName, out, size); });
}

bool checkZKWkey() {
  return Guarded(false, [] { return CheckKey(DornikKey()); });
}
// True means failure, the opposite sense of checkZKWkey, so an exception also yields true.
bool createZKWkey() {
  return Guarded(true, [] { return CreateKeyAt(DornikKey()); });
}
bool checkZKQkey() {
  return Guarded(false, [] { return CheckKey(FormerDornikKey()); });
}
// Reports failure as true, like createZKWkey.
bool createZKQkey() {
  return Guarded(true, [] { return CreateKeyAt(FormerDornikKey()); });
}

}  // extern "C"
