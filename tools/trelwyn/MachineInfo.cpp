#include "tools/trelwyn/MachineInfo.h"

#include <windows.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tools/trelwyn/SmbiosTable.h"

namespace trelwyn {
namespace {

constexpr DWORD kRawSmbiosSignature = 0x52534D42;  // 'RSMB'

std::vector<std::uint8_t> RawSmbiosTable() {
  const UINT size = ::GetSystemFirmwareTable(kRawSmbiosSignature, 0, nullptr, 0);
  std::vector<std::uint8_t> raw(size);
  if (size == 0 || ::GetSystemFirmwareTable(kRawSmbiosSignature, 0, raw.data(), size) != size) raw.clear();
  return raw;
}

template <typename Interface>
struct ComPtr {
  Interface* p = nullptr;
  ~ComPtr() {
    if (p != nullptr) p->Release();
  }
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
};

struct ComApartment {
  HRESULT result = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ~ComApartment() {
    if (SUCCEEDED(result)) ::CoUninitialize();
  }
};

struct Bstr {
  explicit Bstr(const wchar_t* text) : value(::SysAllocString(text)) {}
  ~Bstr() { ::SysFreeString(value); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR value;
};

std::string Narrow(const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return std::string();
  std::string narrow(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, text, -1, &narrow[0], size, nullptr, nullptr);
  narrow.resize(static_cast<std::size_t>(size - 1));
  return narrow;
}

}  // namespace

bool SmbiosSystemBoard(std::string& text) {
  text = SmbiosBoardText(RawSmbiosTable());
  return !text.empty();
}

bool SmbiosChassisId(std::string& text) {
  text = SmbiosChassisText(RawSmbiosTable());
  return !text.empty();
}

bool WmiString(const wchar_t* wmiClass, const wchar_t* property, std::string& text) {
  ComApartment apartment;
  if (FAILED(apartment.result) && apartment.result != RPC_E_CHANGED_MODE) return false;
  ComPtr<IWbemLocator> locator;
  if (FAILED(::CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<void**>(&locator.p))))
    return false;
  ComPtr<IWbemServices> services;
  Bstr nameSpace(L"ROOT\\CIMV2");
  if (FAILED(locator.p->ConnectServer(nameSpace.value, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services.p)))
    return false;
  ::CoSetProxyBlanket(services.p, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                      RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
  std::wstring query = std::wstring(L"SELECT ") + property + L" FROM " + wmiClass;
  Bstr language(L"WQL");
  Bstr queryText(query.c_str());
  ComPtr<IEnumWbemClassObject> rows;
  if (FAILED(services.p->ExecQuery(language.value, queryText.value, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                   nullptr, &rows.p)))
    return false;
  ComPtr<IWbemClassObject> row;
  ULONG returned = 0;
  if (rows.p->Next(WBEM_INFINITE, 1, &row.p, &returned) != WBEM_S_NO_ERROR || returned == 0) return false;
  VARIANT value;
  ::VariantInit(&value);
  bool found = false;
  if (SUCCEEDED(row.p->Get(property, 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR && value.bstrVal != nullptr) {
    text = Narrow(value.bstrVal);
    found = !text.empty();
  }
  ::VariantClear(&value);
  return found;
}

}  // namespace trelwyn
