// Stand-in for the in-process WMI locator, registered under the locator's class ID for a test.
// In a process whose environment names a script (WBEM_STANDIN_SCRIPT, see LocatorScript.h) it
// answers from the script: the namespaces it serves, the encryptable volumes and their
// GetConversionStatus and GetEncryptionMethod results. In every other process it hands the
// request on to the system's own locator, so other programs keep seeing the real WMI.
#include <windows.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tools/wbemlocator/LocatorScript.h"

using namespace wbemstandin;

namespace {

constexpr HRESULT kVolumeLocked = static_cast<HRESULT>(0x80310000);
constexpr const char* kScriptVariable = "WBEM_STANDIN_SCRIPT";
constexpr const char* kVolumeClass = "Win32_EncryptableVolume";

LONG g_objects = 0;

bool ReadScript(LocatorScript& script) {
  char path[1024] = {};
  const DWORD length = ::GetEnvironmentVariableA(kScriptVariable, path, sizeof(path));
  if (length == 0 || length >= sizeof(path)) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::stringstream text;
  text << file.rdbuf();
  script = ParseLocatorScript(text.str());
  return true;
}

std::wstring Wide(const std::string& text) {
  const int size = ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  std::vector<wchar_t> wide(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
  if (size > 0) ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), size);
  return wide.data();
}

