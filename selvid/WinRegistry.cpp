#include "selvid/WinRegistry.h"

#include <cstring>

#include "stub/util/WinHandle.h"

namespace selvid {
namespace {

constexpr DWORD kValueNameChars = 256;
constexpr DWORD kValueDataBytes = 256;

LONG OpenKeyWithRegistry(HKEY root, const char* key, REGSAM access, HKEY* opened) {
  return ::RegOpenKeyExA(root, key, 0, access, opened);
}

LONG CreateKeyWithRegistry(HKEY root, const char* key, REGSAM access, HKEY* created) {
  return ::RegCreateKeyExA(root, key, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, created, nullptr);
}

}  // namespace

RegistryAccess SystemKeyAccess() { return RegistryAccess{OpenKeyWithRegistry, CreateKeyWithRegistry}; }

RegistryAccess& KeyAccess() {
  static RegistryAccess access = SystemKeyAccess();
  return access;
}

LONG OpenKey(HKEY root, const char* key, REGSAM access, HKEY* opened) {
  const KeyOpener open = KeyAccess().open ? KeyAccess().open : OpenKeyWithRegistry;
  return open(root, key, access, opened);
}

LONG CreateKey(HKEY root, const char* key, REGSAM access, HKEY* created) {
  const KeyCreator create = KeyAccess().create ? KeyAccess().create : CreateKeyWithRegistry;
  return create(root, key, access, created);
}

int ReadMachineValue(const char* key, REGSAM view, const char* valueName, void* out, unsigned size) {
  if (key == nullptr || valueName == nullptr || out == nullptr) return 1;
  win::RegKey opened;
  if (OpenKey(HKEY_LOCAL_MACHINE, key, KEY_ALL_ACCESS | view, opened.receive()) != ERROR_SUCCESS) return 1;
  for (DWORD index = 0;; ++index) {
    char name[kValueNameChars] = {};
    // One byte more than is read: data without a terminating zero still ends inside.
    unsigned char data[kValueDataBytes + 1] = {};
    DWORD nameLength = kValueNameChars;
    DWORD dataLength = kValueDataBytes;
    const LONG status = ::RegEnumValueA(opened.get(), index, name, &nameLength, nullptr, nullptr, data, &dataLength);
    if (status == ERROR_MORE_DATA) continue;  // too long to read: skipped
    // The end of the values, or a key that cannot be read at all: every further index would
    // answer the same.
    if (status != ERROR_SUCCESS) return 1;
    if (std::strcmp(name, valueName) != 0) continue;
    if (size == 0) return 0;
    // The copy keeps room for its terminating zero, whatever the value holds.
    const size_t length = size - 1 < dataLength ? size - 1 : dataLength;
    char* text = static_cast<char*>(out);
    std::strncpy(text, reinterpret_cast<const char*>(data), length);
    text[length] = '\0';
    return 0;
  }
}

}  // namespace selvid
