#pragma once
// The stand-in Zarn server for a test: a private copy of tools/zarn's program, registered as
// the local server of the Zarn class so that COM starts it on demand, its script and its log.
// Everything goes again when the object ends: server processes of the copy, registration, files.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/win/selvid/RegistryBackup.h"

namespace selviddtest {

extern const char* const kZarnClassKey;

class ZarnStandIn {
 public:
  // registered false: the program is copied but the class stays unregistered.
  explicit ZarnStandIn(bool registered = true);
  ~ZarnStandIn();
  ZarnStandIn(const ZarnStandIn&) = delete;
  ZarnStandIn& operator=(const ZarnStandIn&) = delete;

  bool Ready() const { return ready_; }
  void Script(const std::string& text) const;
  // The lines the server logged so far.
  std::vector<std::string> Log() const;
  std::vector<std::string> LogLinesStartingWith(const std::string& prefix) const;
  void ForgetLog() const;
  // Process ids of running copies of this stand-in.
  std::vector<DWORD> ServerProcesses() const;
  // Asks running copies to end (the script says "quit") and waits until none runs any more.
  // One still running after timeoutMs is terminated (by process id); false then.
  bool StopServers(DWORD timeoutMs = 20000) const;

 private:
  std::string folder_;
  std::string program_;
  std::unique_ptr<TemporaryMachineKey> registration_;
  bool ready_ = false;
};

}  // namespace selviddtest