std::string Narrow(const wchar_t* text) {
  if (text == nullptr) return std::string();
  const int size = ::WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::vector<char> narrow(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
  if (size > 0) ::WideCharToMultiByte(CP_ACP, 0, text, -1, narrow.data(), size, nullptr, nullptr);
  return narrow.data();
}

void Log(const LocatorScript& script, const std::string& line) {
  if (script.log.empty()) return;
  if (FILE* log = std::fopen(script.log.c_str(), "ab")) {
    std::fprintf(log, "%s\n", line.c_str());
    std::fclose(log);
  }
}

using SharedScript = std::shared_ptr<const LocatorScript>;

// Reference counting and QueryInterface for one object; released objects are logged by name.
template <typename Interface>
class ComObject : public Interface {
 public:
  ComObject(SharedScript script, const char* name) : script_(std::move(script)), name_(name) {
    ::InterlockedIncrement(&g_objects);
  }
  virtual ~ComObject() {
    Log(*script_, std::string("released ") + name_);
    ::InterlockedDecrement(&g_objects);
  }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == __uuidof(Interface)) {
      *object = static_cast<Interface*>(this);
    } else {
      *object = OtherInterface(iid);
    }
    if (*object == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&references_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = ::InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

 protected:
  virtual void* OtherInterface(REFIID) { return nullptr; }
  const SharedScript script_;

 private:
  const char* name_;
  LONG references_ = 1;
};

// A class object of fixed properties. A property may fail to read with a given code.
struct Property {
  HRESULT read = S_OK;
  VARTYPE type = VT_NULL;
  LONG number = 0;
  std::wstring text;
};

class PropertyObject : public ComObject<IWbemClassObject> {
 public:
  PropertyObject(SharedScript script, const char* name) : ComObject(script, name) {}
  void SetText(const wchar_t* name, const std::string& text) {
    Property& property = properties_[name];
    property.type = VT_BSTR;
    property.text = Wide(text);
  }
  // A script value: a number, "<none>" (null) or "<locked>" (reading fails).
  void SetScripted(const wchar_t* name, const std::string& value) {
    Property& property = properties_[name];
    if (value == "<locked>") {
      property.read = kVolumeLocked;
    } else if (!value.empty() && value != "<none>") {
      property.type = VT_I4;
      property.number = static_cast<LONG>(std::strtol(value.c_str(), nullptr, 0));
    }
  }

  HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG, VARIANT* value, CIMTYPE* type, LONG*) override {
    auto found = properties_.find(name != nullptr ? name : L"");
    if (found == properties_.end()) return WBEM_E_NOT_FOUND;
    if (FAILED(found->second.read)) return found->second.read;
    if (value != nullptr) {
      ::VariantInit(value);
      value->vt = found->second.type;
      if (found->second.type == VT_BSTR) value->bstrVal = ::SysAllocString(found->second.text.c_str());
      if (found->second.type == VT_I4) value->lVal = found->second.number;
    }
    if (type != nullptr) *type = found->second.type == VT_BSTR ? CIM_STRING : CIM_UINT32;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetQualifierSet(IWbemQualifierSet**) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT STDMETHODCALLTYPE Put(LPCWSTR, LONG, VARIANT*, CIMTYPE) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT STDMETHODCALLTYPE Delete(LPCWSTR) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT STDMETHODCALLTYPE GetNames(LPCWSTR, LONG, VARIANT*, SAFEARRAY**) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT STDMETHODCALLTYPE BeginEnumeration(LONG) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT STDMETHODCALLTYPE Next(LONG, BSTR*, VARIANT*, CIMTYPE*, LONG*) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT STDMETHODCALLTYPE EndEnumeration() override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT STDMETHODCALLTYPE GetPropertyQualifierSet(LPCWSTR, IWbemQualifierSet**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE Clone(IWbemClassObject**) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT STDMETHODCALLTYPE GetObjectText(LONG, BSTR*) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT STDMETHODCALLTYPE SpawnDerivedClass(LONG, IWbemClassObject**) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT STDMETHODCALLTYPE SpawnInstance(LONG, IWbemClassObject**) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT STDMETHODCALLTYPE CompareTo(LONG, IWbemClassObject*) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT STDMETHODCALLTYPE GetPropertyOrigin(LPCWSTR, BSTR*) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT STDMETHODCALLTYPE InheritsFrom(LPCWSTR) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT STDMETHODCALLTYPE GetMethod(LPCWSTR, LONG, IWbemClassObject**, IWbemClassObject**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE PutMethod(LPCWSTR, LONG, IWbemClassObject*, IWbemClassObject*) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DeleteMethod(LPCWSTR) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT STDMETHODCALLTYPE BeginMethodEnumeration(LONG) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT STDMETHODCALLTYPE NextMethod(LONG, BSTR*, IWbemClassObject**, IWbemClassObject**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE EndMethodEnumeration() override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT STDMETHODCALLTYPE GetMethodQualifierSet(LPCWSTR, IWbemQualifierSet**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE GetMethodOrigin(LPCWSTR, BSTR*) override { return WBEM_E_NOT_SUPPORTED; }

 private:
  std::map<std::wstring, Property> properties_;
};

// The objects of a query, handed out one by one; the enumerator fails after the last one when
// the script says so.
class RowEnumerator : public ComObject<IEnumWbemClassObject> {
 public:
  using Properties = std::map<std::string, std::string>;
  RowEnumerator(SharedScript script, std::vector<Properties> rows, const char* objectName, HRESULT endFailure)
      : ComObject(script, "enumerator"), rows_(std::move(rows)), objectName_(objectName), endFailure_(endFailure) {}

  HRESULT STDMETHODCALLTYPE Next(LONG, ULONG count, IWbemClassObject** objects, ULONG* returned) override {
    if (objects == nullptr || returned == nullptr) return WBEM_E_INVALID_PARAMETER;
    *returned = 0;
    while (*returned < count && next_ < rows_.size()) {
      auto object = new PropertyObject(script_, objectName_);
      for (const auto& property : rows_[next_]) object->SetText(Wide(property.first).c_str(), property.second);
      ++next_;
      objects[(*returned)++] = object;
    }
    if (*returned == count) return WBEM_S_NO_ERROR;
    if (FAILED(endFailure_)) {
      Log(*script_, "Next failed");
      return endFailure_;
    }
    return WBEM_S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    next_ = 0;
    return WBEM_S_NO_ERROR;
  }
  HRESULT STDMETHODCALLTYPE NextAsync(ULONG, IWbemObjectSink*) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT STDMETHODCALLTYPE Clone(IEnumWbemClassObject**) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT STDMETHODCALLTYPE Skip(LONG, ULONG) override { return WBEM_E_NOT_SUPPORTED; }

 private:
  std::vector<Properties> rows_;
  const char* objectName_;
  HRESULT endFailure_;
  std::size_t next_ = 0;
};

// The services of a connected namespace. Callers set a proxy blanket on them, which reaches the
// object through its client security interface.
class Services : public ComObject<IWbemServices>, public IClientSecurity {
 public:
  explicit Services(SharedScript script) : ComObject(script, "services") {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return ComObject::QueryInterface(iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ComObject::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return ComObject::Release(); }

  HRESULT STDMETHODCALLTYPE QueryBlanket(IUnknown*, DWORD*, DWORD*, OLECHAR**, DWORD*, DWORD*, void**,
                                         DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetBlanket(IUnknown*, DWORD, DWORD, OLECHAR*, DWORD, DWORD, void*, DWORD) override {
    std::uint32_t code = 0;
    return IsFailure(script_->blanket, code) ? static_cast<HRESULT>(code) : S_OK;
  }
  HRESULT STDMETHODCALLTYPE CopyProxy(IUnknown*, IUnknown**) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR language, const BSTR query, LONG, IWbemContext*,
                                      IEnumWbemClassObject** rows) override {
    if (rows == nullptr) return WBEM_E_INVALID_PARAMETER;
    *rows = nullptr;
    std::uint32_t code = 0;
    if (IsFailure(script_->query, code)) return static_cast<HRESULT>(code);
    const std::string select = "SELECT * FROM ";
    const std::string text = Narrow(query);
    if (Narrow(language) != "WQL" || text.compare(0, select.size(), select) != 0) return WBEM_E_INVALID_QUERY;
    const std::string className = text.substr(select.size());
    std::vector<RowEnumerator::Properties> objects;
    if (className == kVolumeClass) {
      for (const VolumeScript& volume : script_->volumes) {
        RowEnumerator::Properties properties = {{"DeviceID", volume.deviceId}};
        if (!volume.letter.empty()) properties["DriveLetter"] = volume.letter;
        objects.push_back(properties);
      }
    } else {
      for (const RowScript& row : script_->rows)
        if (row.className == className) objects.push_back(row.properties);
      if (objects.empty()) return WBEM_E_INVALID_CLASS;
    }
    std::uint32_t endFailure = 0;
    if (!IsFailure(NextFailureOf(*script_, className), endFailure)) endFailure = S_OK;
    *rows = new RowEnumerator(script_, std::move(objects), className == kVolumeClass ? "volume" : "row",
                              static_cast<HRESULT>(endFailure));
    return WBEM_S_NO_ERROR;
  }

  HRESULT STDMETHODCALLTYPE ExecMethod(const BSTR path, const BSTR method, LONG, IWbemContext*, IWbemClassObject*,
                                       IWbemClassObject** output, IWbemCallResult**) override {
    const std::string methodName = Narrow(method);
    Log(*script_, "ExecMethod " + methodName + " " + Narrow(path));
    if (output == nullptr) return WBEM_E_INVALID_PARAMETER;
    *output = nullptr;
    for (const VolumeScript& volume : script_->volumes) {
      if (Narrow(path) != std::string(kVolumeClass) + ".DeviceID='" + volume.deviceId + "'") continue;
      if (methodName == "GetConversionStatus") return Answer(volume.status, L"ConversionStatus", output);
      if (methodName == "GetEncryptionMethod") return Answer(volume.method, L"EncryptionMethod", output);
      return WBEM_E_INVALID_METHOD;
    }
    return WBEM_E_NOT_FOUND;
  }

  HRESULT STDMETHODCALLTYPE OpenNamespace(const BSTR, LONG, IWbemContext*, IWbemServices**,
                                          IWbemCallResult**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE CancelAsyncCall(IWbemObjectSink*) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT STDMETHODCALLTYPE QueryObjectSink(LONG, IWbemObjectSink**) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT STDMETHODCALLTYPE GetObject(const BSTR, LONG, IWbemContext*, IWbemClassObject**,
                                      IWbemCallResult**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE GetObjectAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE PutClass(IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE PutClassAsync(IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DeleteClass(const BSTR, LONG, IWbemContext*, IWbemCallResult**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DeleteClassAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE CreateClassEnum(const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE CreateClassEnumAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE PutInstance(IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE PutInstanceAsync(IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DeleteInstance(const BSTR, LONG, IWbemContext*, IWbemCallResult**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DeleteInstanceAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE CreateInstanceEnum(const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE CreateInstanceEnumAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE ExecQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE ExecNotificationQuery(const BSTR, const BSTR, LONG, IWbemContext*,
                                                  IEnumWbemClassObject**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE ExecNotificationQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                                       IWbemObjectSink*) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE ExecMethodAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*,
                                            IWbemObjectSink*) override {
    return WBEM_E_NOT_SUPPORTED;
  }

 protected:
  void* OtherInterface(REFIID iid) override {
    return iid == IID_IClientSecurity ? static_cast<IClientSecurity*>(this) : nullptr;
  }

 private:
  HRESULT Answer(const std::string& value, const wchar_t* property, IWbemClassObject** output) {
    std::uint32_t code = 0;
    if (IsFailure(value, code)) return static_cast<HRESULT>(code);
    auto parameters = new PropertyObject(script_, "output");
    parameters->SetScripted(property, value);
    parameters->SetScripted(L"ReturnValue", "0");
    *output = parameters;
    return WBEM_S_NO_ERROR;
  }
};

class Locator : public ComObject<IWbemLocator> {
 public:
  explicit Locator(SharedScript script) : ComObject(std::move(script), "locator") {}

  HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR path, const BSTR, const BSTR, const BSTR, LONG, const BSTR,
                                          IWbemContext*, IWbemServices** services) override {
    if (services == nullptr) return WBEM_E_INVALID_PARAMETER;
    *services = nullptr;
    std::uint32_t code = 0;
    if (IsFailure(script_->connect, code)) return static_cast<HRESULT>(code);
    for (const std::string& served : script_->namespaces) {
      if (!SameNamespace(served, Narrow(path))) continue;
      *services = new Services(script_);
      return WBEM_S_NO_ERROR;
    }
    return WBEM_E_INVALID_NAMESPACE;
  }
};

class LocatorFactory : public ComObject<IClassFactory> {
 public:
  explicit LocatorFactory(SharedScript script) : ComObject(std::move(script), "factory") {}

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto locator = new Locator(script_);
    const HRESULT result = locator->QueryInterface(iid, object);
    locator->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

// The system's locator, for processes without a script.
HRESULT SystemClassObject(REFCLSID clsid, REFIID iid, void** object) {
  char folder[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryA(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return CLASS_E_CLASSNOTAVAILABLE;
  static HMODULE system = ::LoadLibraryA((std::string(folder) + "\\wbem\\wbemprox.dll").c_str());
  using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
  const auto get = reinterpret_cast<GetClassObject>(
      reinterpret_cast<void*>(system != nullptr ? ::GetProcAddress(system, "DllGetClassObject") : nullptr));
  return get != nullptr ? get(clsid, iid, object) : CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace

extern "C" {

HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  auto script = std::make_shared<LocatorScript>();
  if (!ReadScript(*script)) return SystemClassObject(clsid, iid, object);
  if (clsid != CLSID_WbemLocator) return CLASS_E_CLASSNOTAVAILABLE;
  auto factory = new LocatorFactory(std::move(script));
  const HRESULT result = factory->QueryInterface(iid, object);
  factory->Release();
  return result;
}

// The library stays loaded: the system locator it may have handed on to lives in it.
HRESULT WINAPI DllCanUnloadNow() { return S_FALSE; }

}  // extern "C"
