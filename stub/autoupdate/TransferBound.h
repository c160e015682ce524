#pragma once
// What each transfer of the agent may take. The agent runs unattended for weeks on one thread:
// no server may hold it in a transfer or make it store more than it announced.
//   INFO file                one minute in all, at most 1 MiB
//   update package           its announced size at 16 KiB/s plus a minute, never a minute without
//                            a byte, at most the announced size and its tolerance (100 bytes)
//   inform page              one minute in all, at most the announced size and its tolerance
//   signature                one minute in all, at most the largest signature file
#include <cstdint>

#include "stub/net/TransferGuard.h"

namespace autoupdate {

// kind: kInfoFileKind, kUpdateFileKind or kInformFileKind; announcedSize: the INFO file's
// SizeOfUpdateFile or SizeOfInformFile (a negative size counts as 0).
TransferLimits TransferLimitsFor(int kind, std::int64_t announcedSize);
TransferLimits SignatureTransferLimits();
// The web size query of the update decision: one minute in all.
TransferLimits SizeQueryLimits();

}  // namespace autoupdate
