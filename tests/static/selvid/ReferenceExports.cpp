// Refers to every declaration of SelvidDeclarations.h, so that the object file clang makes of
// it lists each decorated name the host binds as an undefined symbol.
#include "tests/static/selvid/SelvidDeclarations.h"

// Declared without a body, so the compiler cannot see that the pointer goes unused and has to keep
// each reference passed to it.
extern "C" void Use(const void*);

// Takes the address without calling anything, so one form serves functions and variables alike.
// USE(nSelvid) becomes Use(reinterpret_cast<const void*>(&nSelvid)). An overloaded name would not
// compile here, because the cast gives the compiler no type to choose by.
#define USE(name) Use(reinterpret_cast<const void*>(&name))

// C++ gives no way to take a constructor's address, so the class is exercised by real use: a
// default construction and a copy assignment. The references in the signature avoid needing a copy
// constructor.
void UseMembers(CSelvid& target, const CSelvid& source) {
  CSelvid constructed;
  target = source;
  // Letting the address escape keeps the otherwise unused object from being optimized away.
  Use(&constructed);
}

// Nobody has to call this function: its external linkage makes the compiler emit the body. As a
// static function it could be dropped, together with its references. A new declaration needs its
// own entry here, or its name stays out of the symbol list; the order of entries does not matter.
void UseEverything() {
  USE(GetDllVersion); USE(GetConditionAlias); USE(GetExecutionAlias);
  USE(GetCondition_0); USE(GetCondition_1); USE(GetCondition_2); USE(GetCondition_3); USE(GetCondition_4);
  USE(GetCondition_5); USE(GetCondition_6); USE(GetCondition_7); USE(GetCondition_8);
  USE(SetExecution_0); USE(SetExecution_1); USE(SetExecution_2); USE(SetExecution_3); USE(SetExecution_4);
  USE(SetExecution_5);
  USE(fnSelvid); USE(nSelvid);
  USE(Is_Valid_System); USE(Is_Valid_Chassis); USE(Is_Valid_Systemboard); USE(Is_ChassisBoardID_Available);
  USE(Is_ChassisID_Available); USE(Is_BoardID_Available); USE(Get_Chassis_ID); USE(Get_Abstract_Chassis_ID);
  USE(Get_Native_Chassis_ID); USE(Get_WMI_Chassis_ID); USE(Get_SMBIOS_Chassis_ID); USE(Get_Model_Name);
  USE(Get_Systemboard_D_Nummer); USE(Get_Systemboard_Info); USE(Get_Native_Systemboard_DNumber);
  USE(Get_WMI_Systemboard_Info); USE(Get_SMBIOS_Systemboard_Info); USE(Is_Virtual_Machine);
  USE(Is_Virtual_Systemboard); USE(Is_Blade_System); USE(Is_PVX_Chassis); USE(Get_System_Info_REGISTRY);
  USE(getSubKeyValue); USE(getSubKeyValue_X64); USE(checkZKWkey); USE(createZKWkey); USE(checkZKQkey);
  USE(createZKQkey);
  USE(Read_System_ID_File); USE(system_id_entry_list);
  USE(GetWindowsVersion); USE(Get_Windows_Version_Info_REGISTRY); USE(getRegistryValue); USE(Is_Valid_Windows);
  USE(Is_GreaterEqual_WinMinVer); USE(Is_LessEqual_WinMaxVer); USE(isWindows2008R2); USE(isWindows2012);
  USE(isWindows2012R2); USE(isWindows2016); USE(Is_Win2000_OS); USE(Is_WinXP_OS); USE(Is_Win2008R2_OS);
  USE(Is_Win2012_OS); USE(Is_Win2012R2_OS); USE(Is_Win2016_OS); USE(Is_WinPE_OS); USE(isOSTypeX86);
  USE(isOSTypeX64);
  USE(DLL_FindFirstFile);
  USE(Is_Zarn_available); USE(Is_Pendra_available); USE(Is_Orbin_available); USE(GetWelkonVersion);
  USE(GetOrbinVersion); USE(GetAppVersion); USE(CheckForRivalApplication);
  USE(Get_Chassis_ID_Zarn); USE(Get_CabinetNumber_Zarn); USE(Get_CabinetModel_Zarn);
  USE(Get_Systemboard_Sachnummer_Zarn); USE(Get_Systemboard_Model_Zarn); USE(Get_BIOS_Version);
  USE(Get_QVB_Firmware_Zarn); USE(Get_QVB_Model_Zarn);
  USE(Get_FC_Ctrl_Peripherals); USE(Read_FC_Config_File); USE(PrintWWN); USE(string2int);
  USE(get_new_ctrl_info_entry); USE(get_new_port_info_entry); USE(get_new_inquiry_entry);
  USE(fc_config_entry_list); USE(fc_ctrl_info_list);
  USE(CheckBitLocker); USE(OldTestFunction);
  USE(PrintDLLVersion); USE(PrintDebug); USE(PrintDbgStd); USE(OpenDebugFile); USE(CloseDebugFile);
  USE(VerboseLevel); USE(PrintDebugOnScreen); USE(ExternalDebugControl); USE(IDsFromRegistry);
}
