// The FC configuration file and the small FC text exports.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "selvid/DebugLevel.h"
#include "selvid/ExportGuard.h"
#include "selvid/SelvidApi.h"
#include "selvid/StdioFile.h"
#include "selvid/core/FcConfigFile.h"
#include "selvid/core/FcRules.h"
#include "selvid/core/SelvidCodes.h"
#include "selvid/core/TextRules.h"

extern "C" {
fc_config_file_entry** fc_config_entry_list = nullptr;
}

namespace selvid {
namespace {

constexpr int kOverflowCode = 1;

// The system's message for an overflowing unsigned conversion.
void ReportOverflow() {
  errno = ERANGE;
  std::perror("strtoul");
}

// Bad cells are reported on the screen only by builds that write debug output at all.
void ReportBadHexCell(const FcConfigOutcome& outcome) {
  if (FileDebugLevel() > 0 && PrintDebugOnScreen) std::fputs(BadHexCellMessage(outcome).c_str(), stderr);
}

// A bad cell once ended the host process; a plug-in must not, so its code is returned instead.
int ReadFcConfigFile(const char* path) {
  if (path == nullptr) return RET_NO_FC_CONFIG_FILE;
  StdioFile file(std::fopen(path, "r"));
  if (file.get() == nullptr) return RET_NO_FC_CONFIG_FILE;
  const FcConfigOutcome outcome = ReadFcConfigRows(file.get(), fc_config_entry_list);
  if (outcome.code == RET_FATAL_ERROR) ReportBadHexCell(outcome);
  if (outcome.code == kOverflowCode) ReportOverflow();
  // What was read is in the list; a stream that fails to close changes nothing of that.
  return outcome.code;
}

}  // namespace
}  // namespace selvid

using namespace selvid;

extern "C" {

int Read_FC_Config_File(char* path) {
  return Guarded(RET_OUT_OF_MEMORY, [&] { return ReadFcConfigFile(path); });
}

char* PrintWWN(HBA_wwn* wwn, char* text) {
  return Guarded<char*>(text, [&] {
    if (text == nullptr) return text;
    CopyBounded(text, kTextBufferSize, wwn == nullptr ? std::string("invalid") : FormatWwn(*wwn));
    return text;
  });
}

int string2int(char* text, int base) {
  return Guarded(-1, [&] {
    const NumberConversion converted = ConvertNumberText(text, base);
    if (converted.overflow) ReportOverflow();
    return converted.value;
  });
}

}  // extern "C"
