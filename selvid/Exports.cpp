// The condition and execution interface the setup engine enumerates, the version number and
// the sample class.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "selvid/ExportGuard.h"
#include "selvid/SelvidApi.h"
#include "selvid/core/SelvidCodes.h"

extern "C" {
int nSelvid = 0;
}

namespace selvid {
namespace {

// Index n names GetCondition_n, so the order is part of the interface: index 2 belongs to
// GetCondition_2. A new condition needs its alias at the matching place.
constexpr const char* kConditionAliases[] = {
    "Valid System ?",
    "Chassis and/or D-Number found ?",
    "Is Zarn available ?",
    "Is WinPE OS ?",
    "Valid Windows ?",
    "Is W2K8 R2 OS ?",
    "Is Blade System ?",
    "Is Virtual Machine ?",
    "Is Competing Application installed ?",
};

// Index n names SetExecution_n in the same way, from 0 to 5.
constexpr const char* kExecutionAliases[] = {
    "Extract File",
    "Create gf.arg File",
    "Extract gf.par File",
    "Extract rel_note.txt File",
    "Display String",
    "Show Help",
};

// Count is deduced from the table, so the bound follows when an alias is added.
template <std::size_t Count>
char* CopyAlias(const char* const (&aliases)[Count], unsigned index, char* buffer) {
  // A caller counting upwards gets null at the first index past the table: 9 for conditions, 6 for
  // executions.
  if (index >= Count || buffer == nullptr) return nullptr;
  // The host's alias buffer holds at least 37 bytes; the longest alias has 36 characters.
  std::strcpy(buffer, aliases[index]);
  return buffer;
}

int AsCondition(bool holds) { return holds ? 1 : 0; }

}  // namespace
}  // namespace selvid

using namespace selvid;

CSelvid::CSelvid() {}

// Creates nothing; it hands back the object it is called on.
CSelvid* CSelvid::Construct() { return this; }

// Copies no state: the target keeps what it had.
CSelvid& CSelvid::operator=(const CSelvid&) { return *this; }

extern "C" {

int fnSelvid() { return 42; }

int GetDllVersion() {
  return Guarded(0, [] {
    char text[16] = {};
    // Packs three parts of two digits each, leaving out the build number. Version 1.2.3 gives
    // "010203", which atoi reads as decimal 10203; the leading zero is lost. A part above 99 would
    // take a third digit and shift the parts before it.
    std::snprintf(text, sizeof(text), "%02d%02d%02d", kVersionMajor, kVersionMinor, kVersionPatch);
    return std::atoi(text);
  });
}

char* GetConditionAlias(unsigned index, char* buffer) {
  return Guarded<char*>(nullptr, [&] { return CopyAlias(kConditionAliases, index, buffer); });
}

char* GetExecutionAlias(unsigned index, char* buffer) {
  return Guarded<char*>(nullptr, [&] { return CopyAlias(kExecutionAliases, index, buffer); });
}

// An exception also yields 0, so the host cannot tell a failed test from a condition that does not
// hold. The two numbers are ignored, here and in the other conditions.
int GetCondition_0(int, int, char* text) {
  return Guarded(0, [&] { return AsCondition(Is_Valid_System(text, true)); });
}
int GetCondition_1(int, int, char*) {
  // Tests the system-board number only, whatever the alias says.
  return Guarded(0, [] { return AsCondition(Is_BoardID_Available(true)); });
}
// Any nonzero result counts as available; the host sees just 1 or 0.
int GetCondition_2(int, int, char*) {
  return Guarded(0, [] { return AsCondition(Is_Zarn_available(false) != 0); });
}
int GetCondition_3(int, int, char*) {
  return Guarded(0, [] { return AsCondition(Is_WinPE_OS()); });
}
int GetCondition_4(int, int, char* text) {
  return Guarded(0, [&] { return AsCondition(Is_Valid_Windows(text)); });
}
int GetCondition_5(int, int, char*) {
  return Guarded(0, [] { return AsCondition(Is_Win2008R2_OS()); });
}
int GetCondition_6(int, int, char*) {
  return Guarded(0, [] { return AsCondition(Is_Blade_System()); });
}
int GetCondition_7(int, int, char*) {
  return Guarded(0, [] { return AsCondition(Is_Virtual_Machine(false)); });
}
// Different nonzero results of the check all become 1, so the host learns that something was found
// but not what.
int GetCondition_8(int, int, char* text) {
  return Guarded(0, [&] { return AsCondition(CheckForRivalApplication(text) != 0); });
}

}  // extern "C"
