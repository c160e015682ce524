// Families whose sources are not part of this build yet: FC inventory and WMI listings. Each
// export answers "not available" until its module arrives; the small FC helpers that need no
// adapter library are complete.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "selvid/ExportGuard.h"
#include "selvid/ExportedLists.h"
#include "selvid/SelvidApi.h"
#include "selvid/core/SelvidCodes.h"

extern "C" {
fc_config_file_entry** fc_config_entry_list = nullptr;
fc_ctrl_info** fc_ctrl_info_list = nullptr;
}

namespace selvid {
namespace {
fc_scsi_inquiry** g_inquiryList = nullptr;
}  // namespace
}  // namespace selvid

using namespace selvid;

extern "C" {

int Get_FC_Ctrl_Peripherals() { return RET_NO_HBA_LIBRARY; }
int Read_FC_Config_File(char*) { return RET_NO_FC_CONFIG_FILE; }
int CheckBitLocker() { return RET_NOT_FOUND; }
int OldTestFunction() { return RET_NOT_FOUND; }

char* PrintWWN(HBA_wwn* wwn, char* text) {
  return Guarded<char*>(text, [&] {
    if (text == nullptr) return text;
    if (wwn == nullptr) {
      std::strcpy(text, "invalid");
      return text;
    }
    const std::uint8_t* b = wwn->wwn;
    std::snprintf(text, kTextBufferSize, "%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4],
                  b[5], b[6], b[7]);
    return text;
  });
}

int string2int(char* text, int base) {
  return Guarded(-1, [&] {
    if (text == nullptr || *text == '\0' || base < 2 || base > 36) return -1;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, base);
    if (*end != '\0' || errno == ERANGE || value < -2147483647L - 1 || value > 2147483647L) return -1;
    return static_cast<int>(value);
  });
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
