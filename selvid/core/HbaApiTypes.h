#pragma once
// The structures and codes of the Common HBA API that the plug-in exchanges with an adapter
// vendor's "HbaApi.dll". Their layouts are fixed by that interface: packed C structures of
// byte arrays and 32-bit fields, the same on 32-bit and 64-bit Windows. Portable: no
// <windows.h>.
#include <cstddef>
#include <cstdint>

#include "selvid/core/SelvidRecords.h"

using HBA_UINT8 = std::uint8_t;
using HBA_UINT16 = std::uint16_t;
using HBA_UINT32 = std::uint32_t;
using HBA_UINT64 = std::uint64_t;
using HBA_HANDLE = HBA_UINT32;
using HBA_STATUS = HBA_UINT32;
using HBA_WWN = HBA_wwn;

constexpr HBA_STATUS HBA_STATUS_OK = 0;
constexpr HBA_STATUS HBA_STATUS_ERROR = 1;

// Adapter names are exchanged in caller buffers of this size.
constexpr std::size_t kHbaAdapterNameSize = 256;

struct HBA_ADAPTERATTRIBUTES {
  char Manufacturer[64];
  char SerialNumber[64];
  char Model[256];
  char ModelDescription[256];
  HBA_WWN NodeWWN;
  char NodeSymbolicName[256];
  char HardwareVersion[256];
  char DriverVersion[256];
  char OptionROMVersion[256];
  char FirmwareVersion[256];
  HBA_UINT32 VendorSpecificID;
  HBA_UINT32 NumberOfPorts;
  char DriverName[256];
};

struct HBA_PORTATTRIBUTES {
  HBA_WWN NodeWWN;
  HBA_WWN PortWWN;
  HBA_UINT32 PortFcId;
  HBA_UINT32 PortType;
  HBA_UINT32 PortState;
  HBA_UINT32 PortSupportedClassofService;
  HBA_UINT8 PortSupportedFc4Types[32];
  HBA_UINT8 PortActiveFc4Types[32];
  char PortSymbolicName[256];
  char OSDeviceName[256];
  HBA_UINT32 PortSupportedSpeed;
  HBA_UINT32 PortSpeed;
  HBA_UINT32 PortMaxFrameSize;
  HBA_WWN FabricName;
  HBA_UINT32 NumberofDiscoveredPorts;
};

struct HBA_MGMTINFO {
  HBA_WWN wwn;
  HBA_UINT32 unittype;
  HBA_UINT32 PortId;
  HBA_UINT32 NumberOfAttachedNodes;
  HBA_UINT16 IPVersion;
  HBA_UINT16 UDPPort;
  HBA_UINT8 IPAddress[16];
  HBA_UINT16 reserved;
  HBA_UINT16 TopologyDiscoveryFlags;
};

static_assert(sizeof(HBA_ADAPTERATTRIBUTES) == 2192, "adapter attributes are 2192 bytes");
static_assert(offsetof(HBA_ADAPTERATTRIBUTES, NodeWWN) == 640, "");
static_assert(offsetof(HBA_ADAPTERATTRIBUTES, VendorSpecificID) == 1928, "");
static_assert(offsetof(HBA_ADAPTERATTRIBUTES, DriverName) == 1936, "");
static_assert(sizeof(HBA_PORTATTRIBUTES) == 632, "port attributes are 632 bytes");
static_assert(offsetof(HBA_PORTATTRIBUTES, PortSupportedFc4Types) == 32, "");
static_assert(offsetof(HBA_PORTATTRIBUTES, PortSymbolicName) == 96, "");
static_assert(offsetof(HBA_PORTATTRIBUTES, OSDeviceName) == 352, "");
static_assert(offsetof(HBA_PORTATTRIBUTES, FabricName) == 620, "");
static_assert(offsetof(HBA_PORTATTRIBUTES, NumberofDiscoveredPorts) == 628, "");
static_assert(sizeof(HBA_MGMTINFO) == 44, "management information is 44 bytes");
static_assert(offsetof(HBA_MGMTINFO, IPAddress) == 24, "");

// The adapter and port records keep the attributes' layout in front of their own fields.
static_assert(offsetof(fc_ctrl_info, reserved) == sizeof(HBA_ADAPTERATTRIBUTES), "");
static_assert(offsetof(fc_port_info, unused_minus_one) == sizeof(HBA_PORTATTRIBUTES), "");
