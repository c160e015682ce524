// kpack check-offer: what the agent of an installed program (described by its ORIGINAL file)
// would decide with an INFO file, through the agent's own rules (the update decision, the checks
// of a signed INFO file, the acceptance of a fetched package or page), and whether the published
// files match what the offer names. The files are taken from a folder, as an agent takes them
// from a drive path: the folder stands for the update server.
#pragma once

#include <string>
#include <vector>

#include "stub/autoupdate/AutoUpdateSettings.h"

namespace kpack {

struct OfferCheckRequest {
  std::string infoPath;
  std::string originalPath;
  // The installed program's key (hex point, as a package stores it); empty: signatures are not
  // required, as for an agent whose package carries no key.
  std::string publicKey;
  // The installed program's token as stored; empty when unknown (only a key was given): the
  // offer's ProductToken then stands in for it.
  std::string installedToken;
  // Where the published files lie (the update package, the inform page, their signatures, the
  // INFO file's signature); empty: the INFO file's folder.
  std::string baseFolder;
  bool manualCheck = false;  // a manual check passes the re-ask test
};

struct OfferCheckResult {
  bool wouldUpdate = false;
  int code = 0;                    // the decision's code (0 also for an INFO file refused before it)
  std::string reason;              // the first reason it would not; empty when it would
  std::vector<std::string> report; // what was found, line by line
};

// clock: the agent clock of the installed machine (tests pass a fixed one).
OfferCheckResult CheckOffer(const OfferCheckRequest& request, autoupdate::AgentClock& clock);

// The agent clock of this machine: local time as days since 1899-12-30.
autoupdate::AgentClock& LocalClock();

}  // namespace kpack
