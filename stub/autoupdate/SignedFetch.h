#pragma once
// The rules of an agent whose package carries a key: every fetched file needs its signature, and
// a signed INFO file may not offer less than a signed INFO file offered before (an old offer
// replayed to make the agent install an older package). Portable: the agent applies them.
#include <cstdint>
#include <string>

namespace autoupdate {

// What the box and the trace log say of a fetched file that is refused (kind 1 INFO file, 2
// update package, 3 inform page), with the file's name and the reason.
std::string RefusedFileMessage(int kind, const std::string& fileName, const std::string& why);
// The same for a signed INFO file that offers less than an earlier one.
std::string RollBackMessage(const std::string& fileName, const std::string& why);

// The offer of a signed INFO file against the highest version a signed INFO file offered before.
struct OfferVerdict {
  bool rollBack = false;       // an older offer: the file is refused
  std::int32_t highest = 0;    // the highest offer to remember from now on
  std::string why;             // for a roll-back: what was offered and what before
};
OfferVerdict JudgeSignedOffer(std::int32_t offered, std::int32_t highestBefore);

}  // namespace autoupdate
