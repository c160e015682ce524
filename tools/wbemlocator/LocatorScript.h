#pragma once
// The stand-in WMI locator's script: the namespaces it serves, the encryptable volumes it
// reports and which of its calls fail. Lines "key=value"; '#' starts a comment line.
//
//   namespace=ROOT\CIMV2\Security\MicrosoftVolumeEncryption   a namespace that connects
//   connect=<fail:0x80041003>     ConnectServer fails with that code (also blanket=, query=)
//   log=C:\path\calls.txt         method calls and released objects are appended here
//   volume=DEVICEID|status=1|method=4|letter=C:
//   row=Win32_Process|Name=setup.exe          an object of another class, its text properties
//   next=<fail:0x80041006>        the enumerator fails once it has handed out its objects
//   next=Win32_Process|<fail:0x80041006>      the same for the listing of one class only
//
// A volume's status and method are a number, "<none>" (no value), "<locked>" (reading the value
// yields the locked-volume code) or "<fail:0x...>" (the method call fails with that code).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace wbemstandin {

struct VolumeScript {
  std::string deviceId;
  std::string status;
  std::string method;
  std::string letter;
};

// An object of a class other than the encryptable volumes: text properties by name.
struct RowScript {
  std::string className;
  std::map<std::string, std::string> properties;
};

struct LocatorScript {
  std::vector<std::string> namespaces;
  std::string connect;
  std::string blanket;
  std::string query;
  std::string log;
  std::vector<VolumeScript> volumes;
  std::vector<RowScript> rows;
  std::map<std::string, std::string> nextFailure;  // by class; "" for every class
};

// How the enumeration of className ends once its objects are handed out: "<fail:0x...>" or
// empty (the end of the listing).
std::string NextFailureOf(const LocatorScript& script, const std::string& className);

LocatorScript ParseLocatorScript(const std::string& text);

// "<fail:0x...>" gives true and the code.
bool IsFailure(const std::string& value, std::uint32_t& code);

// True when two namespace paths are equal without regard to the case of ASCII letters.
bool SameNamespace(const std::string& left, const std::string& right);

}  // namespace wbemstandin
