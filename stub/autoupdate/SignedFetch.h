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

// An INFO file may name the SHA-256 of the package (SHA256OfUpdateFile) and of the inform page
// (SHA256OfInformFile): a signature covers a file's bytes, not its name, so only the digest in
// the signed INFO file keeps an older signed package from standing in for the announced one.
// Empty when nothing is named or actualHex (the fetched file's digest) is the one named;
// otherwise why not.
std::string DigestProblem(const std::string& namedHex, const std::string& actualHex);
// What the box and the trace log say of a fetched file that is not the one the INFO file names.
std::string UnannouncedFileMessage(int kind, const std::string& fileName, const std::string& why);

// The offer of a signed INFO file against the highest version a signed INFO file offered before.
struct OfferVerdict {
  bool rollBack = false;       // an older offer: the file is refused
  std::int32_t highest = 0;    // the highest offer to remember from now on
  std::string why;             // for a roll-back: what was offered and what before
};
OfferVerdict JudgeSignedOffer(std::int32_t offered, std::int32_t highestBefore);

// The product a signed INFO file is for (its ProductToken: the package token in the form the
// package stores it) against the running package's own token, in the same form. A signature
// says who published a file, not for which of the publisher's products: without this an INFO
// file of another product signed by the same key would drive this agent. Empty when both decode
// to the same token; otherwise why not (the key is missing, does not decode, or names another
// product).
std::string ProductProblem(const std::string& productToken, const std::string& ownToken);

}  // namespace autoupdate
