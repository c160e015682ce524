// The plug-in's export surface as its host sees it: the declarations a Microsoft-compatible
// compiler decorates into the names the host binds. Written from the interface tables, not
// from the library's own header, so a wrong name in the export table cannot hide in both.
// Compiled only by clang in Microsoft mode for the export check; never part of the library.
#pragma once

// Below, these types appear solely behind pointers, so incomplete declarations are enough. The tag
// and the choice of struct over class both enter a decorated name, so changing either here changes
// the symbol of each function or variable that mentions the type.
struct _iobuf;
// A typedef leaves no trace in a decorated name: the last parameter of PrintDebug is encoded as a
// pointer to struct _iobuf, whatever the alias is called.
typedef struct _iobuf FILE;
struct HBA_wwn;
struct system_id_file_entry;
struct fc_config_file_entry;
struct fc_ctrl_info;
struct fc_port_info;
struct fc_scsi_inquiry;

// The class keyword counts, since operator= returns and takes this type and a struct would be
// encoded differently. Public access is part of a member's decorated name as well.
class CSelvid {
 public:
  CSelvid();
  CSelvid& operator=(const CSelvid&);
};

extern "C" {
// C linkage keeps parameter and return types out of the names in this block. A changed signature
// would therefore leave the name as it is, and no two functions here can share a name.
int GetDllVersion();
char* GetConditionAlias(unsigned, char*);
char* GetExecutionAlias(unsigned, char*);
int GetCondition_0(int, int, char*);
int GetCondition_1(int, int, char*);
int GetCondition_2(int, int, char*);
int GetCondition_3(int, int, char*);
int GetCondition_4(int, int, char*);
int GetCondition_5(int, int, char*);
int GetCondition_6(int, int, char*);
int GetCondition_7(int, int, char*);
int GetCondition_8(int, int, char*);
int SetExecution_0(int, int, char*, char*);
int SetExecution_1(int, int, char*, char*);
int SetExecution_2(int, int, char*, char*);
int SetExecution_3(int, int, char*, char*);
int SetExecution_4(int, int, char*, char*);
int SetExecution_5(int, int, char*, char*);
}

// From here on names have C++ linkage: parameter types, return type and calling convention are all
// encoded. The convention is the compiler's default, as none is written. Turning bool into int, or
// char* into const char*, would name a different symbol.
int fnSelvid();
// Without extern this line would define the variable instead of naming the one to import. A
// variable's type is encoded too.
extern int nSelvid;

bool Is_Valid_System(char*, bool);
bool Is_Valid_Chassis(char*, bool);
bool Is_Valid_Systemboard(char*, bool);
bool Is_ChassisBoardID_Available(char*, bool);
bool Is_ChassisID_Available(bool);
bool Is_BoardID_Available(bool);
int Get_Chassis_ID(char*, bool);
int Get_Abstract_Chassis_ID(char*, bool);
int Get_Native_Chassis_ID(char*, bool);
int Get_WMI_Chassis_ID(char*, bool);
int Get_SMBIOS_Chassis_ID(char*, bool);
int Get_Model_Name(char*, bool);
bool Get_Systemboard_D_Nummer(char*, bool);
bool Get_Systemboard_Info(char*, bool, bool*);
bool Get_Native_Systemboard_DNumber(char*, bool, bool*);
bool Get_WMI_Systemboard_Info(char*, bool, bool*);
bool Get_SMBIOS_Systemboard_Info(char*, bool, bool*);
bool Is_Virtual_Machine(bool);
bool Is_Virtual_Systemboard(bool);
bool Is_Blade_System();
bool Is_PVX_Chassis(bool);
bool Get_System_Info_REGISTRY(char*, char*, bool, bool*);
int getSubKeyValue(char*, char*, int, void*, unsigned);
int getSubKeyValue_X64(char*, char*, int, void*, unsigned);
bool checkZKWkey();
bool createZKWkey();
bool checkZKQkey();
bool createZKQkey();

int Read_System_ID_File();
// Both pointer levels belong to the variable's symbol.
extern system_id_file_entry** system_id_entry_list;

int GetWindowsVersion(int*, int*, int*);
bool Get_Windows_Version_Info_REGISTRY(char*, int, int*, int*, int*);
int getRegistryValue(char*, char*, int, void*, unsigned);
bool Is_Valid_Windows(char*);
bool Is_GreaterEqual_WinMinVer(char*);
bool Is_LessEqual_WinMaxVer(char*);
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

bool DLL_FindFirstFile(char*, char*);

int Is_Zarn_available(bool);
int Is_Pendra_available(bool, char*);
int Is_Orbin_available(bool);
int GetWelkonVersion(char*, char*, bool, char*);
int GetOrbinVersion(char*, char*, bool);
int GetAppVersion(char*, char*);
int CheckForRivalApplication(char*);

int Get_Chassis_ID_Zarn(char*, bool);
// unsigned long and unsigned are both 32 bits wide on Windows but are encoded differently, so they
// cannot be swapped here.
int Get_CabinetNumber_Zarn(unsigned long*, bool);
int Get_CabinetModel_Zarn(char*, bool);
int Get_Systemboard_Sachnummer_Zarn(char*, bool);
int Get_Systemboard_Model_Zarn(char*, bool);
int Get_BIOS_Version(char*, bool);
int Get_QVB_Firmware_Zarn(char*, bool);
int Get_QVB_Model_Zarn(char*, bool);

int Get_FC_Ctrl_Peripherals();
int Read_FC_Config_File(char*);
char* PrintWWN(HBA_wwn*, char*);
int string2int(char*, int);
fc_ctrl_info* get_new_ctrl_info_entry();
fc_port_info* get_new_port_info_entry();
fc_scsi_inquiry* get_new_inquiry_entry();
extern fc_config_file_entry** fc_config_entry_list;
extern fc_ctrl_info** fc_ctrl_info_list;

int CheckBitLocker();
int OldTestFunction();

void PrintDLLVersion();
bool PrintDebug(int, char*, FILE*);
bool PrintDbgStd(int, char*, FILE*);
FILE* OpenDebugFile();
int CloseDebugFile(int);
extern int VerboseLevel;
extern bool PrintDebugOnScreen;
extern bool ExternalDebugControl;
extern bool IDsFromRegistry;
