#pragma once
// What the agent role adds to the main window: the settings behind the agent commands, the
// agent's timer step and its start.
#include "stub/app/StubWin.h"

// The agent commands on the ORIGINAL and INFO files of the running package; the files are
// located at the first command, when the package is open.
agent::AgentSettings& OwnPackageAgentSettings();

// hooks with the agent added.
MainWindowHooks WithAgentSettings(MainWindowHooks hooks);
