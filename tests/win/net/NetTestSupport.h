#pragma once
// What the HTTP client tests share: the loopback servers' ports, the bytes they serve, a
// private scratch folder and a recording progress reporter.
#include <windows.h>
#include <wincrypt.h>

#include <cstdint>
#include <string>
#include <vector>

#include "stub/net/KProgBar.h"
#include "stub/util/WinHandle.h"

namespace nettest {

struct ServerPorts {
  int http = 0;   // nginx, static files
  int https = 0;  // nginx, the same files over TLS (certificate for "localhost")
  int fault = 0;  // our fault server
};

// Reads the ports that the fixture wrote; all 0 when the servers are not running.
ServerPorts ReadServerPorts();

// The fixture's folder (Windows path, trailing backslash): ca.der, www\ ...
std::string ServerStateFolder();

// (i * 7 + 3) mod 251, the bytes of every file the servers hand out, from offset start.
std::string Pattern(std::size_t count, std::size_t start = 0);

std::string ReadWholeFile(const std::string& path);

// Equality of two byte strings, reported by length and first difference rather than by content.
bool SameBytes(const std::string& expected, const std::string& actual, std::string* difference);
bool FileExists(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);

// A fresh folder under the temporary path, removed with its files at the end.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }  // trailing backslash
  std::vector<std::string> Names() const;            // files in it, sorted

 private:
  std::string path_;
};

// A loopback port on which nothing listens for as long as the object lives: a socket holds it
// bound without listening, so a connection is refused and no other program can take the port.
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  int port() const { return port_; }  // 0 when no port could be held

 private:
  bool started_ = false;  // the socket library is initialised
  std::uintptr_t socket_;
  int port_ = 0;
};

// Progress events as text: "range 124 1" for a range, the line of text for a step.
struct ProgressLog {
  std::vector<std::string> ranges;
  std::vector<std::string> steps;
  TProgBar MakeBar();
};

// Puts a certificate into the machine's trusted roots (the registry store) and takes it out
// again. Under Wine the store that CertOpenSystemStore("ROOT") returns is a copy in memory that
// WinINet does not consult; the registry store is what its chain engine reads. Wine's chain
// engine keeps the roots it has read for the life of the process: one program per trust.
class TrustedRoot {
 public:
  explicit TrustedRoot(const std::string& der);
  ~TrustedRoot();
  TrustedRoot(const TrustedRoot&) = delete;
  TrustedRoot& operator=(const TrustedRoot&) = delete;
  bool ok() const { return added_ != nullptr; }

 private:
  win::RegKey key_;
  HCERTSTORE store_ = nullptr;
  PCCERT_CONTEXT added_ = nullptr;
};

}  // namespace nettest
