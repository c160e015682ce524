#include "MachineInfo.h"

#include <windows.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace trelwyn {
namespace {

constexpr DWORD kRawSmbiosSignature = 0x52534D42;  // 'RSMB'
constexpr std::size_t kRawSmbiosHeader = 8;        // calling method, versions, table length
constexpr std::uint8_t kSystemType = 1;
constexpr std::uint8_t kBaseboardType = 2;
constexpr std::uint8_t kEnclosureType = 3;
constexpr std::uint8_t kEndOfTableType = 127;

struct SmbiosStructure {
  std::uint8_t type = 0;
  std::vector<std::uint8_t> formatted;  // the formatted area, header included
  std::vector<std::string> strings;     // string 1 at index 0
};

std::vector<SmbiosStructure> ReadSmbiosStructures() {
  std::vector<SmbiosStructure> structures;
  const UINT size = ::GetSystemFirmwareTable(kRawSmbiosSignature, 0, nullptr, 0);
  if (size <= kRawSmbiosHeader) return structures;
  std::vector<std::uint8_t> raw(size);
  if (::GetSystemFirmwareTable(kRawSmbiosSignature, 0, raw.data(), size) != size) return structures;
  std::size_t at = kRawSmbiosHeader;
  while (at + 4 <= raw.size()) {
    const std::uint8_t length = raw[at + 1];
    if (length < 4 || at + length > raw.size()) break;
    SmbiosStructure structure;
    structure.type = raw[at];
    structure.formatted.assign(raw.begin() + at, raw.begin() + at + length);
    // Strings follow, each zero-terminated; an extra zero ends the set (two zeros when empty).
    std::size_t cursor = at + length;
    if (cursor + 1 < raw.size() && raw[cursor] == 0 && raw[cursor + 1] == 0) {
      cursor += 2;
    } else {
      while (cursor < raw.size() && raw[cursor] != 0) {
        std::size_t end = cursor;
        while (end < raw.size() && raw[end] != 0) ++end;
        structure.strings.emplace_back(reinterpret_cast<const char*>(&raw[cursor]), end - cursor);
        cursor = end + 1;
      }
      cursor += 1;
    }
    structures.push_back(structure);
    if (structures.back().type == kEndOfTableType) break;
    at = cursor;
  }
  return structures;
}

std::string StringField(const SmbiosStructure& structure, std::size_t offset) {
  if (offset >= structure.formatted.size()) return std::string();
  const std::uint8_t index = structure.formatted[offset];
  if (index == 0 || index > structure.strings.size()) return std::string();
  return structure.strings[index - 1];
}

bool FirstString(std::uint8_t type, std::size_t offset, std::string& text) {
  for (const SmbiosStructure& structure : ReadSmbiosStructures()) {
    if (structure.type != type) continue;
    text = StringField(structure, offset);
    return !text.empty();
  }
  return false;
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

bool SmbiosSystemBoard(std::string& text) { return FirstString(kBaseboardType, 0x05, text); }

bool SmbiosChassisId(std::string& text) {
  return FirstString(kSystemType, 0x19, text) || FirstString(kEnclosureType, 0x06, text);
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
