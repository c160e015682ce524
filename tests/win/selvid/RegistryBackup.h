#pragma once
// Saves registry values and keys that a test changes and puts them back when it ends, failed
// or not.
#include <windows.h>

#include <string>
#include <vector>

namespace selviddtest {

class RegistryValuesBackup {
 public:
  // Remembers the named values of HKLM\key (64-bit view); the key must exist.
  RegistryValuesBackup(const std::string& key, const std::vector<std::string>& names);
  ~RegistryValuesBackup();
  RegistryValuesBackup(const RegistryValuesBackup&) = delete;
  RegistryValuesBackup& operator=(const RegistryValuesBackup&) = delete;

  bool SetString(const std::string& name, const std::string& value) const;
  bool SetDword(const std::string& name, DWORD value) const;
  bool SetBinary(const std::string& name, const std::vector<unsigned char>& data) const;
  bool Delete(const std::string& name) const;

 private:
  struct Saved {
    std::string name;
    bool existed = false;
    DWORD type = 0;
    std::vector<unsigned char> data;
  };
  bool Write(const std::string& name, DWORD type, const void* data, DWORD size) const;
  std::string key_;
  std::vector<Saved> saved_;
};

// A key under HKLM that the test creates when it is absent and deletes again (with what the
// test put into it) at the end; an existing key is left alone.
class TemporaryMachineKey {
 public:
  TemporaryMachineKey(const std::string& key, REGSAM view = KEY_WOW64_64KEY);
  ~TemporaryMachineKey();
  TemporaryMachineKey(const TemporaryMachineKey&) = delete;
  TemporaryMachineKey& operator=(const TemporaryMachineKey&) = delete;
  bool Created() const { return created_; }

 private:
  std::string key_;
  REGSAM view_;
  bool created_ = false;
};

// Deletes HKLM\key (with its subkeys) in the given view when it exists.
void DeleteMachineKeyTree(const std::string& key, REGSAM view = KEY_WOW64_64KEY);
bool MachineKeyExists(const std::string& key, REGSAM view = KEY_WOW64_64KEY);

}  // namespace selviddtest
