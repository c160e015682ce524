#pragma once
// The plug-in's exported interface. The functions have C linkage inside the library; the
// export table (Selvid_i686.def, Selvid_x64.def) publishes them under the names a Microsoft
// compiler gives these signatures, and the condition/execution interface under plain names.
#include <cstdio>

#include "selvid/core/SelvidRecords.h"

// The sample class of the library: empty, its members return the object.
class CSelvid {
 public:
  CSelvid();
  CSelvid& operator=(const CSelvid& other);
  // What the exported constructor runs. A caller built by a Microsoft compiler takes the
  // object back from a constructor, which ours does not return; this member does.
  CSelvid* Construct();
};

extern "C" {

// Condition and execution interface (plain names). The two leading values are the host's
// and are ignored.
int GetDllVersion();
char* GetConditionAlias(unsigned index, char* buffer);
char* GetExecutionAlias(unsigned index, char* buffer);
int GetCondition_0(int, int, char* text);
int GetCondition_1(int, int, char* text);
int GetCondition_2(int, int, char* text);
int GetCondition_3(int, int, char* text);
int GetCondition_4(int, int, char* text);
int GetCondition_5(int, int, char* text);
int GetCondition_6(int, int, char* text);
int GetCondition_7(int, int, char* text);
int GetCondition_8(int, int, char* text);
int SetExecution_0(int, int, char* first, char* second);
int SetExecution_1(int, int, char* first, char* second);
int SetExecution_2(int, int, char* first, char* second);
int SetExecution_3(int, int, char* first, char* second);
int SetExecution_4(int, int, char* first, char* second);
int SetExecution_5(int, int, char* first, char* second);

// Exported variables. A Microsoft-compiled host reads each bool as one byte.
static_assert(sizeof(bool) == 1, "the exported flags are one byte wide");
extern int VerboseLevel;
extern bool PrintDebugOnScreen;
extern bool ExternalDebugControl;
extern bool IDsFromRegistry;
extern int nSelvid;
extern system_id_file_entry** system_id_entry_list;
extern fc_config_file_entry** fc_config_entry_list;
extern fc_ctrl_info** fc_ctrl_info_list;

int fnSelvid();

// Chassis and board checks, chassis ID, system board, machine kind, stored IDs.
bool Is_Valid_System(char* text, bool publish);
bool Is_Valid_Chassis(char* list, bool publish);
bool Is_Valid_Systemboard(char* list, bool publish);
bool Is_ChassisBoardID_Available(char* text, bool publish);
bool Is_ChassisID_Available(bool publish);
bool Is_BoardID_Available(bool publish);
int Get_Chassis_ID(char* out, bool publish);
int Get_Abstract_Chassis_ID(char* out, bool publish);
int Get_Native_Chassis_ID(char* out, bool publish);
int Get_WMI_Chassis_ID(char* out, bool publish);
int Get_SMBIOS_Chassis_ID(char* out, bool publish);
int Get_Model_Name(char* out, bool publish);
bool Get_Systemboard_D_Nummer(char* out, bool publish);
bool Get_Systemboard_Info(char* out, bool publish, bool* reserved);
bool Get_Native_Systemboard_DNumber(char* out, bool publish, bool* reserved);
bool Get_WMI_Systemboard_Info(char* out, bool publish, bool* reserved);
bool Get_SMBIOS_Systemboard_Info(char* out, bool publish, bool* reserved);
bool Is_Virtual_Machine(bool publish);
bool Is_Virtual_Systemboard(bool publish);
bool Is_Blade_System();
bool Is_PVX_Chassis(bool publish);
bool Get_System_Info_REGISTRY(char* valueName, char* out, bool publish, bool* found);
int getSubKeyValue(char* key, char* valueName, int type, void* out, unsigned size);
int getSubKeyValue_X64(char* key, char* valueName, int type, void* out, unsigned size);
bool checkZKWkey();
bool createZKWkey();
bool checkZKQkey();
bool createZKQkey();

// System-ID file.
int Read_System_ID_File();

// Windows version and platform.
int GetWindowsVersion(int* major, int* minor, int* build);
bool Get_Windows_Version_Info_REGISTRY(char* text, int size, int* major, int* minor, int* build);
int getRegistryValue(char* key, char* valueName, int type, void* out, unsigned size);
bool Is_Valid_Windows(char* text);
bool Is_GreaterEqual_WinMinVer(char* version);
bool Is_LessEqual_WinMaxVer(char* version);
bool isWindows2008R2();
bool isWindows2012();
bool isWindows2012R2();
bool isWindows2016();
bool Is_Win2000_OS();
bool Is_WinXP_OS();
bool Is_Win2008R2_OS();
bool Is_Win2012_OS();
bool Is_Win2012R2_OS();
bool Is_Win2016_OS();
bool Is_WinPE_OS();
bool isOSTypeX86();
bool isOSTypeX64();

// Files.
bool DLL_FindFirstFile(char* pattern, char* nameOut);

// Management components.
int Is_Zarn_available(bool publish);
int Is_Pendra_available(bool publish, char* out);
int Is_Orbin_available(bool publish);
int GetWelkonVersion(char* a, char* b, bool publish, char* c);
int GetOrbinVersion(char* a, char* b, bool publish);
int GetAppVersion(char* a, char* b);
int CheckForRivalApplication(char* text);

// Zarn server.
int Get_Chassis_ID_Zarn(char* out, bool publish);
int Get_CabinetNumber_Zarn(unsigned long* out, bool publish);
int Get_CabinetModel_Zarn(char* out, bool publish);
int Get_Systemboard_Sachnummer_Zarn(char* out, bool publish);
int Get_Systemboard_Model_Zarn(char* out, bool publish);
int Get_BIOS_Version(char* out, bool publish);
int Get_QVB_Firmware_Zarn(char* out, bool publish);
int Get_QVB_Model_Zarn(char* out, bool publish);

// FC inventory.
int Get_FC_Ctrl_Peripherals();
int Read_FC_Config_File(char* path);
char* PrintWWN(HBA_wwn* wwn, char* text);
int string2int(char* text, int base);
fc_ctrl_info* get_new_ctrl_info_entry();
fc_port_info* get_new_port_info_entry();
fc_scsi_inquiry* get_new_inquiry_entry();

// WMI.
int CheckBitLocker();
int OldTestFunction();

// Debug output.
void PrintDLLVersion();
bool PrintDebug(int level, char* text, FILE* file);
bool PrintDbgStd(int level, char* text, FILE* file);
FILE* OpenDebugFile();
int CloseDebugFile(int mode);

}  // extern "C"

namespace selvid {
// Not exported. Sets name=value in the run-time library's environment and the process's;
// 0, or RET_FATAL_ERROR when it could not be set.
int PublishToEnvironment(const char* name, const char* value);
}  // namespace selvid
