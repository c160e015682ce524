// "System_Ids_2_Abstract_Ids.txt" beside the plug-in: board D-numbers, native chassis IDs and
// models mapped to abstract chassis IDs and the blade flag.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "selvid/ExportGuard.h"
#include "selvid/ExportedLists.h"
#include "selvid/SelvidApi.h"
#include "selvid/StdioFile.h"
#include "selvid/core/SelvidCodes.h"
#include "selvid/core/TextRules.h"

extern "C" {
// Starts out null; ReadSystemIdFile appends its rows to whatever the list already holds.
system_id_file_entry** system_id_entry_list = nullptr;
}

namespace selvid {
namespace {

constexpr const char* kModuleName = "Selvid.dll";
constexpr const char* kFileName = "System_Ids_2_Abstract_Ids.txt";
constexpr DWORD kPathBufferSize = 1024;
constexpr int kLineBufferSize = 1024;  // a longer line is read in parts, each part a line

// Takes the folder from the loaded module, not from the host program, so the table is found
// wherever the host was started.
bool SystemIdFilePath(std::string& path) {
  HMODULE self = ::GetModuleHandleA(kModuleName);
  if (self == nullptr) return false;
  char modulePath[kPathBufferSize] = {};
  const DWORD length = ::GetModuleFileNameA(self, modulePath, kPathBufferSize);
  // A path that fills the whole buffer has been cut off, so it is refused like a failed call.
  if (length == 0 || length >= kPathBufferSize) return false;
  std::string folder(modulePath, length);
  const std::size_t slash = folder.rfind('\\');
  if (slash != std::string::npos) {
    // Cuts the file name and its backslash: C:\Tools\Selvid.dll becomes C:\Tools, and the
    // backslash is put back when the path is joined.
    folder.resize(slash);
  } else {
    char current[kPathBufferSize] = {};
    const DWORD currentLength = ::GetCurrentDirectoryA(kPathBufferSize, current);
    // For a buffer that is too small the call returns the size it needs, which must not be used as
    // a length into current.
    folder.assign(current, currentLength < kPathBufferSize ? currentLength : 0);
  }
  path = folder + "\\" + kFileName;
  return true;
}

// Width is deduced from the field's array type, so the limit follows the record when a field is
// resized.
template <std::size_t Width>
void StoreCell(char (&field)[Width], const std::string& cell) {
  CopyBounded(field, Width, CleanSystemIdCell(cell, Width));
}

// The column order of the file is fixed here. A short row leaves the remaining fields as
// AppendNewEntry made them, and cells after the fifth are ignored.
void FillEntry(system_id_file_entry& entry, const std::vector<std::string>& cells) {
  if (cells.size() > 0) StoreCell(entry.d_number, cells[0]);
  if (cells.size() > 1) StoreCell(entry.chassis_id, cells[1]);
  if (cells.size() > 2) StoreCell(entry.abstract_chassis_id, cells[2]);
  if (cells.size() > 3) StoreCell(entry.model_name, cells[3]);
  if (cells.size() > 4) StoreCell(entry.blade, cells[4]);
}


int ReadSystemIdFile() {
  std::string path;
  if (!SystemIdFilePath(path)) return RET_NO_MODULE_PATH;
  StdioFile input(std::fopen(path.c_str(), "r"));
  if (input.get() == nullptr) return RET_NO_SYSTEM_ID_FILE;
  char line[kLineBufferSize];
  while (std::fgets(line, sizeof(line), input.get()) != nullptr) {
    if (IsTableComment(line)) continue;
    const std::vector<std::string> cells = SplitTableCells(line);
    // Checked before the append, so a line without cells adds no entry to the list.
    if (cells.empty()) continue;
    system_id_file_entry* entry = AppendNewEntry(system_id_entry_list);
    if (entry == nullptr) return RET_OUT_OF_MEMORY;  // the rows read so far stay in the list
    FillEntry(*entry, cells);
  }
  // Closed by hand because the result is needed; the owner's destructor then has nothing left to
  // close. The early return above relies on that destructor.
  const int closed = input.Close();
  // With ExternalDebugControl set, a failed close is not reported; otherwise the fclose result is
  // the export's answer.
  return ExternalDebugControl ? RET_OK : closed;
}

}  // namespace
}  // namespace selvid

extern "C" int Read_System_ID_File() {
  return selvid::Guarded(selvid::RET_OUT_OF_MEMORY, [] { return selvid::ReadSystemIdFile(); });
}
