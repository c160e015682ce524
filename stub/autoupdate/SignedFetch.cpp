/*
 * Judges fetched files by values the caller passes in, and words the refusals. DigestProblem and
 * ProductProblem answer with an empty string when there is no objection and otherwise with a
 * reason. Such a reason fits the why parameter of the message builders, which set it in the box's
 * markup between the file name and what was not done. No state is kept here, so the caller has to
 * store the highest offer that a verdict returns.
 */
#include "stub/autoupdate/SignedFetch.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "stub/autoupdate/Agent.h"
#include "stub/net/Sha256.h"
#include "stub/package/PackX.h"
#include "stub/util/TextBits.h"

namespace autoupdate {

namespace {

const char* WhatIsRefused(int kind) {
  switch (kind) {
    case kInfoFileKind: return "The update information is not signed by its publisher.";
    case kUpdateFileKind: return "The update package is not signed by its publisher.";
    default: return "The information page is not signed by its publisher.";
  }
}

const char* WhatFollows(int kind) {
  switch (kind) {
    case kInfoFileKind: return "It was not used.";
    case kUpdateFileKind: return "It was not started.";
    default: return "It was not shown.";
  }
}

}  // namespace

std::string RefusedFileMessage(int kind, const std::string& fileName, const std::string& why) {
  return std::string("<B>") + WhatIsRefused(kind) + "</B><P><P>File: " + fileName + "<P>Reason: " + why + "<P><P>" +
         WhatFollows(kind);
}

std::string RollBackMessage(const std::string& fileName, const std::string& why) {
  return "<B>The update information is older than one received before.</B><P><P>File: " + fileName +
         "<P>Reason: " + why + "<P><P>" + WhatFollows(kInfoFileKind);
}

std::string DigestProblem(const std::string& namedHex, const std::string& actualHex) {
  const std::string named = textbits::Trim(namedHex);
  // Without a named digest there is no objection, even if actualHex is empty; the later checks
  // apply only once the INFO file names one.
  if (named.empty()) return std::string();
  const auto isHexDigit = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  // Two hex digits a byte make 64 characters for the 32 bytes of SHA-256. A malformed entry is a
  // reason to refuse, not the same as naming none.
  const bool wellFormed =
      named.size() == 2 * Sha256::Digest().size() && std::all_of(named.begin(), named.end(), isHexDigit);
  if (!wellFormed) return "the INFO file names no SHA-256 but \"" + named + "\"";
  if (actualHex.empty()) return "its SHA-256 cannot be computed";
  if (!SameTextAscii(named, actualHex)) return "its SHA-256 is " + actualHex + ", the INFO file names " + named;
  return std::string();
}

std::string UnannouncedFileMessage(int kind, const std::string& fileName, const std::string& why) {
  const char* what = kind == kUpdateFileKind ? "update package" : "information page";
  return std::string("<B>The ") + what + " is not the one the update information names.</B><P><P>File: " +
         fileName + "<P>Reason: " + why + "<P><P>" + WhatFollows(kind);
}

OfferVerdict JudgeSignedOffer(std::int32_t offered, std::int32_t highestBefore) {
  OfferVerdict verdict;
  // An equal offer passes, so the same INFO file can be fetched again. With 7 before, an offer of
  // 9 raises highest to 9, 7 leaves it, and 5 is a roll-back that also leaves it at 7.
  verdict.highest = offered > highestBefore ? offered : highestBefore;
  if (offered < highestBefore) {
    verdict.rollBack = true;
    verdict.why = "it offers version " + std::to_string(offered) + ", but version " + std::to_string(highestBefore) +
                  " was offered before (an old offer replayed)";
  }
  return verdict;
}

std::string ProductProblem(const std::string& productToken, const std::string& ownToken) {
  const std::string named = textbits::Trim(productToken);
  if (named.empty()) return "the INFO file names no product (no ProductToken)";
  // Both tokens must decode before they are compared: a failure on either side returns its own
  // reason, so two undecodable tokens do not pass as the same product.
  const std::optional<std::string> product = TryDecodeToken(named);
  if (!product) return "its ProductToken \"" + named + "\" is no product token";
  const std::optional<std::string> own = TryDecodeToken(ownToken);
  if (!own) return "the running package's own token does not decode";
  if (*product != *own) return "it is the offer of another product";
  return std::string();
}

}  // namespace autoupdate
