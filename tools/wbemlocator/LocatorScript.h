#pragma once
// The stand-in WMI locator's script: the namespaces it serves, the encryptable volumes it
// reports and which of its calls fail. Lines "key=value"; '#' starts a comment line.
//
//   namespace=ROOT\CIMV2\Security\MicrosoftVolumeEncryption   a namespace that connects
//   connect=<fail:0x80041003>     ConnectServer fails with that code (also blanket=, query=)
//   log=C:\path\calls.txt         method calls and released objects are appended here
//   volume=DEVICEID|status=1|method=4|letter=C:
//
// A volume's status and method are a number, "<none>" (no value), "<locked>" (reading the value
// yields the locked-volume code) or "<fail:0x...>" (the method call fails with that code).
#include <cstdint>
#include <string>
#include <vector>

namespace wbemstandin {

struct VolumeScript {
  std::string deviceId;
  std::string status;
  std::string method;
  std::string letter;
};

struct LocatorScript {
  std::vector<std::string> namespaces;
  std::string connect;
  std::string blanket;
  std::string query;
  std::string log;
  std::vector<VolumeScript> volumes;
};

LocatorScript ParseLocatorScript(const std::string& text);

// "<fail:0x...>" gives true and the code.
bool IsFailure(const std::string& value, std::uint32_t& code);

// True when two namespace paths are equal without regard to the case of ASCII letters.
bool SameNamespace(const std::string& left, const std::string& right);

}  // namespace wbemstandin
