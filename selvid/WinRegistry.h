#pragma once
// Registry value lookup shared by the version checks and the stored identification values.
#include <windows.h>

namespace selvid {

// Opens HKEY_LOCAL_MACHINE\key with full access and the given view flags (0: default view),
// enumerates its values and copies the first one named exactly valueName into out as a text
// copy of at most min(size - 1, data length) bytes (stops at a zero byte, fills the rest with
// zeros) that always ends in a zero inside out. Values whose name or data do not fit 256 bytes
// are skipped; any other enumeration failure ends the search. 0 found, 1 not (or key absent).
int ReadMachineValue(const char* key, REGSAM view, const char* valueName, void* out, unsigned size);

// Key opens and creations go through these functions, which return the Reg*KeyExA result. A
// test program points them elsewhere to play a process without the rights to open keys with
// full access.
using KeyOpener = LONG (*)(HKEY root, const char* key, REGSAM access, HKEY* opened);
using KeyCreator = LONG (*)(HKEY root, const char* key, REGSAM access, HKEY* created);
struct RegistryAccess {
  KeyOpener open;
  KeyCreator create;
};
RegistryAccess& KeyAccess();
// The registry itself.
RegistryAccess SystemKeyAccess();

LONG OpenKey(HKEY root, const char* key, REGSAM access, HKEY* opened);
LONG CreateKey(HKEY root, const char* key, REGSAM access, HKEY* created);

}  // namespace selvid
