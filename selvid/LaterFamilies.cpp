// Families whose sources are not part of this build yet: management components and the Zarn
// server. Each export answers "not available" until its module arrives.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "selvid/ExportGuard.h"
#include "selvid/ExportedLists.h"
#include "selvid/SelvidApi.h"
#include "selvid/core/SelvidCodes.h"

using namespace selvid;

extern "C" {

int Is_Zarn_available(bool) { return 0; }
int Is_Pendra_available(bool, char*) { return 0; }
int Is_Orbin_available(bool) { return 0; }
int GetWelkonVersion(char*, char*, bool, char*) { return RET_NOTINSTALLED; }
int GetOrbinVersion(char*, char*, bool) { return RET_NOTINSTALLED; }
int GetAppVersion(char*, char*) { return RET_NOTINSTALLED; }
int CheckForRivalApplication(char*) { return 0; }

int Get_Chassis_ID_Zarn(char*, bool) { return RET_NOT_FOUND; }
int Get_CabinetNumber_Zarn(unsigned long*, bool) { return RET_NOT_FOUND; }
int Get_CabinetModel_Zarn(char*, bool) { return RET_NOT_FOUND; }
int Get_Systemboard_Sachnummer_Zarn(char*, bool) { return RET_NOT_FOUND; }
int Get_Systemboard_Model_Zarn(char*, bool) { return RET_NOT_FOUND; }
int Get_BIOS_Version(char*, bool) { return RET_NOT_FOUND; }
int Get_QVB_Firmware_Zarn(char*, bool) { return RET_NOT_FOUND; }
int Get_QVB_Model_Zarn(char*, bool) { return RET_NOT_FOUND; }

}  // extern "C"
