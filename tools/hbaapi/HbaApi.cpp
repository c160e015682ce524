// Stand-in for an adapter vendor's "HbaApi.dll": the Common HBA API answered from a script
// (the file named by the environment variable HBAAPI_SCRIPT, else "HbaApi.txt" beside this
// library; see HbaScript.h). Without a script it reports no adapters.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/hbaapi/HbaScript.h"
#include "tools/hbaapi/HbaStandard.h"

using namespace hbastandin;

namespace {

// DllMain sets this on load. ScriptPath needs it because GetModuleFileNameA with a null module
// would give the host program's path instead of this library's.
HMODULE g_self = nullptr;
// ReadScript replaces this object whole, so a pointer or reference obtained through Script,
// AdapterOf or PortOf must not be kept across a refresh.
HbaScript g_script;
bool g_scriptRead = false;

// Handles are the adapter's index plus this, so 0 never names an adapter.
constexpr Handle kFirstHandle = 0x100;
constexpr Uint32 kDefaultVersion = 2;
// Bytes the library itself puts in the fields it does not fill from the script, so that a
// caller that should not copy them is caught copying them.
constexpr Uint8 kFc4TypesPattern = 0xA5;
constexpr std::size_t kStandardInquiryLength = 36;

// Returns an empty path when the module path cannot be had in full; ReadScript then finds no file
// and ends up with an empty script.
std::string ScriptPath() {
  char fromEnvironment[1024] = {};
  const DWORD length = ::GetEnvironmentVariableA("HBAAPI_SCRIPT", fromEnvironment, sizeof(fromEnvironment));
  // When the value does not fit, the call returns the size it needs, so an overlong path counts as
  // unset and the file beside the library is used.
  if (length > 0 && length < sizeof(fromEnvironment)) return fromEnvironment;
  char path[1024] = {};
  const DWORD pathLength = ::GetModuleFileNameA(g_self, path, sizeof(path));
  if (pathLength == 0 || pathLength >= sizeof(path)) return std::string();
  std::string folder(path);
  // Keeps the last backslash: "C:\x\HbaApi.dll" becomes "C:\x\". Without any backslash, npos + 1
  // wraps to 0 and the name stays relative.
  folder.resize(folder.rfind('\\') + 1);
  return folder + "HbaApi.txt";
}

// A file that cannot be opened leaves the text empty, which parses to a script without adapters.
// The flag is set even then, so the file is tried again only by HBA_RefreshAdapterConfiguration.
void ReadScript() {
  std::ifstream file(ScriptPath(), std::ios::binary);
  std::stringstream text;
  if (file) text << file.rdbuf();
  g_script = ParseHbaScript(text.str());
  g_scriptRead = true;
}

const HbaScript& Script() {
  if (!g_scriptRead) ReadScript();
  return g_script;
}

// The file is opened and closed for each line, so the lines before a call that ends in Fault are
// already written. Without a "log" key, or when the file cannot be opened, the line is dropped
// silently.
void Log(const std::string& line) {
  const std::string path = Script().Get("log");
  if (path.empty()) return;
  if (FILE* log = std::fopen(path.c_str(), "ab")) {
    std::fprintf(log, "%s\n", line.c_str());
    std::fclose(log);
  }
}

// A fault inside the library, as a faulty vendor library makes one.
void Fault() {
  // Both volatiles count: the pointer has to be loaded and the store has to be made, so the
  // compiler cannot recognise a null write and remove it.
  volatile int* volatile target = nullptr;
  *target = 1;
}

// Turns a handle back into an index: 0x101 is adapter 1, and gives null if the script has only one
// adapter. Nothing records whether the handle was ever opened.
const AdapterScript* AdapterOf(Handle handle) {
  const auto& adapters = Script().adapters;
  if (handle < kFirstHandle || handle - kFirstHandle >= adapters.size()) return nullptr;
  return &adapters[handle - kFirstHandle];
}

// Bounds the port by the [port] sections present, not by a "NumberOfPorts" value, which may claim
// more.
const PortScript* PortOf(Handle handle, Uint32 port) {
  const AdapterScript* adapter = AdapterOf(handle);
  return adapter != nullptr && port < adapter->ports.size() ? &adapter->ports[port] : nullptr;
}

// The result of ParseWwn is ignored on purpose of this void helper: a missing key simply leaves
// eight zero bytes.
void FillWwn(Wwn& wwn, const std::string& text) { ParseWwn(text, wwn.bytes); }

// Size is deduced from the array, so the fill cannot run past the field; a plain char pointer does
// not compile here.
template <std::size_t Size>
void FillText(char (&field)[Size], const Section& section, const char* key) {
  FillField(field, Size, section.Get(key));
}

// Serves adapter ports and discovered devices alike, since both sections use the same keys. Keys
// left out become 0 or empty text.
void FillPort(PortAttributes& attributes, const Section& port, std::size_t discoveredCount) {
  std::memset(&attributes, 0, sizeof(attributes));
  FillWwn(attributes.nodeWwn, port.Get("NodeWWN"));
  FillWwn(attributes.portWwn, port.Get("PortWWN"));
  attributes.portFcId = ParseNumber(port.Get("PortFcId"), 0);
  attributes.portType = ParseNumber(port.Get("PortType"), 0);
  attributes.portState = ParseNumber(port.Get("PortState"), 0);
  attributes.supportedClassOfService = ParseNumber(port.Get("PortSupportedClassofService"), 0);
  std::memset(attributes.supportedFc4Types, kFc4TypesPattern, sizeof(attributes.supportedFc4Types));
  std::memset(attributes.activeFc4Types, kFc4TypesPattern, sizeof(attributes.activeFc4Types));
  FillText(attributes.portSymbolicName, port, "PortSymbolicName");
  FillText(attributes.osDeviceName, port, "OSDeviceName");
  attributes.supportedSpeed = ParseNumber(port.Get("PortSupportedSpeed"), 0);
  attributes.speed = ParseNumber(port.Get("PortSpeed"), 0);
  attributes.maxFrameSize = ParseNumber(port.Get("PortMaxFrameSize"), 0);
  FillWwn(attributes.fabricName, port.Get("FabricName"));
  // The script may claim another count than it has sections: NumberofDiscoveredPorts=5 with two
  // [discovered] sections reports 5, and asking for devices 2 to 4 then fails.
  attributes.numberOfDiscoveredPorts =
      ParseNumber(port.Get("NumberofDiscoveredPorts"), static_cast<Uint32>(discoveredCount));
}

// Eight pairs and seven colons make 23 characters, the same form that ParseWwn reads, so logged
// names can be compared with the script.
std::string WwnText(const Wwn& wwn) {
  char text[32] = {};
  const Uint8* b = wwn.bytes;
  std::snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5], b[6],
                b[7]);
  return text;
}

