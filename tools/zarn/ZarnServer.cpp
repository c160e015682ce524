// Stand-in for the maker's Zarn management server: an out-of-process COM server that COM
// starts on demand (LocalServer32 of the server's class), answering through IDispatch by
// member name. It answers from "Zarn.txt" beside its program, read at every call (format:
// ZarnScript.h), and appends what it receives to "ZarnServer.log" beside its program:
//   start <process id> <command line>
//   client <name>
//   request member=<name> command=<n> object=<n> index=<n> cabinet=<n> status=<n> ...
// It ends a few seconds after its last object is released (a client that was handed its class
// object in the meantime is still served), when its script says "quit", or after a minute
// without any call. A delayed answer waits while the script still asks for the
// delay, so a test releases a hung call by rewriting the script.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/zarn/ZarnScript.h"

namespace {

// {AD289653-B5C5-11D2-88BB-00C095ECACC1}
const CLSID kZarnServerClass = {0xAD289653, 0xB5C5, 0x11D2, {0x88, 0xBB, 0x00, 0xC0, 0x95, 0xEC, 0xAC, 0xC1}};

constexpr ULONGLONG kLingerMs = 3000;     // stays this long without objects, for the next client
constexpr ULONGLONG kQuietMs = 60000;     // ends after this long without any call
constexpr ULONGLONG kLateClientMs = 2000;  // stays this long after revoking its class object
constexpr DWORD kScriptPollMs = 100;
constexpr std::size_t kHeaderSize = 48;

std::string g_folder;
CRITICAL_SECTION g_logLock;
std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};
std::atomic<ULONGLONG> g_lastCall{0};
HANDLE g_activity = nullptr;  // set whenever objects or locks change
DWORD g_registration = 0;

std::string ProgramFolder() {
  char path[MAX_PATH + 1] = {};
  const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  folder.resize(folder.rfind('\\') + 1);
  return folder;
}

