// System identification: every source answers "not found" until the hardware library arrives.
#include "ExportGuard.h"
#include "SelvidApi.h"
#include "SelvidCodes.h"

extern "C" {
bool IDsFromRegistry = false;
system_id_file_entry** system_id_entry_list = nullptr;
}

using namespace selvid;

extern "C" {

bool Is_Valid_System(char*, bool) { return false; }
bool Is_Valid_Chassis(char*, bool) { return false; }
bool Is_Valid_Systemboard(char*, bool) { return false; }
bool Is_ChassisBoardID_Available(char*, bool) { return false; }
bool Is_ChassisID_Available(bool) { return false; }
bool Is_BoardID_Available(bool) { return false; }
int Get_Chassis_ID(char*, bool) { return RET_NOT_FOUND; }
int Get_Abstract_Chassis_ID(char*, bool) { return RET_NOT_FOUND; }
int Get_Native_Chassis_ID(char*, bool) { return RET_NOT_FOUND; }
int Get_WMI_Chassis_ID(char*, bool) { return RET_NOT_FOUND; }
int Get_SMBIOS_Chassis_ID(char*, bool) { return RET_NOT_FOUND; }
int Get_Model_Name(char*, bool) { return RET_NOT_FOUND; }
bool Get_Systemboard_D_Nummer(char*, bool) { return false; }
bool Get_Systemboard_Info(char*, bool, bool*) { return false; }
bool Get_Native_Systemboard_DNumber(char*, bool, bool*) { return false; }
bool Get_WMI_Systemboard_Info(char*, bool, bool*) { return false; }
bool Get_SMBIOS_Systemboard_Info(char*, bool, bool*) { return false; }
bool Is_Virtual_Machine(bool) { return false; }
bool Is_Virtual_Systemboard(bool) { return false; }
bool Is_Blade_System() { return false; }
bool Is_PVX_Chassis(bool) { return false; }
bool Get_System_Info_REGISTRY(char*, char*, bool, bool*) { return false; }
int getSubKeyValue(char*, char*, int, void*, unsigned) { return 1; }
int getSubKeyValue_X64(char*, char*, int, void*, unsigned) { return 1; }
bool checkZKWkey() { return false; }
bool createZKWkey() { return true; }
bool checkZKQkey() { return false; }
bool createZKQkey() { return true; }
int Read_System_ID_File() { return RET_NO_SYSTEM_ID_FILE; }

}  // extern "C"
