#pragma once
// The update decision's view of this machine: files and drive or UNC paths, the Internet
// connection and the web server's size answer, the debug channel and the trace log.
#include "stub/autoupdate/UpdateDecision.h"

namespace autoupdate {

DecisionEnvironment& SystemDecisionEnvironment();

}  // namespace autoupdate
