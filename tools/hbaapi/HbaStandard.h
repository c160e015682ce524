/*
 * Fixes the binary layout that the library and its caller must share, along with the status codes
 * and the name length. The library fills these structures in the caller's memory, so order, width
 * and array size of the fields are the contract; the assertions at the end stop the build when a
 * change shifts them.
 */
#pragma once
// The Common HBA API as an adapter vendor's library offers it: the structures exchanged with
// the caller, written out here from the interface's published layouts (byte arrays and 32-bit
// fields, identical on 32-bit and 64-bit Windows).
#include <cstddef>
#include <cstdint>

namespace hbastandin {

using Uint8 = std::uint8_t;
using Uint16 = std::uint16_t;
using Uint32 = std::uint32_t;
using Uint64 = std::uint64_t;
using Handle = Uint32;
using Status = Uint32;

constexpr Status kStatusOk = 0;
constexpr Status kStatusError = 1;
constexpr Status kStatusNotSupported = 2;
constexpr std::size_t kAdapterNameSize = 256;

// Bytes instead of a 64-bit integer keep the alignment at 1, so fabricName can sit at offset 620
// without padding.
struct Wwn {
  Uint8 bytes[8];
};

struct AdapterAttributes {
  char manufacturer[64];
  char serialNumber[64];
  char model[256];
  char modelDescription[256];
  Wwn nodeWwn;
  char nodeSymbolicName[256];
  char hardwareVersion[256];
  char driverVersion[256];
  char optionRomVersion[256];
  char firmwareVersion[256];
  Uint32 vendorSpecificId;
  Uint32 numberOfPorts;
  char driverName[256];
};

struct PortAttributes {
  Wwn nodeWwn;
  Wwn portWwn;
  Uint32 portFcId;
  Uint32 portType;
  Uint32 portState;
  Uint32 supportedClassOfService;
  Uint8 supportedFc4Types[32];
  Uint8 activeFc4Types[32];
  char portSymbolicName[256];
  char osDeviceName[256];
  Uint32 supportedSpeed;
  Uint32 speed;
  Uint32 maxFrameSize;
  Wwn fabricName;
  Uint32 numberOfDiscoveredPorts;
};

struct ManagementInfo {
  Wwn wwn;
  Uint32 unitType;
  Uint32 portId;
  Uint32 numberOfAttachedNodes;
  Uint16 ipVersion;
  Uint16 udpPort;
  Uint8 ipAddress[16];
  Uint16 reserved;
  Uint16 topologyDiscoveryFlags;
};

// The sums can be checked by hand: 64 + 64 + 256 + 256 = 640 for nodeWwn, and 640 + 8 + 5 * 256 +
// 4 = 1932 for numberOfPorts.
static_assert(sizeof(AdapterAttributes) == 2192, "");
static_assert(offsetof(AdapterAttributes, nodeWwn) == 640, "");
static_assert(offsetof(AdapterAttributes, numberOfPorts) == 1932, "");
static_assert(sizeof(PortAttributes) == 632, "");
static_assert(offsetof(PortAttributes, portSymbolicName) == 96, "");
static_assert(offsetof(PortAttributes, supportedSpeed) == 608, "");
static_assert(offsetof(PortAttributes, numberOfDiscoveredPorts) == 628, "");
static_assert(sizeof(ManagementInfo) == 44, "");

}  // namespace hbastandin
