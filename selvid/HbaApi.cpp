/*
 * Binds an adapter vendor's library at run time and forwards each call to it through a table of
 * function pointers. Open comes first: it loads the library into library_ and fills entries_ by
 * name. Each forwarding call then tests its own pointer in entries_, so before Open, after Close
 * or with an incomplete library it finds null and answers its fallback or does nothing. Close
 * empties the table before it lets the library go.
 */
#include "selvid/HbaApi.h"

#include <cstdio>
#include <string>

#include "selvid/DebugLevel.h"

namespace {

constexpr const char* kLibraryName = "HbaApi.dll";
// The size counts the terminating null, so the longest path accepted is 259 characters.
constexpr std::size_t kLibraryPathSize = 260;
constexpr const char* kTracePrefix = "\nCHbaApi             : ";
constexpr int kFailureLevel = 3;
constexpr int kCallLevel = 4;
constexpr int kSearchLevel = 5;

void Trace(int level, const std::string& text) { selvid::TraceAtLevel(level, kTracePrefix + text); }

void TraceUndefined(const char* function) { Trace(kCallLevel, std::string(function) + " undefined"); }

// folder + the library's name, joined by a backslash unless folder ends in one; empty when the
// path does not fit a 260-byte name.
std::string LibraryPathIn(const std::string& folder) {
  // "C:\X" gives "C:\X\HbaApi.dll" and "C:\" gives "C:\HbaApi.dll". An empty folder would give
  // "\HbaApi.dll", the root of the current drive, which is why Open filters empty folders out
  // before it calls this.
  const bool endsInSeparator = !folder.empty() && folder.back() == '\\';
  const std::string path = folder + (endsInSeparator ? "" : "\\") + kLibraryName;
  return path.size() < kLibraryPathSize ? path : std::string();
}

std::string SystemFolder() {
  char buffer[MAX_PATH + 1] = {};
  const UINT length = ::GetSystemDirectoryA(buffer, MAX_PATH);
  // On success the length excludes the terminator; a buffer that is too small yields the needed
  // size instead, and a failure yields 0. Both bounds are therefore needed before the buffer is
  // used.
  return length > 0 && length < MAX_PATH ? std::string(buffer, length) : std::string();
}

// A library given by its full path; the libraries it imports are looked for beside it first.
HMODULE LoadByFullPath(const std::string& path) {
  if (path.empty()) return nullptr;
  // The altered search order is defined only for an absolute path, so a folder handed to Open must
  // be absolute.
  return ::LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

template <typename Function>
Function Bound(HMODULE library, const char* name) {
  // A missing export gives null, and the casts keep it null for the later tests. Nothing checks
  // the signature: Function must match the export's parameters and calling convention.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
}

}  // namespace

bool CHbaApi::Open(const char* folder) {
  Trace(kCallLevel, "Open");
  // A second Open keeps the library already loaded, even for another folder; call Close first to
  // switch.
  if (library_) return true;
  if (folder != nullptr && *folder != '\0') library_.reset(LoadByFullPath(LibraryPathIn(folder)));
  if (!library_) {
    // A vendor's library lives in the system folder; a copy planted in the host's folder or the
    // current folder must never load into an elevated setup.
    Trace(kSearchLevel, "loaded from System Path");
    const std::string systemFolder = SystemFolder();
    if (!systemFolder.empty()) library_.reset(LoadByFullPath(LibraryPathIn(systemFolder)));
  }
  if (!library_) {
    // Taken before the formatting and tracing below, since either may replace the thread's last
    // error.
    lastError_ = ::GetLastError();
    char text[64] = {};
    // Error 126, for example, is written as "LOAD LIB FAILED 0000007E".
    std::snprintf(text, sizeof(text), "LOAD LIB FAILED %08X", static_cast<unsigned>(lastError_));
    Trace(kFailureLevel, text);
    return false;
  }
  // Missing functions do not make Open fail; they show up later as fallbacks of the single calls.
  BindEntryPoints();
  if (entries_.getVersion != nullptr) {
    // Without this export version_ keeps its earlier value, 0 on a fresh object.
    version_ = entries_.getVersion();
    Trace(kCallLevel, "LIB Version " + std::to_string(static_cast<int>(version_)));
  }
  return true;
}

void CHbaApi::BindEntryPoints() {
  // Borrowed from library_, which stays the owner; the addresses bound below are valid only while
  // it holds the library.
  HMODULE library = library_.get();
  entries_.getVersion = Bound<GetVersionFunction>(library, "HBA_GetVersion");
  entries_.getNumberOfAdapters = Bound<GetNumberOfAdaptersFunction>(library, "HBA_GetNumberOfAdapters");
  entries_.getAdapterName = Bound<GetAdapterNameFunction>(library, "HBA_GetAdapterName");
  entries_.openAdapter = Bound<OpenAdapterFunction>(library, "HBA_OpenAdapter");
  // Stored as a plain FARPROC; a call through it would first need a proper function type here and
  // in the header.
  entries_.openAdapterByWwn = Bound<UnusedFunction>(library, "HBA_OpenAdapterByWWN");
  entries_.closeAdapter = Bound<CloseAdapterFunction>(library, "HBA_CloseAdapter");
  entries_.getAdapterAttributes = Bound<GetAdapterAttributesFunction>(library, "HBA_GetAdapterAttributes");
  entries_.getAdapterPortAttributes = Bound<GetAdapterPortAttributesFunction>(library, "HBA_GetAdapterPortAttributes");
  entries_.getDiscoveredPortAttributes =
      Bound<GetDiscoveredPortAttributesFunction>(library, "HBA_GetDiscoveredPortAttributes");
  entries_.getPortStatistics = Bound<UnusedFunction>(library, "HBA_GetPortStatistics");
  entries_.getFcpTargetMapping = Bound<UnusedFunction>(library, "HBA_GetFcpTargetMapping");
  entries_.getFcpTargetMappingV2 = Bound<UnusedFunction>(library, "HBA_GetFcpTargetMappingV2");
  entries_.getRnidMgmtInfo = Bound<GetRNIDMgmtInfoFunction>(library, "HBA_GetRNIDMgmtInfo");
  entries_.getFcpPersistentBinding = Bound<UnusedFunction>(library, "HBA_GetFcpPersistentBinding");
  entries_.getPersistentBindingV2 = Bound<UnusedFunction>(library, "HBA_GetPersistentBindingV2");
  entries_.refreshAdapterConfiguration =
      Bound<RefreshAdapterConfigurationFunction>(library, "HBA_RefreshAdapterConfiguration");
  entries_.refreshInformation = Bound<RefreshInformationFunction>(library, "HBA_RefreshInformation");
  entries_.sendReportLuns = Bound<UnusedFunction>(library, "HBA_SendReportLUNs");
  entries_.sendScsiInquiry = Bound<SendScsiInquiryFunction>(library, "HBA_SendScsiInquiry");
}

void CHbaApi::Close() {
  if (!library_) return;
  Trace(kCallLevel, "Close");
  // Cleared before the library is freed, so that no pointer outlives the code it points to.
  entries_ = EntryPoints();
  library_.reset();
}

HBA_UINT32 CHbaApi::GetNumberOfAdapters() {
  if (entries_.getNumberOfAdapters == nullptr) {
    TraceUndefined("GetNumberOfAdapters");
    // With 0 the inventory's loop never starts, just as when the library reports no adapter.
    return 0;
  }
  return entries_.getNumberOfAdapters();
}

HBA_STATUS CHbaApi::GetAdapterName(HBA_UINT32 index, char* name) {
  char text[96] = {};
  // The buffer is traced as an address only, because the library has not filled it yet.
  std::snprintf(text, sizeof(text), "\nCHbaApi GetAdaptName: Idx %d Buf %p", static_cast<int>(index),
                static_cast<void*>(name));
  selvid::TraceAtLevel(kCallLevel, text);
  if (entries_.getAdapterName == nullptr) {
    TraceUndefined("GetAdapterName");
    return HBA_STATUS_ERROR;
  }
  return entries_.getAdapterName(index, name);
}

HBA_HANDLE CHbaApi::OpenAdapter(char* name) {
  Trace(kCallLevel, "OpenAdapter");
  if (entries_.openAdapter == nullptr) {
    TraceUndefined("OpenAdapter");
    // InventoryAdapter takes 0 as "not opened" and skips the adapter.
    return 0;
  }
  return entries_.openAdapter(name);
}

void CHbaApi::CloseAdapter(HBA_HANDLE handle) {
  Trace(kCallLevel, "Close Adapter");
  if (entries_.closeAdapter != nullptr) entries_.closeAdapter(handle);
}

HBA_STATUS CHbaApi::GetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* attributes) {
  if (entries_.getAdapterAttributes == nullptr) {
    TraceUndefined("GetAdapterAttributes");
    // The record stays untouched here, so callers must test the status before they read it.
    return HBA_STATUS_ERROR;
  }
  return entries_.getAdapterAttributes(handle, attributes);
}