// The standard INQUIRY data of a device: a 36-byte answer with blank-padded identification.
void WriteInquiry(const DeviceScript& device, Uint8* response, Uint32 responseSize) {
  // Byte 4 counts the bytes that follow it: 36 - 5 = 31.
  Uint8 data[kStandardInquiryLength] = {0x00, 0x00, 0x05, 0x02, kStandardInquiryLength - 5};
  // Blanks go in first because place copies only the characters a value has: vendor=ACME leaves
  // "ACME" and four blanks, and a missing key leaves the field blank.
  std::memset(data + 8, ' ', kStandardInquiryLength - 8);
  const auto place = [&](std::size_t offset, std::size_t length, const std::string& value) {
    // 17 is the longest field, 16, plus a zero. FillField keeps one character less than its size,
    // hence length + 1; strnlen stops at length because a "<fill:c>" value has no zero.
    char field[17] = {};
    FillField(field, length + 1, value);
    std::memcpy(data + offset, field, strnlen(field, length));
  };
  place(8, 8, device.Get("vendor"));
  place(16, 16, device.Get("product"));
  place(32, 4, device.Get("revision"));
  // The shortest of three limits wins: inquiry.length=100 with a 24-byte buffer goes to 36, then
  // to 24. Bytes behind the copied part keep what the caller had there.
  std::size_t length = ParseNumber(device.Get("inquiry.length"), kStandardInquiryLength);
  if (length > kStandardInquiryLength) length = kStandardInquiryLength;
  if (length > responseSize) length = responseSize;
  std::memcpy(response, data, length);
}

}  // namespace

