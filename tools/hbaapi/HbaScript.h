#pragma once
// The stand-in HBA library's script: which adapters, ports and attached devices it reports and
// which of its calls fail. A text of lines; '#' starts a comment line.
//
//   version=2                 the library version (HBA_GetVersion)
//   adapters=5                the adapter count reported (default: the [adapter] sections)
//   log=C:\path\calls.txt     every call that changes or opens something is appended here
//   [adapter]                 an adapter; its keys follow
//   name=...                  name (HBA_GetAdapterName); also name=<fail>
//   open=<fail>  attributes=<fail>  fault=attributes
//   Manufacturer=... Model=... NodeWWN=20:00:... NumberOfPorts=... (the attribute names)
//   [port]                    a port of the last adapter: attributes=<fail>, fault=attributes,
//                             NodeWWN, PortWWN, PortFcId ... NumberofDiscoveredPorts
//   [discovered]              a device discovered behind the last port: the port keys and
//                             inquiry=<fail>, vendor=, product=, revision=, inquiry.length=
//
// A text value "<fill:c>" fills its whole field with the character c, without terminating zero.
// Numbers are decimal or 0x-hexadecimal. A count left out is the number of sections.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace hbastandin {

struct Section {
  std::map<std::string, std::string> values;
  bool Has(const std::string& key) const { return values.count(key) != 0; }
  std::string Get(const std::string& key) const {
    auto found = values.find(key);
    return found == values.end() ? std::string() : found->second;
  }
  bool Fails(const std::string& key) const { return Get(key) == "<fail>"; }
};

struct DeviceScript : Section {};

struct PortScript : Section {
  std::vector<DeviceScript> discovered;
};

struct AdapterScript : Section {
  std::vector<PortScript> ports;
};

struct HbaScript : Section {
  std::vector<AdapterScript> adapters;
};

HbaScript ParseHbaScript(const std::string& text);

// Fills a field of size bytes from a script value: "<fill:c>" sets every byte to c; any other
// text is copied, cut to size - 1 characters, and zero-filled behind.
void FillField(char* field, std::size_t size, const std::string& value);

// "20:00:00:25:B5:00:00:0F"; false (bytes zeroed) for anything else.
bool ParseWwn(const std::string& text, std::uint8_t (&bytes)[8]);

// A decimal or 0x-hexadecimal number; fallback when the text is none.
std::uint32_t ParseNumber(const std::string& text, std::uint32_t fallback);

}  // namespace hbastandin
