#pragma once
// The Dornik key that keeps the identification results, and the registry views chosen by
// processor type and Windows release.
#include <windows.h>

#include <string>

namespace selvid {

struct KeyLocation {
  bool usable = false;  // false: the processor type is undetermined, every operation fails
  std::string path;
  REGSAM view = 0;
};

// The Dornik key under the maker's current name ("Vantrel\Velmora Suite") or its former
// one ("Vantrel Dravost").
KeyLocation DornikKey();
KeyLocation FormerDornikKey();

// Writes a value under HKLM\key, opened as getSubKeyValue opens it; at most 256 bytes of data.
// 0 written, 1 not.
int setSubKeyValue(const char* key, const char* valueName, DWORD type, const void* data, unsigned size);

// Makes sure the Dornik key exists (the outcome is not checked; the next write reports it).
void EnsureDornikKey();

// Writes a text value (terminating zero included) under the Dornik key; false when it failed.
bool WriteDornikText(const char* valueName, const std::string& text);

// Reads a text value of the Dornik key (at most 256 bytes); false when absent.
bool ReadDornikText(const char* valueName, std::string& text);

}  // namespace selvid
