/*
 * Chooses the limits of each transfer by its kind; the package and the inform page share one byte
 * limit, the announced size plus the tolerance.
 */
#include "stub/autoupdate/TransferBound.h"

#include <algorithm>

#include "stub/autoupdate/Agent.h"
#include "stub/autoupdate/UpdateDecision.h"
#include "stub/net/SignatureRules.h"

namespace autoupdate {

TransferLimits TransferLimitsFor(int kind, std::int64_t announcedSize) {
  if (kind == kInfoFileKind) return SmallFileLimits(kInfoFileLimit);
  // Raised to 0 before the unsigned cast, which would turn -1 into an enormous limit; a size of 0
  // leaves just the tolerance.
  const auto announced = static_cast<std::uint64_t>(std::max<std::int64_t>(announcedSize, 0));
  const std::uint64_t byteLimit = announced + static_cast<std::uint64_t>(kSizeTolerance);
  if (kind == kUpdateFileKind) return PackageLimits(announced, byteLimit);
  return SmallFileLimits(byteLimit);
}

TransferLimits SignatureTransferLimits() { return SmallFileLimits(kMaxSignatureFileSize); }

TransferLimits SizeQueryLimits() { return SmallFileLimits(kNoTransferLimit); }

}  // namespace autoupdate
