// The command lines of kpack offer and kpack check-offer (argv[1] is the command).
#pragma once

namespace kpack {

extern const char kOfferUsage[];
// Exit codes: 0 done (check-offer: the agent would update), 1 a fault (check-offer: it would
// not), 2 a usage error.
int RunOfferCommand(int argc, char** argv);
int RunCheckOfferCommand(int argc, char** argv);

}  // namespace kpack
