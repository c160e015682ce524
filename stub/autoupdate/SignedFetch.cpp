#include "stub/autoupdate/SignedFetch.h"

#include "stub/autoupdate/Agent.h"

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

OfferVerdict JudgeSignedOffer(std::int32_t offered, std::int32_t highestBefore) {
  OfferVerdict verdict;
  verdict.highest = offered > highestBefore ? offered : highestBefore;
  if (offered < highestBefore) {
    verdict.rollBack = true;
    verdict.why = "it offers version " + std::to_string(offered) + ", but version " + std::to_string(highestBefore) +
                  " was offered before (an old offer replayed)";
  }
  return verdict;
}

}  // namespace autoupdate
