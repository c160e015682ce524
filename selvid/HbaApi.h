#pragma once
// CHbaApi: the binding of an adapter vendor's "HbaApi.dll", its Common HBA API functions bound
// by name. Each used function has a forwarding operation that answers a fallback when the
// library lacks it. The binding lives for one inventory.
#include <windows.h>

#include "selvid/core/HbaApiTypes.h"
#include "stub/util/WinHandle.h"

class CHbaApi {
 public:
  CHbaApi() = default;
  ~CHbaApi() = default;  // the module owner frees a library still loaded
  CHbaApi(const CHbaApi&) = delete;
  CHbaApi& operator=(const CHbaApi&) = delete;

  // Loads "HbaApi.dll" from folder when one is given, else (or when that fails) from the
  // system folder, and binds the entry points. True when a library is loaded.
  bool Open(const char* folder);
  void Close();

  bool Loaded() const { return static_cast<bool>(library_); }
  HMODULE Module() const { return library_.get(); }
  DWORD LastError() const { return lastError_; }
  HBA_UINT32 LibraryVersion() const { return version_; }

  HBA_UINT32 GetNumberOfAdapters();
  // name must hold kHbaAdapterNameSize bytes.
  HBA_STATUS GetAdapterName(HBA_UINT32 index, char* name);
  HBA_HANDLE OpenAdapter(char* name);
  void CloseAdapter(HBA_HANDLE handle);
  HBA_STATUS GetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* attributes);
  HBA_STATUS GetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 port, HBA_PORTATTRIBUTES* attributes);
  HBA_STATUS GetDiscoveredPortAttributes(HBA_HANDLE handle, HBA_UINT32 port, HBA_UINT32 discovered,
                                         HBA_PORTATTRIBUTES* attributes);
  HBA_STATUS GetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO* info);
  HBA_STATUS SendScsiInquiry(HBA_HANDLE handle, HBA_WWN portWwn, HBA_UINT64 lun, HBA_UINT8 evpd, HBA_UINT32 pageCode,
                             void* response, HBA_UINT32 responseSize, void* sense, HBA_UINT32 senseSize);
  void RefreshAdapterConfiguration();
  void RefreshInformation(HBA_HANDLE handle);

 private:
  // The library's functions, C calling convention. Those the inventory does not call are kept
  // only as bound addresses.
  using GetVersionFunction = HBA_UINT32(__cdecl*)();
  using GetNumberOfAdaptersFunction = HBA_UINT32(__cdecl*)();
  using GetAdapterNameFunction = HBA_STATUS(__cdecl*)(HBA_UINT32, char*);
  using OpenAdapterFunction = HBA_HANDLE(__cdecl*)(char*);
  using CloseAdapterFunction = void(__cdecl*)(HBA_HANDLE);
  using GetAdapterAttributesFunction = HBA_STATUS(__cdecl*)(HBA_HANDLE, HBA_ADAPTERATTRIBUTES*);
  using GetAdapterPortAttributesFunction = HBA_STATUS(__cdecl*)(HBA_HANDLE, HBA_UINT32, HBA_PORTATTRIBUTES*);
  using GetDiscoveredPortAttributesFunction = HBA_STATUS(__cdecl*)(HBA_HANDLE, HBA_UINT32, HBA_UINT32,
                                                                   HBA_PORTATTRIBUTES*);
  using GetRNIDMgmtInfoFunction = HBA_STATUS(__cdecl*)(HBA_HANDLE, HBA_MGMTINFO*);
  using RefreshAdapterConfigurationFunction = void(__cdecl*)();
  using RefreshInformationFunction = void(__cdecl*)(HBA_HANDLE);
  using SendScsiInquiryFunction = HBA_STATUS(__cdecl*)(HBA_HANDLE, HBA_WWN, HBA_UINT64, HBA_UINT8, HBA_UINT32, void*,
                                                       HBA_UINT32, void*, HBA_UINT32);
  using UnusedFunction = FARPROC;

  struct EntryPoints {
    GetVersionFunction getVersion;
    GetNumberOfAdaptersFunction getNumberOfAdapters;
    GetAdapterNameFunction getAdapterName;
    OpenAdapterFunction openAdapter;
    UnusedFunction openAdapterByWwn;
    CloseAdapterFunction closeAdapter;
    GetAdapterAttributesFunction getAdapterAttributes;
    GetAdapterPortAttributesFunction getAdapterPortAttributes;
    GetDiscoveredPortAttributesFunction getDiscoveredPortAttributes;
    UnusedFunction getPortStatistics;
    UnusedFunction getFcpTargetMapping;
    UnusedFunction getFcpTargetMappingV2;
    GetRNIDMgmtInfoFunction getRnidMgmtInfo;
    UnusedFunction getFcpPersistentBinding;
    UnusedFunction getPersistentBindingV2;
    RefreshAdapterConfigurationFunction refreshAdapterConfiguration;
    RefreshInformationFunction refreshInformation;
    UnusedFunction sendReportLuns;
    SendScsiInquiryFunction sendScsiInquiry;
  };

  void BindEntryPoints();

  win::Module library_;
  DWORD lastError_ = 0;
  HBA_UINT32 version_ = 0;
  EntryPoints entries_ = {};
};
