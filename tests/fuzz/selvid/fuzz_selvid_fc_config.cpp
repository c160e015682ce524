// The FC configuration reader on any file: every stored text ends inside its field, every
// converted id is a valid (non-negative) value, a failure names a line of the file, and the
// number conversion of any text ends with -1, or a value whose text it could read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "selvid/core/FcConfigFile.h"
#include "selvid/core/FcRules.h"

namespace {

template <std::size_t Width>
void CheckText(const char (&field)[Width]) {
  if (std::memchr(field, '\0', Width) == nullptr) std::abort();
}

void CheckAndFree(fc_config_file_entry** list) {
  for (std::size_t index = 0; list != nullptr && list[index] != nullptr; ++index) {
    fc_config_file_entry* row = list[index];
    CheckText(row->text1);
    CheckText(row->vendor_id_text);
    CheckText(row->sub_system_id_text);
    CheckText(row->text10);
    CheckText(row->text12);
    CheckText(row->text13);
    if (row->vendor_id < 0 || row->device_id < 0 || row->sub_vendor_id < 0 || row->sub_system_id < 0) std::abort();
    for (fc_peripheral_entry* peripheral = row->first_peripheral; peripheral != nullptr;) {
      CheckText(peripheral->first);
      CheckText(peripheral->second);
      CheckText(peripheral->third);
      fc_peripheral_entry* next = peripheral->next;
      std::free(peripheral);
      peripheral = next;
    }
    std::free(row);
  }
  std::free(list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::rewind(file);
  fc_config_file_entry** list = nullptr;
  const selvid::FcConfigOutcome outcome = selvid::ReadFcConfigRows(file, list);
  std::fclose(file);
  if (outcome.code != 0 && (outcome.line < 1 || static_cast<std::size_t>(outcome.line) > size)) std::abort();
  CheckAndFree(list);

  std::string text(reinterpret_cast<const char*>(data), size);
  text.push_back('\0');
  const selvid::NumberConversion converted = selvid::ConvertNumberText(&text[0], 16);
  if (converted.overflow && converted.value != -1) std::abort();
  return 0;
}
