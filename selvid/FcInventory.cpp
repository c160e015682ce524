// The FC inventory: every adapter the vendor's HBA library reports, its ports, the ports
// discovered behind them and the standard INQUIRY data of those devices, appended to the
// exported fc_ctrl_info_list.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "selvid/ExportGuard.h"
#include "selvid/ExportedLists.h"
#include "selvid/FaultGuard.h"
#include "selvid/HbaApi.h"
#include "selvid/SelvidApi.h"
#include "selvid/core/FcRules.h"
#include "selvid/core/SelvidCodes.h"

extern "C" {
fc_ctrl_info** fc_ctrl_info_list = nullptr;
}

namespace selvid {
namespace {

fc_scsi_inquiry** g_inquiryList = nullptr;

// A library may report any count; beyond these no real adapter goes, so the walk stops there
// instead of asking billions of times.
constexpr HBA_UINT32 kMaxAdapters = 64;
constexpr HBA_UINT32 kMaxPortsPerAdapter = 64;
constexpr HBA_UINT32 kMaxDiscoveredPortsPerPort = 16384;

// The standard INQUIRY: LUN 0, no vital product data page; the buffers are prefilled so that
// what the library did not write is recognisable.
constexpr HBA_UINT32 kInquiryResponseSize = 256;
constexpr HBA_UINT32 kInquirySenseSize = 32;
constexpr unsigned char kResponseFill = 'x';
constexpr unsigned char kSenseFill = 'y';
constexpr std::size_t kVendorOffset = 8, kVendorLength = 8;
constexpr std::size_t kProductOffset = 16, kProductLength = 16;
constexpr std::size_t kRevisionOffset = 32, kRevisionLength = 4;

template <std::size_t Target, std::size_t Source>
void CopyText(char (&target)[Target], const char (&source)[Source]) {
  CopyTrimmedField(target, Target, source, Source);
}

HBA_UINT32 Bounded(HBA_UINT32 count, HBA_UINT32 limit) { return count < limit ? count : limit; }

void FillController(fc_ctrl_info& controller, const HBA_ADAPTERATTRIBUTES& attributes) {
  CopyText(controller.manufacturer, attributes.Manufacturer);
  CopyText(controller.serial_number, attributes.SerialNumber);
  CopyText(controller.model, attributes.Model);
  CopyText(controller.model_description, attributes.ModelDescription);
  controller.node_wwn = attributes.NodeWWN;
  CopyText(controller.node_symbolic_name, attributes.NodeSymbolicName);
  CopyText(controller.hardware_version, attributes.HardwareVersion);
  CopyText(controller.driver_version, attributes.DriverVersion);
  CopyText(controller.option_rom_version, attributes.OptionROMVersion);
  CopyText(controller.firmware_version, attributes.FirmwareVersion);
  controller.number_of_ports = attributes.NumberOfPorts;
  CopyText(controller.driver_name, attributes.DriverName);
}

void FillPort(fc_port_info& port, const HBA_PORTATTRIBUTES& attributes) {
  port.node_wwn = attributes.NodeWWN;
  port.port_wwn = attributes.PortWWN;
  port.port_fc_id = attributes.PortFcId;
  port.port_type = attributes.PortType;
  port.port_state = attributes.PortState;
  port.supported_classes_of_service = attributes.PortSupportedClassofService;
  CopyText(port.port_symbolic_name, attributes.PortSymbolicName);
  CopyText(port.os_device_name, attributes.OSDeviceName);
  port.supported_speed = attributes.PortSupportedSpeed;
  port.speed = attributes.PortSpeed;
  port.max_frame_size = attributes.PortMaxFrameSize;
  port.fabric_name = attributes.FabricName;
  port.number_of_discovered_ports = attributes.NumberofDiscoveredPorts;
}

void CopyInquiryText(char* target, std::size_t targetSize, const unsigned char* response, std::size_t offset,
                     std::size_t length) {
  CopyTrimmedField(target, targetSize, reinterpret_cast<const char*>(response) + offset, length);
}

// Asks a discovered device for its standard INQUIRY data; a failed inquiry leaves it without.
int Inquire(CHbaApi& hba, HBA_HANDLE adapter, fc_port_info& device, fc_ctrl_info& controller) {
  unsigned char response[kInquiryResponseSize];
  unsigned char sense[kInquirySenseSize];
  std::memset(response, kResponseFill, sizeof(response));
  std::memset(sense, kSenseFill, sizeof(sense));
  if (hba.SendScsiInquiry(adapter, device.port_wwn, 0, 0, 0, response, sizeof(response), sense, sizeof(sense)) !=
      HBA_STATUS_OK)
    return RET_OK;
  fc_scsi_inquiry* inquiry = get_new_inquiry_entry();
  if (inquiry == nullptr) return RET_OUT_OF_MEMORY;
  inquiry->controller = &controller;
  CopyInquiryText(inquiry->vendor_id, sizeof(inquiry->vendor_id), response, kVendorOffset, kVendorLength);
  CopyInquiryText(inquiry->product_id, sizeof(inquiry->product_id), response, kProductOffset, kProductLength);
  CopyInquiryText(inquiry->product_revision, sizeof(inquiry->product_revision), response, kRevisionOffset,
                  kRevisionLength);
  device.inquiry = inquiry;
  return RET_OK;
}

int InventoryDiscoveredPorts(CHbaApi& hba, HBA_HANDLE adapter, HBA_UINT32 portIndex, fc_port_info& port,
                             fc_ctrl_info& controller) {
  fc_port_info* last = nullptr;
  const HBA_UINT32 count = Bounded(port.number_of_discovered_ports, kMaxDiscoveredPortsPerPort);
  for (HBA_UINT32 index = 0; index < count; ++index) {
    HBA_PORTATTRIBUTES attributes = {};
    if (hba.GetDiscoveredPortAttributes(adapter, portIndex, index, &attributes) != HBA_STATUS_OK) continue;
    fc_port_info* device = get_new_port_info_entry();
    if (device == nullptr) return RET_OUT_OF_MEMORY;
    FillPort(*device, attributes);
    (last == nullptr ? port.discovered_port : last->discovered_port) = device;
    last = device;
    const int inquired = Inquire(hba, adapter, *device, controller);
    if (inquired != RET_OK) return inquired;
  }
  return RET_OK;
}

int InventoryPorts(CHbaApi& hba, HBA_HANDLE adapter, fc_ctrl_info& controller) {
  fc_port_info* last = nullptr;
  const HBA_UINT32 count = Bounded(controller.number_of_ports, kMaxPortsPerAdapter);
  for (HBA_UINT32 index = 0; index < count; ++index) {
    HBA_PORTATTRIBUTES attributes = {};
    if (hba.GetAdapterPortAttributes(adapter, index, &attributes) != HBA_STATUS_OK) continue;
    fc_port_info* port = get_new_port_info_entry();
    if (port == nullptr) return RET_OUT_OF_MEMORY;
    FillPort(*port, attributes);
    // The first port sits unaligned in the controller record: assigned as a whole member.
    if (last == nullptr) {
      controller.first_port = port;
    } else {
      last->next_port = port;
    }
    last = port;
    const int discovered = InventoryDiscoveredPorts(hba, adapter, index, *port, controller);
    if (discovered != RET_OK) return discovered;
    HBA_MGMTINFO management = {};
    hba.GetRNIDMgmtInfo(adapter, &management);
  }
  return RET_OK;
}

int InventoryAdapter(CHbaApi& hba, HBA_UINT32 index) {
  // The library writes up to the standard's 256 bytes; one more keeps the name terminated.
  char name[kHbaAdapterNameSize + 1] = {};
  if (hba.GetAdapterName(index, name) != HBA_STATUS_OK) return RET_OK;
  name[kHbaAdapterNameSize] = '\0';
  const HBA_HANDLE adapter = hba.OpenAdapter(name);
  if (adapter == 0) return RET_OK;
  hba.RefreshInformation(adapter);
  HBA_ADAPTERATTRIBUTES attributes = {};
  if (hba.GetAdapterAttributes(adapter, &attributes) != HBA_STATUS_OK) {
    hba.CloseAdapter(adapter);
    return RET_OK;
  }
  fc_ctrl_info* controller = get_new_ctrl_info_entry();
  int result = RET_OUT_OF_MEMORY;
  if (controller != nullptr) {
    FillController(*controller, attributes);
    result = InventoryPorts(hba, adapter, *controller);
  }
  hba.CloseAdapter(adapter);
  return result;
}

struct Inventory {
  CHbaApi* hba;
  int result;
};

// The walk over the adapters; it runs inside the fault containment, so it owns nothing that
// must be released: the entries it makes belong to the lists.
void WalkAdapters(void* argument) {
  Inventory& inventory = *static_cast<Inventory*>(argument);
  inventory.result = Guarded(RET_OUT_OF_MEMORY, [&] {
    CHbaApi& hba = *inventory.hba;
    hba.RefreshAdapterConfiguration();
    const HBA_UINT32 count = Bounded(hba.GetNumberOfAdapters(), kMaxAdapters);
    for (HBA_UINT32 index = 0; index < count; ++index) {
      const int result = InventoryAdapter(hba, index);
      if (result != RET_OK) return result;
    }
    return RET_OK;
  });
}

int TakeInventory() {
  CHbaApi hba;
  if (!hba.Open(nullptr)) return RET_NO_HBA_LIBRARY;
  Inventory inventory = {&hba, RET_OK};
  const bool completed = RunContainingFaults(hba.Module(), WalkAdapters, &inventory);
  hba.Close();
  // A fault inside the vendor's library ends the inventory with what was found so far.
  if (completed && inventory.result == RET_OUT_OF_MEMORY) return RET_OUT_OF_MEMORY;
  return RET_OK;
}

}  // namespace
}  // namespace selvid

using namespace selvid;

extern "C" {

int Get_FC_Ctrl_Peripherals() {
  return Guarded(RET_OUT_OF_MEMORY, [] { return TakeInventory(); });
}

fc_ctrl_info* get_new_ctrl_info_entry() {
  return Guarded<fc_ctrl_info*>(nullptr, [] { return AppendNewEntry(fc_ctrl_info_list); });
}

fc_port_info* get_new_port_info_entry() {
  return Guarded<fc_port_info*>(nullptr, [] {
    auto entry = static_cast<fc_port_info*>(std::calloc(1, sizeof(fc_port_info)));
    if (entry != nullptr) entry->unused_minus_one = -1;
    return entry;
  });
}

fc_scsi_inquiry* get_new_inquiry_entry() {
  return Guarded<fc_scsi_inquiry*>(nullptr, [] { return AppendNewEntry(g_inquiryList); });
}

}  // extern "C"
