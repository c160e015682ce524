// System identification: model name, chassis ID and system-board D-number from the hardware
// library, the stored values and the System-ID mapping; list matching; machine kinds.
#include <cstring>
#include <string>

#include "selvid/DornikRegistry.h"
#include "selvid/ExportGuard.h"
#include "selvid/SelvidApi.h"
#include "selvid/core/SelvidCodes.h"
#include "selvid/core/TextRules.h"
#include "tools/trelwyn/Trelwyn.h"

extern "C" {
// Gates only the reading of stored values in StoredValue; PersistChassis and PersistBoard write
// whenever publish is set, whatever this flag says.
bool IDsFromRegistry = false;
}

namespace selvid {
namespace {

constexpr int kModelSelector = 0;
constexpr int kBoardSelector = 1;
constexpr int kChassisSelector = 2;
constexpr const char* kChassisValue = "Chassis";
constexpr const char* kBoardValue = "systemBoard";
// Stands between the D-number and the full board text in the stored board value; StoredValue
// splits there.
constexpr const char* kBoardSeparator = "==";

using SourceFunction = int (*)(int, char*, int);

// A source value: a zeroed 512-byte buffer filled by the library; a failed call, an empty text
// or 1 to 30 blanks count as missing.
bool ReadSource(SourceFunction source, int selector, std::string& value) {
  char buffer[kTextBufferSize] = {};
  const int delivered = source(selector, buffer, kTextBufferSize);
  buffer[kTextBufferSize - 1] = '\0';  // whatever the library did, the text ends inside
  // value stays untouched on a miss, so callers can chain several sources with || into the same
  // string.
  if (delivered == 0 || IsMissingValue(buffer)) return false;
  value = buffer;
  return true;
}

bool Publish(bool publish, const char* name, const std::string& value) {
  // With publish off the answer is true and nothing is written, so false has one meaning: the
  // variable could not be set.
  return !publish || PublishToEnvironment(name, value.c_str()) == RET_OK;
}

bool ZarnOrWinPE(bool publish) { return Is_Zarn_available(publish) != 0 || Is_WinPE_OS(); }

// Without publish nothing is stored; with publish the chassis ID goes to "Chassis".
int PersistChassis(bool publish, const std::string& chassis) {
  if (!publish) return RET_OK;
  EnsureDornikKey();
  // RET_FATAL_ERROR tells "known but not stored" apart from "not found"; StoredIntoBuffer relies
  // on this to hand the value out anyway.
  return WriteDornikText(kChassisValue, chassis) ? RET_OK : RET_FATAL_ERROR;
}

bool PersistBoard(bool publish, const std::string& stored) {
  if (!publish) return true;
  EnsureDornikKey();
  return WriteDornikText(kBoardValue, stored);
}

int ModelName(bool publish, std::string& model) {
  std::string value;
  if (!ReadSource(WMISystemInfo, kModelSelector, value)) return RET_NOT_FOUND;
  // The environment gets the raw text, while the caller gets the trimmed one made below.
  if (!Publish(publish, "CHASSISMODEL", value)) return RET_NOT_FOUND;
  // Quotes, tabs and line feeds become blanks, trailing blanks go, leading blanks stay.
  value.push_back('\0');
  // TrimField works in place on a terminated text, hence the null pushed behind the string.
  // Assigning from c_str() then copies up to the first null, which drops both that null and
  // whatever was trimmed off.
  TrimField(&value[0]);
  model = value.c_str();
  return RET_OK;
}

// Even when the answer is false, model may have been overwritten and CHASSISMODEL published.
// Callers that go on must treat their string as unset.
bool VirtualModel(bool publish, std::string& model) {
  return ModelName(publish, model) == RET_OK && HasVirtualPrefix(model.c_str());
}

int ZarnText(int (*query)(char*, bool), bool publish, std::string& value) {
  // No size is passed to query, so the functions used here must keep within 512 bytes.
  char buffer[kTextBufferSize] = {};
  if (query(buffer, publish) != RET_OK || IsMissingValue(buffer)) return RET_NOT_FOUND;
  value = buffer;
  return RET_OK;
}

int NativeChassis(bool publish, std::string& chassis) {
  // On a virtual machine the model name itself serves as the chassis ID, so the hardware's chassis
  // values are not asked for. Otherwise WMI is asked before SMBIOS, and the Zarn query comes last.
  if (VirtualModel(publish, chassis)) return RET_OK;
  if (ReadSource(WMISystemInfo, kChassisSelector, chassis)) return RET_OK;
  if (ReadSource(SMBIOSSystemInfo, kChassisSelector, chassis)) return RET_OK;
  if (!ZarnOrWinPE(publish)) return RET_NOT_FOUND;
  return ZarnText(Get_Chassis_ID_Zarn, publish, chassis);
}

bool SystemBoard(bool publish, std::string& board) {
  // SMBIOS goes first here, the reverse of the chassis order. Once a source delivers, a failed
  // publication ends the call with false; no further source is tried.
  if (ReadSource(SMBIOSSystemInfo, kBoardSelector, board) || ReadSource(WMISystemInfo, kBoardSelector, board)) {
    return Publish(publish, "SACHNUMMER", board);
  }
  if (!ZarnOrWinPE(publish)) return false;
  return ZarnText(Get_Systemboard_Model_Zarn, publish, board) == RET_OK;
}

bool BoardFromOneSource(SourceFunction source, bool publish, std::string& board) {
  return ReadSource(source, kBoardSelector, board) && Publish(publish, "SACHNUMMER", board);
}

// dNumber is set before the value is stored, so false can come with a filled string.
// Get_Systemboard_D_Nummer depends on that to tell a failed store from a board without a D-number.
bool DNumber(bool publish, std::string& dNumber) {
  std::string board;
  if (!SystemBoard(publish, board)) return false;
  const std::string fromD = DNumberOf(board);
  if (!fromD.empty()) {
    dNumber = fromD;
    return PersistBoard(publish, StoredBoardText(fromD, board));
  }
  if (!HasVirtualBoardPrefix(board.c_str())) return false;
  // A virtual board carries no D-number, so its whole text stands in for one and is stored without
  // a separator.
  dNumber = board;
  return PersistBoard(publish, board);
}

bool StoredValue(const char* valueName, bool publish, std::string& value, bool* found) {
  if (valueName == nullptr || !IDsFromRegistry) return false;
  std::string stored;
  if (!ReadDornikText(valueName, stored)) return false;
  // Set before publishing, so that a caller can tell a value that is missing from one that was
  // read but could not be published.
  if (found != nullptr) *found = true;
  if (std::strcmp(valueName, kBoardValue) == 0) {
    const std::size_t separator = stored.find(kBoardSeparator);
    // A stored "D1234==D1234-A11" gives the caller "D1234" and publishes "D1234-A11". Without a
    // separator find returns npos, substr takes the whole text, and both are the same.
    value = stored.substr(0, separator);
    const std::string full =
        separator == std::string::npos ? stored : stored.substr(separator + std::strlen(kBoardSeparator));
    return Publish(publish, "SACHNUMMER", full);
  }
  value = stored;
  // Any name other than the board's is handled as a chassis ID and published as such.
  return Publish(publish, "CHASSISID", stored);
}

bool StartsWithCell(const std::string& value, const char* cell) {
  // A prefix test, case-sensitive: the cell "D1234" accepts "D1234-A11". An empty cell has length
  // 0 and accepts every value, so it acts as a wildcard.
  return std::strncmp(value.c_str(), cell, std::strlen(cell)) == 0;
}

// The first System-ID row for this board, chassis and model that names an abstract chassis ID.
std::string AbstractFromTable(const std::string& dNumber, const std::string& native, bool publish) {
  std::string abstract;
  // The list is an array of pointers closed by a null pointer; the list itself may be null as
  // well.
  for (system_id_file_entry** entry = system_id_entry_list; entry != nullptr && *entry != nullptr; ++entry) {
    const system_id_file_entry& row = **entry;
    if (!StartsWithCell(dNumber, row.d_number) || !StartsWithCell(native, row.chassis_id)) continue;
    if (row.model_name[0] != '\0') {
      std::string model;
      // The model is asked for only when a row names one. Unlike the two prefix tests above, it
      // must equal the trimmed model name exactly.
      if (ModelName(publish, model) != RET_OK || model != row.model_name) continue;
    }
    abstract = row.abstract_chassis_id;
    // A matching row with an empty abstract ID does not end the search; a later row may still
    // supply one.
    if (!abstract.empty()) break;
  }
  return abstract;
}

int AbstractChassis(bool publish, std::string& chassis) {
  std::string dNumber;
  // Without a D-number no row can be looked up, so the chassis is not even read.
  if (!DNumber(publish, dNumber)) return RET_NOT_FOUND;
  std::string native;
  bool found = false;
  // The stored chassis ID takes precedence over the hardware, but only if it is not blank and its
  // publication succeeded; otherwise NativeChassis replaces it.
  const bool stored = IDsFromRegistry && StoredValue(kChassisValue, publish, native, &found) &&
                      !IsMissingValue(native.c_str());
  if (!stored && NativeChassis(publish, native) != RET_OK) return RET_NOT_FOUND;
  if (Read_System_ID_File() != RET_OK) return RET_NOT_FOUND;
  chassis = AbstractFromTable(dNumber, native, publish);
  // No mapping is not an error: the native ID is then returned and stored in place of an abstract
  // one.
  if (chassis.empty()) chassis = native;
  return PersistChassis(publish, chassis);
}

int ChassisFromHardware(SourceFunction source, bool publish, std::string& chassis) {
  // -1 means that this source has nothing and lets ChassisId try the next one.
  if (!ReadSource(source, kChassisSelector, chassis)) return -1;
  if (!Publish(publish, "CHASSISID", chassis)) return RET_NOT_FOUND;
  return PersistChassis(publish, chassis);
}

int ChassisId(bool publish, std::string& chassis) {
  if (VirtualModel(publish, chassis)) return PersistChassis(publish, chassis);
  // Only RET_OK ends the search here; every other result moves on to the unmapped hardware values.
  if (AbstractChassis(publish, chassis) == RET_OK) return RET_OK;
  for (SourceFunction source : {WMISystemInfo, SMBIOSSystemInfo}) {
    const int result = ChassisFromHardware(source, publish, chassis);
    // A result of zero or more is final, so SMBIOS is asked only after WMI answered -1.
    if (result >= 0) return result;
  }
  if (!ZarnOrWinPE(publish)) return RET_NOT_FOUND;
  if (ZarnText(Get_Chassis_ID_Zarn, publish, chassis) != RET_OK) return RET_NOT_FOUND;
  return PersistChassis(publish, chassis);
}

// Runs a text operation into the caller's 512-byte buffer.
template <typename Operation>
int IntoBuffer(char* out, Operation operation) {
  // Tested before the operation runs, so a call without a buffer neither publishes nor stores
  // anything.
  if (out == nullptr) return RET_BADCALL;
  std::string value;
  const int result = operation(value);
  if (result == RET_OK) CopyBounded(out, kTextBufferSize, value);
  return result;
}

// The same for the chassis operations, which fail with RET_FATAL_ERROR only when the value was
// found but could not be stored: the caller gets the value all the same.
template <typename Operation>
int StoredIntoBuffer(char* out, Operation operation) {
  if (out == nullptr) return RET_BADCALL;
  std::string value;
  const int result = operation(value);
  // This holds only while an operation sets its value before it returns RET_FATAL_ERROR, as
  // AbstractChassis and ChassisId do through PersistChassis.
  if (result == RET_OK || result == RET_FATAL_ERROR) CopyBounded(out, kTextBufferSize, value);
  return result;
}

template <typename Operation>
bool BoolIntoBuffer(char* out, Operation operation) {
  if (out == nullptr) return false;
  std::string value;
  if (!operation(value)) return false;
  CopyBounded(out, kTextBufferSize, value);
  return true;
}

bool ListHolds(char* list, bool (*value)(bool, std::string&), bool publish) {
  // An empty list matches nothing and returns before any hardware query or publication.
  if (list == nullptr || *list == '\0') return false;
  std::string found;
  if (!value(publish, found)) return false;
  return ListAcceptsValue(list, found.c_str());
}

// Gives ChassisId the signature ListHolds expects; a chassis ID that was found but not stored
// counts as false.
bool ChassisValue(bool publish, std::string& chassis) { return ChassisId(publish, chassis) == RET_OK; }

// The exported list functions take a char*, so the callbacks below need a copy they may pass as
// writable. For an empty string &list[0] points at the terminator, which ListHolds reads as an
// empty list.
std::string Writable(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

}  // namespace
}  // namespace selvid

using namespace selvid;

extern "C" {

int Get_Model_Name(char* out, bool publish) {
  return Guarded(RET_NOT_FOUND, [&] { return IntoBuffer(out, [&](std::string& v) { return ModelName(publish, v); }); });
}

// The publish argument is ignored: this call only reads, and so does its SMBIOS counterpart.
int Get_WMI_Chassis_ID(char* out, bool) {
  return Guarded(RET_NOT_FOUND, [&] {
    return IntoBuffer(out, [](std::string& v) {
      return ReadSource(WMISystemInfo, kChassisSelector, v) ? RET_OK : RET_NOT_FOUND;
    });
  });
}

int Get_SMBIOS_Chassis_ID(char* out, bool) {
  return Guarded(RET_NOT_FOUND, [&] {
    return IntoBuffer(out, [](std::string& v) {
      return ReadSource(SMBIOSSystemInfo, kChassisSelector, v) ? RET_OK : RET_NOT_FOUND;
    });
  });
}

int Get_Native_Chassis_ID(char* out, bool publish) {
  return Guarded(RET_NOT_FOUND,
                 [&] { return IntoBuffer(out, [&](std::string& v) { return NativeChassis(publish, v); }); });
}

int Get_Abstract_Chassis_ID(char* out, bool publish) {
  return Guarded(RET_NOT_FOUND,
                 [&] { return StoredIntoBuffer(out, [&](std::string& v) { return AbstractChassis(publish, v); }); });
}

int Get_Chassis_ID(char* out, bool publish) {
  return Guarded(RET_NOT_FOUND,
                 [&] { return StoredIntoBuffer(out, [&](std::string& v) { return ChassisId(publish, v); }); });
}

bool Get_Systemboard_Info(char* out, bool publish, bool*) {
  return Guarded(false, [&] { return BoolIntoBuffer(out, [&](std::string& v) { return SystemBoard(publish, v); }); });
}

// Delivers the full board text, as SystemBoard finds it, not the D-number that DNumber would take
// from it.
bool Get_Native_Systemboard_DNumber(char* out, bool publish, bool* reserved) {
  return Get_Systemboard_Info(out, publish, reserved);
}

bool Get_WMI_Systemboard_Info(char* out, bool publish, bool*) {
  return Guarded(false, [&] {
    return BoolIntoBuffer(out, [&](std::string& v) { return BoardFromOneSource(WMISystemInfo, publish, v); });
  });
}

bool Get_SMBIOS_Systemboard_Info(char* out, bool publish, bool*) {
  return Guarded(false, [&] {
    return BoolIntoBuffer(out, [&](std::string& v) { return BoardFromOneSource(SMBIOSSystemInfo, publish, v); });
  });
}

bool Get_Systemboard_D_Nummer(char* out, bool publish) {
  return Guarded(false, [&] {
    if (out == nullptr) return false;
    // A D-number that could not be stored still reaches the caller.
    std::string dNumber;
    const bool stored = DNumber(publish, dNumber);
    // The buffer stays untouched when no D-number was found, so the result alone does not tell
    // whether it was written.
    if (!dNumber.empty()) CopyBounded(out, kTextBufferSize, dNumber);
    return stored;
  });
}

bool Get_System_Info_REGISTRY(char* valueName, char* out, bool publish, bool* found) {
  return Guarded(false, [&] {
    if (out == nullptr) return false;
    // A stored value whose publishing fails still reaches the caller.
    std::string value;
    bool located = false;
    const bool published = StoredValue(valueName, publish, value, &located);
    if (located) {
      CopyBounded(out, kTextBufferSize, value);
      // Only ever set to true; a caller that wants to read it after a miss must set it to false
      // beforehand.
      if (found != nullptr) *found = true;
    }
    return published;
  });
}

bool Is_ChassisID_Available(bool publish) {
  return Guarded(false, [&] {
    std::string chassis;
    // More than a query: with publish set, the lookup also writes the environment and the stored
    // value, and a failed store reads as "not available".
    return ChassisId(publish, chassis) == RET_OK;
  });
}

bool Is_BoardID_Available(bool publish) {
  return Guarded(false, [&] {
    std::string dNumber;
    return DNumber(publish, dNumber);
  });
}

bool Is_Valid_Chassis(char* list, bool publish) {
  return Guarded(false, [&] { return ListHolds(list, ChassisValue, publish); });
}

bool Is_Valid_Systemboard(char* list, bool publish) {
  return Guarded(false, [&] { return ListHolds(list, DNumber, publish); });
}

bool Is_Valid_System(char* text, bool publish) {
  return Guarded(false, [&] {
    return EvaluateBoardChassisText(
        text,
        [&](const char* boardList) {
          std::string list = Writable(boardList);
          return Is_Valid_Systemboard(&list[0], publish);
        },
        [&](const char* chassisList) {
          std::string list = Writable(chassisList);
          return Is_Valid_Chassis(&list[0], publish);
        });
  });
}

bool Is_ChassisBoardID_Available(char* text, bool publish) {
  return Guarded(false, [&] {
    // The callbacks ignore the lists in the text: what counts is whether an ID can be determined,
    // not whether it is listed, as in Is_Valid_System.
    return EvaluateBoardChassisText(
        text, [&](const char*) { return Is_BoardID_Available(publish); },
        [&](const char*) { return Is_ChassisID_Available(publish); });
  });
}

bool Is_Virtual_Systemboard(bool publish) {
  return Guarded(false, [&] {
    std::string board;
    return SystemBoard(publish, board) && HasVirtualBoardPrefix(board.c_str());
  });
}

bool Is_Virtual_Machine(bool publish) {
  return Guarded(false, [&] {
    // A virtual board settles the question early, so the chassis is then neither looked up nor
    // stored.
    if (Is_Virtual_Systemboard(publish)) return true;
    std::string chassis;
    return ChassisId(publish, chassis) == RET_OK && HasVirtualPrefix(chassis.c_str());
  });
}

bool Is_PVX_Chassis(bool publish) {
  return Guarded(false, [&] {
    std::string chassis;
    // Uses the native ID, so a mapping to an abstract ID cannot hide the prefix. A text shorter
    // than three characters simply compares unequal.
    return NativeChassis(publish, chassis) == RET_OK && chassis.compare(0, 3, "PVX") == 0;
  });
}

bool Is_Blade_System() {
  return Guarded(false, [] {
    std::string dNumber;
    // publish is false, so this test writes nothing; the list is walked only after the file was
    // read.
    if (!DNumber(false, dNumber) || Read_System_ID_File() != RET_OK) return false;
    for (system_id_file_entry** entry = system_id_entry_list; entry != nullptr && *entry != nullptr; ++entry) {
      // The first row whose D-number cell fits decides, even if a later one says otherwise;
      // chassis and model cells are not compared. Any cell beginning with lower-case "yes" counts.
      if (StartsWithCell(dNumber, (*entry)->d_number)) return std::strncmp((*entry)->blade, "yes", 3) == 0;
    }
    return false;
  });
}

}  // extern "C"