HBA_STATUS CHbaApi::GetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 port, HBA_PORTATTRIBUTES* attributes) {
  if (entries_.getAdapterPortAttributes == nullptr) {
    TraceUndefined("GetAdapterPortAttributes");
    return HBA_STATUS_ERROR;
  }
  return entries_.getAdapterPortAttributes(handle, port, attributes);
}

// Both port and discovered are zero-based positions, the first among the adapter's ports and the
// second among the ports found behind that one.
HBA_STATUS CHbaApi::GetDiscoveredPortAttributes(HBA_HANDLE handle, HBA_UINT32 port, HBA_UINT32 discovered,
                                                HBA_PORTATTRIBUTES* attributes) {
  if (entries_.getDiscoveredPortAttributes == nullptr) {
    TraceUndefined("GetDiscoveredPortAttributes");
    return HBA_STATUS_ERROR;
  }
  return entries_.getDiscoveredPortAttributes(handle, port, discovered, attributes);
}

HBA_STATUS CHbaApi::GetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO* info) {
  if (entries_.getRnidMgmtInfo == nullptr) {
    TraceUndefined("GetRNIDMgmtInfo");
    return HBA_STATUS_ERROR;
  }
  return entries_.getRnidMgmtInfo(handle, info);
}

HBA_STATUS CHbaApi::SendScsiInquiry(HBA_HANDLE handle, HBA_WWN portWwn, HBA_UINT64 lun, HBA_UINT8 evpd,
                                    HBA_UINT32 pageCode, void* response, HBA_UINT32 responseSize, void* sense,
                                    HBA_UINT32 senseSize) {
  if (entries_.sendScsiInquiry == nullptr) {
    // This line has no blank behind its colon.
    selvid::TraceAtLevel(kCallLevel, "\nCHbaApi             :SendScsiInquiry undefined");
    return HBA_STATUS_ERROR;
  }
  // The sizes go by value, so the library cannot hand back through them how much it wrote.
  return entries_.sendScsiInquiry(handle, portWwn, lun, evpd, pageCode, response, responseSize, sense, senseSize);
}

void CHbaApi::RefreshAdapterConfiguration() {
  Trace(kCallLevel, "Refresh Adapter Config");
  // The walk calls this before it asks for the number of adapters, so that the count follows the
  // refresh.
  if (entries_.refreshAdapterConfiguration != nullptr) entries_.refreshAdapterConfiguration();
}

void CHbaApi::RefreshInformation(HBA_HANDLE handle) {
  Trace(kCallLevel, "Refresh Info");
  if (entries_.refreshInformation != nullptr) entries_.refreshInformation(handle);
}
