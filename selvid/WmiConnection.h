#pragma once
// A connection to one WMI namespace for the listings of the plug-in: COM on the calling thread
// (multithreaded apartment), process-wide COM security, the locator, the namespace's services
// and their proxy blanket. Every failing step writes one line to the listing's output.
#include <windows.h>
#include <wbemidl.h>

#include <cstdio>
#include <string>

#include "selvid/ComOwners.h"

namespace selvid {

// The COM calls a connection makes. The listings run on the system's; a test hands in its own
// to make any step fail.
class ComRuntime {
 public:
  virtual ~ComRuntime() = default;
  virtual HRESULT InitializeApartment() = 0;
  virtual void UninitializeApartment() = 0;
  virtual HRESULT InitializeSecurity() = 0;
  virtual HRESULT CreateLocator(IWbemLocator** locator) = 0;
  virtual HRESULT SetProxyBlanket(IWbemServices* services) = 0;
};

ComRuntime& SystemComRuntime();

// The texts a failing step writes in front of its HRESULT; they differ between the listings.
struct WmiFailureTexts {
  const char* apartment;
  const char* security;
  const char* locator;
  const char* connect;
  const char* blanket;
};

// Writes text, the code in hexadecimal and a line feed.
void WriteFailure(std::FILE* out, const char* text, HRESULT code);

// Text of a wide WMI value in the system's ANSI code page.
std::string AnsiText(const wchar_t* text);

class WmiConnection {
 public:
  WmiConnection(ComRuntime& com, std::FILE* out) : com_(com), out_(out) {}
  ~WmiConnection() { Close(); }
  WmiConnection(const WmiConnection&) = delete;
  WmiConnection& operator=(const WmiConnection&) = delete;

  // True when the namespace's services are ready; otherwise the failing step wrote its line and
  // whatever was set up is undone.
  bool Open(const wchar_t* nameSpace, const WmiFailureTexts& texts);
  IWbemServices* Services() const { return services_.get(); }
  // Releases the services and the locator and leaves the apartment; a second call does nothing.
  void Close();

 private:
  ComRuntime& com_;
  std::FILE* out_;
  bool apartment_ = false;
  ComRef<IWbemLocator> locator_;
  ComRef<IWbemServices> services_;
};

}  // namespace selvid