extern "C" {

Uint32 __cdecl HBA_GetVersion() { return ParseNumber(Script().Get("version"), kDefaultVersion); }

// The script is read before logging, so the line goes to the log that the new script names.
// Handles are only indexes, so 0x100 afterwards means whichever adapter now comes first.
void __cdecl HBA_RefreshAdapterConfiguration() {
  ReadScript();  // each inventory sees the script as it is now
  Log("RefreshAdapterConfiguration");
}

// "adapters" can exceed the sections: with adapters=5 and two sections, HBA_GetAdapterName fails
// for indexes 2 to 4.
Uint32 __cdecl HBA_GetNumberOfAdapters() {
  return ParseNumber(Script().Get("adapters"), static_cast<Uint32>(Script().adapters.size()));
}

// Writes all kAdapterNameSize bytes, so the caller's buffer must be that large; with a "<fill:c>"
// name it holds no terminating zero.
Status __cdecl HBA_GetAdapterName(Uint32 index, char* name) {
  if (index >= Script().adapters.size()) return kStatusError;
  const AdapterScript& adapter = Script().adapters[index];
  if (adapter.Fails("name")) return kStatusError;
  FillField(name, kAdapterNameSize, adapter.Get("name"));
  return kStatusOk;
}

Handle __cdecl HBA_OpenAdapter(char* name) {
  const auto& adapters = Script().adapters;
  for (std::size_t index = 0; index < adapters.size(); ++index) {
    // Built by the same FillField call as the name handed out, so cut and filled names match too.
    // The extra byte keeps a filled name terminated.
    char expected[kAdapterNameSize + 1] = {};
    FillField(expected, kAdapterNameSize, adapters[index].Get("name"));
    if (std::strncmp(expected, name, kAdapterNameSize) != 0) continue;
    // Ends the search, so a later adapter of the same name is not tried; the failure is logged
    // below and 0 returned.
    if (adapters[index].Fails("open")) break;
    const Handle handle = kFirstHandle + static_cast<Handle>(index);
    Log("OpenAdapter " + std::to_string(handle));
    return handle;
  }
  Log("OpenAdapter failed");
  return 0;
}

Status __cdecl HBA_OpenAdapterByWWN(Handle* handle, Wwn) {
  if (handle != nullptr) *handle = 0;
  return kStatusNotSupported;
}

// Only logs: no open state exists, so the handle still answers afterwards.
void __cdecl HBA_CloseAdapter(Handle handle) { Log("CloseAdapter " + std::to_string(handle)); }

void __cdecl HBA_RefreshInformation(Handle handle) { Log("RefreshInformation " + std::to_string(handle)); }

Status __cdecl HBA_GetAdapterAttributes(Handle handle, AdapterAttributes* attributes) {
  const AdapterScript* adapter = AdapterOf(handle);
  if (adapter == nullptr || adapter->Fails("attributes")) return kStatusError;
  // Comes after the failure check and before the first write, so "attributes=<fail>" wins over the
  // fault and a faulting call leaves the structure untouched.
  if (adapter->Get("fault") == "attributes") Fault();
  std::memset(attributes, 0, sizeof(*attributes));
  FillText(attributes->manufacturer, *adapter, "Manufacturer");
  FillText(attributes->serialNumber, *adapter, "SerialNumber");
  FillText(attributes->model, *adapter, "Model");
  FillText(attributes->modelDescription, *adapter, "ModelDescription");
  FillWwn(attributes->nodeWwn, adapter->Get("NodeWWN"));
  FillText(attributes->nodeSymbolicName, *adapter, "NodeSymbolicName");
  FillText(attributes->hardwareVersion, *adapter, "HardwareVersion");
  FillText(attributes->driverVersion, *adapter, "DriverVersion");
  FillText(attributes->optionRomVersion, *adapter, "OptionROMVersion");
  FillText(attributes->firmwareVersion, *adapter, "FirmwareVersion");
  attributes->vendorSpecificId = ParseNumber(adapter->Get("VendorSpecificID"), 0);
  attributes->numberOfPorts = ParseNumber(adapter->Get("NumberOfPorts"), static_cast<Uint32>(adapter->ports.size()));
  FillText(attributes->driverName, *adapter, "DriverName");
  return kStatusOk;
}

Status __cdecl HBA_GetAdapterPortAttributes(Handle handle, Uint32 port, PortAttributes* attributes) {
  const PortScript* script = PortOf(handle, port);
  if (script == nullptr || script->Fails("attributes")) return kStatusError;
  if (script->Get("fault") == "attributes") Fault();
  FillPort(*attributes, *script, script->discovered.size());
  return kStatusOk;
}

Status __cdecl HBA_GetDiscoveredPortAttributes(Handle handle, Uint32 port, Uint32 discovered,
                                               PortAttributes* attributes) {
  const PortScript* script = PortOf(handle, port);
  if (script == nullptr || discovered >= script->discovered.size()) return kStatusError;
  const DeviceScript& device = script->discovered[discovered];
  if (device.Fails("attributes")) return kStatusError;
  if (device.Get("fault") == "attributes") Fault();
  // A device has no sections of its own below it, so its count is 0 unless the script gives one.
  FillPort(*attributes, device, 0);
  return kStatusOk;
}

// Logs before checking the handle, so refused calls appear too. Success hands back an all-zero
// structure.
Status __cdecl HBA_GetRNIDMgmtInfo(Handle handle, ManagementInfo* info) {
  Log("GetRNIDMgmtInfo " + std::to_string(handle));
  if (AdapterOf(handle) == nullptr) return kStatusError;
  std::memset(info, 0, sizeof(*info));
  return kStatusOk;
}

// Looks for the device by port WWN behind all ports of the adapter; the first match decides. The
// lun, evpd and page code are logged but do not change the answer, and the sense buffer is never
// written.
Status __cdecl HBA_SendScsiInquiry(Handle handle, Wwn portWwn, Uint64 lun, Uint8 evpd, Uint32 pageCode,
                                   void* response, Uint32 responseSize, void* sense, Uint32 senseSize) {
  // The log shows each buffer's size and first byte, which the caller may have prefilled.
  const auto bufferText = [](const void* buffer, Uint32 size) {
    // A 36-byte buffer prefilled with 'Z' gives "36/Z"; size 0 gives "0/" without touching the
    // pointer.
    return std::to_string(size) + "/" + (size > 0 ? std::string(1, *static_cast<const char*>(buffer)) : "");
  };
  Log("SendScsiInquiry " + std::to_string(handle) + " " + WwnText(portWwn) + " lun=" + std::to_string(lun) +
      " evpd=" + std::to_string(evpd) + " page=" + std::to_string(pageCode) +
      " response=" + bufferText(response, responseSize) + " sense=" + bufferText(sense, senseSize));
  const AdapterScript* adapter = AdapterOf(handle);
  if (adapter == nullptr) return kStatusError;
  for (const PortScript& port : adapter->ports) {
    for (const DeviceScript& device : port.discovered) {
      Wwn wwn = {};
      FillWwn(wwn, device.Get("PortWWN"));
      if (std::memcmp(wwn.bytes, portWwn.bytes, sizeof(wwn.bytes)) != 0) continue;
      if (device.Fails("inquiry")) return kStatusError;
      WriteInquiry(device, static_cast<Uint8*>(response), responseSize);
      return kStatusOk;
    }
  }
  return kStatusError;
}

// Functions of the interface that the plug-in binds but never calls.
Status __cdecl HBA_GetPortStatistics(Handle, Uint32, void*) { return kStatusNotSupported; }
Status __cdecl HBA_GetFcpTargetMapping(Handle, void*) { return kStatusNotSupported; }
Status __cdecl HBA_GetFcpTargetMappingV2(Handle, Wwn, void*) { return kStatusNotSupported; }
Status __cdecl HBA_GetFcpPersistentBinding(Handle, void*) { return kStatusNotSupported; }
Status __cdecl HBA_GetPersistentBindingV2(Handle, Wwn, void*) { return kStatusNotSupported; }
Status __cdecl HBA_SendReportLUNs(Handle, Wwn, void*, Uint32, void*, Uint32) { return kStatusNotSupported; }

}  // extern "C"

// Keeps only the module handle; the script is read at the first call that needs it, outside the
// loader lock.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_self = instance;
  return TRUE;
}
