/*
 * Opens a WMI namespace in ordered COM steps and undoes them in reverse. Open works through the
 * ComRuntime it was given, stops at the first step that fails, writes that step's text with its
 * HRESULT and calls Close for what was already set up. SystemCom is the runtime that forwards to
 * the Windows COM functions.
 */
#include "selvid/WmiConnection.h"

#include <vector>

namespace selvid {
namespace {

class SystemCom : public ComRuntime {
 public:
  HRESULT InitializeApartment() override { return ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  void UninitializeApartment() override { ::CoUninitialize(); }
  HRESULT InitializeSecurity() override {
    return ::CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                  RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  }
  HRESULT CreateLocator(IWbemLocator** locator) override {
    return ::CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              reinterpret_cast<void**>(locator));
  }
  HRESULT SetProxyBlanket(IWbemServices* services) override {
    return ::CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                               RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
  }
};

}  // namespace

ComRuntime& SystemComRuntime() {
  static SystemCom system;
  return system;
}

// The cast matches %lx and shows a negative HRESULT as its 32-bit pattern: E_ACCESSDENIED ends the
// line as 80070005.
void WriteFailure(std::FILE* out, const char* text, HRESULT code) {
  std::fprintf(out, "%s%lx\n", text, static_cast<unsigned long>(code));
}

std::string AnsiText(const wchar_t* text) {
  if (text == nullptr) return std::string();
  const int size = ::WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // The size counts the closing NUL, so 1 is an empty text and 0 a failed conversion; both give an
  // empty string.
  if (size <= 1) return std::string();
  std::vector<char> ansi(static_cast<std::size_t>(size));
  ::WideCharToMultiByte(CP_ACP, 0, text, -1, ansi.data(), size, nullptr, nullptr);
  return std::string(ansi.data());
}

bool WmiConnection::Open(const wchar_t* nameSpace, const WmiFailureTexts& texts) {
  HRESULT result = com_.InitializeApartment();
  if (FAILED(result)) {
    WriteFailure(out_, texts.apartment, result);
    return false;
  }
  // S_FALSE gets here too: a thread that had already initialized COM still has to balance this
  // call with CoUninitialize.
  apartment_ = true;
  // Security is process-wide and can be set once: a setting made earlier by the host or by a
  // previous listing of this process stands, and the listing goes on under it.
  result = com_.InitializeSecurity();
  if (FAILED(result) && result != RPC_E_TOO_LATE) {
    WriteFailure(out_, texts.security, result);
    Close();
    return false;
  }
  result = com_.CreateLocator(locator_.receive());
  if (FAILED(result) || !locator_) {
    WriteFailure(out_, texts.locator, result);
    Close();
    return false;
  }
  Bstr path(nameSpace);
  result = locator_->ConnectServer(path.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, services_.receive());
  if (FAILED(result) || !services_) {
    WriteFailure(out_, texts.connect, result);
    Close();
    return false;
  }
  result = com_.SetProxyBlanket(services_.get());
  if (FAILED(result)) {
    WriteFailure(out_, texts.blanket, result);
    Close();
    return false;
  }
  return true;
}

// Both interfaces have to go before the apartment is left, since COM may unload what stands behind
// them. Clearing the flag keeps a second call, such as the destructor's after a failed Open, from
// uninitializing COM twice.
void WmiConnection::Close() {
  services_.reset();
  locator_.reset();
  if (apartment_) com_.UninitializeApartment();
  apartment_ = false;
}

}  // namespace selvid