zarnserver::ZarnScript LoadScript() {
  std::ifstream file(g_folder + "Zarn.txt", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return zarnserver::ParseZarnScript(text.str());
}

std::string HexOf(HRESULT result) {
  char text[16] = {};
  std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

void Log(const std::string& line) {
  ::EnterCriticalSection(&g_logLock);
  if (FILE* log = std::fopen((g_folder + "ZarnServer.log").c_str(), "ab")) {
    std::fprintf(log, "%s\n", line.c_str());
    std::fclose(log);
  }
  ::LeaveCriticalSection(&g_logLock);
}

std::string Narrow(const wchar_t* text) {
  if (text == nullptr) return std::string();
  const int length = ::WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string narrow(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, text, -1, &narrow[0], length, nullptr, nullptr);
  narrow.resize(static_cast<std::size_t>(length - 1));
  return narrow;
}

std::uint32_t Field32(const unsigned char* header, std::size_t offset) {
  return header[offset] | header[offset + 1] << 8 | header[offset + 2] << 16 | static_cast<std::uint32_t>(header[offset + 3]) << 24;
}

void SetField32(unsigned char* header, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) header[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

BSTR Bytes(const std::vector<unsigned char>& data) {
  if (data.empty()) return nullptr;
  return ::SysAllocStringByteLen(reinterpret_cast<const char*>(data.data()), static_cast<UINT>(data.size()));
}

void Replace(BSTR* target, BSTR value) {
  ::SysFreeString(*target);
  *target = value;
}

// The 16-bit number of an argument, whatever integer type it came as.
std::uint16_t Short(const VARIANT& value) {
  VARIANT converted;
  ::VariantInit(&converted);
  std::uint16_t number = 0;
  if (SUCCEEDED(::VariantChangeType(&converted, const_cast<VARIANT*>(&value), 0, VT_I4)))
    number = static_cast<std::uint16_t>(converted.lVal);
  return number;
}

class ZarnObject final : public IDispatch {
 public:
  ZarnObject() { Changed(++g_objects); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const long left = --references_;
    if (left == 0) {
      delete this;
      Changed(--g_objects);
    }
    return static_cast<ULONG>(left);
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count != nullptr) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    const zarnserver::ZarnScript script = LoadScript();
    HRESULT result = S_OK;
    for (UINT i = 0; i < count; ++i) {
      ids[i] = DISPID_UNKNOWN;
      const std::string name = Narrow(names[i]);
      const std::vector<std::string>& all = zarnserver::AllMembers();
      for (std::size_t member = 0; member < all.size(); ++member) {
        if (i == 0 && script.members.count(name) != 0 && ::lstrcmpiA(all[member].c_str(), name.c_str()) == 0)
          ids[i] = static_cast<DISPID>(member + 1);
      }
      if (ids[i] == DISPID_UNKNOWN) result = DISP_E_UNKNOWNNAME;
    }
    return result;
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    g_lastCall = ::GetTickCount64();
    const std::vector<std::string>& all = zarnserver::AllMembers();
    if (id < 1 || static_cast<std::size_t>(id) > all.size()) return DISP_E_MEMBERNOTFOUND;
    const std::string member = all[static_cast<std::size_t>(id) - 1];
    const zarnserver::ZarnScript script = LoadScript();
    if (script.members.count(member) == 0) return DISP_E_MEMBERNOTFOUND;
    if (member == "ServerCabinetNumber" && (flags & DISPATCH_PROPERTYGET) != 0) return CabinetNumber(script, result);
    if (member == "ClientName" && (flags & DISPATCH_PROPERTYPUT) != 0) return ClientName(params);
    if (member == "CmdRequest") return CommandRequest(script, params);
    if (member == "VCRequest" || member == "VCRequestEx") return FieldRequest(script, member, params);
    return S_OK;
  }

 private:
  static void Changed(long) { ::SetEvent(g_activity); }

  HRESULT CabinetNumber(const zarnserver::ZarnScript& script, VARIANT* result) {
    if (!script.hasCabinet) return DISP_E_MEMBERNOTFOUND;
    if (result != nullptr) {
      ::VariantInit(result);
      result->vt = VT_I2;
      result->iVal = static_cast<SHORT>(script.cabinet);
    }
    return S_OK;
  }

  HRESULT ClientName(DISPPARAMS* params) {
    if (params == nullptr || params->cArgs != 1 || params->rgvarg[0].vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    Log("client " + Narrow(params->rgvarg[0].bstrVal));
    return S_OK;
  }

  zarnserver::Reply Answer(const zarnserver::ZarnScript& script, std::uint32_t command, std::uint32_t object) {
    zarnserver::Reply reply = zarnserver::ReplyFor(script, command, object, stateRequests_);
    if (command == 0x0C80) ++stateRequests_;
    const ULONGLONG started = ::GetTickCount64();
    while (reply.delayMs > 0 && ::GetTickCount64() - started < reply.delayMs) {
      ::Sleep(50);
      reply = zarnserver::ReplyFor(LoadScript(), command, object, stateRequests_ - (command == 0x0C80 ? 1 : 0));
    }
    if (reply.crash) {
      Log("crash");
      // Wine's activation service keeps the registration of a server that ends without revoking
      // it, and would hand it to the next client; to the client this call breaks off all the same.
      ::CoRevokeClassObject(g_registration);
      ::ExitProcess(99);
    }
    return reply;
  }

  // Arguments arrive last first: header by reference, payload by reference, a 16-bit 0.
  HRESULT CommandRequest(const zarnserver::ZarnScript& script, DISPPARAMS* params) {
    if (params == nullptr || params->cArgs != 3 || params->rgvarg[2].vt != (VT_BSTR | VT_BYREF) ||
        params->rgvarg[1].vt != (VT_BSTR | VT_BYREF))
      return DISP_E_TYPEMISMATCH;
    BSTR* header = params->rgvarg[2].pbstrVal;
    BSTR* payload = params->rgvarg[1].pbstrVal;
    if (*header == nullptr || ::SysStringByteLen(*header) != kHeaderSize) return E_INVALIDARG;
    unsigned char block[kHeaderSize];
    std::memcpy(block, *header, kHeaderSize);
    char line[512];
    std::snprintf(line, sizeof(line),
                  "request member=CmdRequest signature=%.4s version=%u header=%u payload=%u command=%u object=%u "
                  "index=%u cabinet=%u status=%u flagsA=%u flagsB=%u last=%u",
                  reinterpret_cast<const char*>(block), block[4], block[6] | block[7] << 8, Field32(block, 8),
                  Field32(block, 12), Field32(block, 16), Field32(block, 20), Field32(block, 24), Field32(block, 28),
                  block[36] | block[37] << 8, block[38] | block[39] << 8, static_cast<unsigned>(Short(params->rgvarg[0])));
    Log(line);
    const zarnserver::Reply reply = Answer(script, Field32(block, 12), Field32(block, 16));
    SetField32(block, 28, reply.status);
    SetField32(block, 8, static_cast<std::uint32_t>(reply.payload.size()));
    Replace(header, ::SysAllocStringByteLen(reinterpret_cast<const char*>(block), kHeaderSize));
    Replace(payload, Bytes(reply.payload));
    return S_OK;
  }

  // command, object, index, cabinet, payload by reference, status byte by reference, a 16-bit 0
  // and, for VCRequestEx, the flags byte by reference; last first.
  HRESULT FieldRequest(const zarnserver::ZarnScript& script, const std::string& member, DISPPARAMS* params) {
    const UINT expected = member == "VCRequestEx" ? 8 : 7;
    if (params == nullptr || params->cArgs != expected) return DISP_E_BADPARAMCOUNT;
    const VARIANT* arguments = params->rgvarg + (expected - 7);  // skip the flags
    if (arguments[2].vt != (VT_BSTR | VT_BYREF) || arguments[1].vt != (VT_UI1 | VT_BYREF)) return DISP_E_TYPEMISMATCH;
    unsigned char* flags = expected == 8 && params->rgvarg[0].vt == (VT_UI1 | VT_BYREF) ? params->rgvarg[0].pbVal : nullptr;
    char line[512];
    std::snprintf(line, sizeof(line), "request member=%s command=%u object=%u index=%u cabinet=%u status=%u flags=%d",
                  member.c_str(), Short(arguments[6]), Short(arguments[5]), Short(arguments[4]), Short(arguments[3]),
                  *arguments[1].pbVal, flags != nullptr ? *flags : -1);
    Log(line);
    const zarnserver::Reply reply = Answer(script, Short(arguments[6]), Short(arguments[5]));
    *arguments[1].pbVal = static_cast<unsigned char>(reply.status);
    Replace(arguments[2].pbstrVal, Bytes(reply.payload));
    return S_OK;
  }

  std::atomic<long> references_{1};
  int stateRequests_ = 0;
};

class ZarnFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // lives as long as the program
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    ZarnObject* created = new ZarnObject;
    const HRESULT result = created->QueryInterface(iid, object);
    created->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    lock ? ++g_locks : --g_locks;
    ::SetEvent(g_activity);
    return S_OK;
  }
};

// Until no object and no lock has been there for the linger time, the script says "quit", or
// no call came for a long time (a client that never releases its object must not keep it).
void ServeUntilIdle() {
  bool served = false;
  ULONGLONG idleSince = ::GetTickCount64();
  g_lastCall = idleSince;
  for (;;) {
    ::WaitForSingleObject(g_activity, kScriptPollMs);
    const ULONGLONG now = ::GetTickCount64();
    const bool idle = g_objects.load() == 0 && g_locks.load() == 0;
    if (!idle) {
      served = true;
      idleSince = now;
    }
    if (LoadScript().quit) return;
    if (served && idle && now - idleSince >= kLingerMs) return;
    if (now - g_lastCall.load() >= kQuietMs) return;
  }
}

// A client may have been handed the class object just before the revocation: it still creates
// and uses its object, which lives until the apartment ends. So the apartment stays a moment
// after the revocation, and as long as objects are in use (new clients start another server).
void ServeLateClients() {
  ULONGLONG idleSince = ::GetTickCount64();
  for (;;) {
    ::WaitForSingleObject(g_activity, kScriptPollMs);
    const ULONGLONG now = ::GetTickCount64();
    if (g_objects.load() != 0 || g_locks.load() != 0) idleSince = now;
    if (LoadScript().quit) return;
    if (now - idleSince >= kLateClientMs) return;
    if (now - g_lastCall.load() >= kQuietMs) return;
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  g_folder = ProgramFolder();
  ::InitializeCriticalSection(&g_logLock);
  g_activity = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
  Log("start " + std::to_string(::GetCurrentProcessId()) + " " + commandLine);
  HRESULT result = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(result)) {
    Log("failed: CoInitializeEx " + HexOf(result));
    return 1;
  }
  static ZarnFactory factory;
  result = ::CoRegisterClassObject(kZarnServerClass, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                   &g_registration);
  if (FAILED(result)) {
    Log("failed: CoRegisterClassObject " + HexOf(result));
    ::CoUninitialize();
    return 2;
  }
  Log("registered");
  ServeUntilIdle();
  ::CoRevokeClassObject(g_registration);
  ServeLateClients();
  ::CoUninitialize();
  Log("end");
  return 0;
}
