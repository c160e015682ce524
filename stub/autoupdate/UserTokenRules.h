#pragma once
// Which of the user's processes lends its token to what the elevated agent starts for the user
// (the browser of an inform page), and the command line that opens a web address with it.
// Portable: the machine's answers come in as values.
#include <cstdint>
#include <string>
#include <vector>

namespace autoupdate {

struct ProcessEntry {
  std::uint32_t id = 0;
  std::string exeName;        // file name of its executable
  std::uint32_t session = 0;  // its logon session (terminal session id)
};

// The shell of the user: the process of the shell window when there is one, else the first
// explorer.exe of the agent's own session; 0 when there is none.
std::uint32_t UserShellProcess(std::uint32_t shellWindowProcess, const std::vector<ProcessEntry>& processes,
                               std::uint32_t ownSession);

// The command that opens address with the user's browser through the URL library of the system
// folder (trailing backslash); empty for an address that could not stand as one argument of a
// command line (quotes, control characters).
std::string BrowserCommandLine(const std::string& systemFolder, const std::string& address);

}  // namespace autoupdate
