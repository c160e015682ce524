/*
 * Records registry values and keys under HKLM before a test changes them and restores the earlier
 * state in destructors. RegistryValuesBackup copies the named values up front, and its setters and
 * its destructor go through the same Write and Delete, which open the key anew for each call.
 * TemporaryMachineKey creates an absent key and later deletes what it added. When both serve one
 * key, the key object must be built first, so that the values are put back before the key goes.
 */
#include "tests/win/selvid/RegistryBackup.h"

#include "stub/util/WinHandle.h"

namespace selviddtest {

RegistryValuesBackup::RegistryValuesBackup(const std::string& key, const std::vector<std::string>& names) : key_(key) {
  win::RegKey opened;
  ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, opened.receive());
  for (const std::string& name : names) {
    Saved saved;
    saved.name = name;
    DWORD size = 0;
    // The first query passes no buffer and yields the type and size; the second fetches the bytes.
    // A value that is absent keeps existed false, which makes the destructor delete whatever the
    // test wrote under that name.
    if (opened && ::RegQueryValueExA(opened.get(), name.c_str(), nullptr, &saved.type, nullptr, &size) == ERROR_SUCCESS) {
      saved.data.resize(size);
      saved.existed = ::RegQueryValueExA(opened.get(), name.c_str(), nullptr, &saved.type, saved.data.data(), &size) ==
                      ERROR_SUCCESS;
    }
    saved_.push_back(saved);
  }
}

RegistryValuesBackup::~RegistryValuesBackup() {
  for (const Saved& saved : saved_) {
    if (saved.existed) {
      Write(saved.name, saved.type, saved.data.data(), static_cast<DWORD>(saved.data.size()));
    } else {
      Delete(saved.name);
    }
  }
}

bool RegistryValuesBackup::Write(const std::string& name, DWORD type, const void* data, DWORD size) const {
  win::RegKey opened;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, opened.receive()) !=
      ERROR_SUCCESS)
    return false;
  return ::RegSetValueExA(opened.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

bool RegistryValuesBackup::SetString(const std::string& name, const std::string& value) const {
  // The size counts the closing zero, as REG_SZ data should: "abcdef" is stored as 7 bytes.
  return Write(name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
}

bool RegistryValuesBackup::SetDword(const std::string& name, DWORD value) const {
  return Write(name, REG_DWORD, &value, sizeof(value));
}

bool RegistryValuesBackup::SetBinary(const std::string& name, const std::vector<unsigned char>& data) const {
  return Write(name, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
}

bool RegistryValuesBackup::Delete(const std::string& name) const {
  win::RegKey opened;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, opened.receive()) !=
      ERROR_SUCCESS)
    return false;
  const LONG status = ::RegDeleteValueA(opened.get(), name.c_str());
  // A value that is already gone counts as success, because the wanted state is reached either
  // way.
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

bool MachineKeyExists(const std::string& key, REGSAM view) {
  win::RegKey opened;
  // Any failure to open the key reads as absent, not just a missing key.
  return ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | view, opened.receive()) == ERROR_SUCCESS;
}

void DeleteMachineKeyTree(const std::string& key, REGSAM view) {
  // Splits "SOFTWARE\Vantrel" into the parent "SOFTWARE" and the leaf "Vantrel", since the
  // deletion works from an open parent. The key therefore has to contain a backslash.
  const std::size_t slash = key.rfind('\\');
  const std::string parent = key.substr(0, slash);
  const std::string leaf = key.substr(slash + 1);
  win::RegKey opened;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, parent.c_str(), 0, KEY_ALL_ACCESS | view, opened.receive()) != ERROR_SUCCESS)
    return;
  ::RegDeleteTreeA(opened.get(), leaf.c_str());
  ::RegDeleteKeyExA(opened.get(), leaf.c_str(), view, 0);
}

TemporaryMachineKey::TemporaryMachineKey(const std::string& key, REGSAM view) : key_(key), view_(view) {
  // created_ stays false here, so the destructor leaves a key that was already there untouched.
  if (MachineKeyExists(key, view)) return;
  // Remove from the first missing ancestor on, so no empty parent stays behind.
  for (std::size_t slash = key.find('\\'); slash != std::string::npos; slash = key.find('\\', slash + 1)) {
    // If SOFTWARE exists but SOFTWARE\A does not, a request for SOFTWARE\A\B makes key_
    // SOFTWARE\A. This has to run before the creation below, which also makes the missing
    // ancestors.
    if (!MachineKeyExists(key.substr(0, slash), view)) {
      key_ = key.substr(0, slash);
      break;
    }
  }
  win::RegKey created;
  created_ = ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_ALL_ACCESS | view, nullptr, created.receive(), nullptr) == ERROR_SUCCESS;
}

TemporaryMachineKey::~TemporaryMachineKey() {
  if (created_) DeleteMachineKeyTree(key_, view_);
}

}  // namespace selviddtest
