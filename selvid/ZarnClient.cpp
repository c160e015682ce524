/*
 * Sends request blocks to a COM automation server in another process and writes its replies back
 * into the same blocks. Connect creates the server, registers its IDispatch in the global
 * interface table and looks up the dispatch IDs; from then on Call fetches the interface by cookie
 * for each call, so threads other than the connecting one can use it. Send picks a request member
 * the server knows, and SendCommand or SendFields packs the block and unpacks the answer. A
 * critical section guards the connection, and Call relies on its caller holding it. Disconnect
 * undoes only what belongs to the calling thread.
 */
#include "selvid/ZarnClient.h"

#include <oleauto.h>

#include <cstring>
#include <cwchar>

#include "selvid/SystemLibrary.h"
#include "selvid/core/ZarnProtocol.h"

namespace selvid {
namespace {

// {AD289653-B5C5-11D2-88BB-00C095ECACC1}
const CLSID kZarnServerClass = {0xAD289653, 0xB5C5, 0x11D2, {0x88, 0xBB, 0x00, 0xC0, 0x95, 0xEC, 0xAC, 0xC1}};

// The names are asked for in this order; the two unnamed slots are never asked for.
const wchar_t* const kMemberNames[] = {L"SyncRequest", L"DefaultTimeout", L"VCRequest",   L"ServerCabinetNumber",
                                       L"ServerControlVersion", L"VCRequestEx", L"ClientName", L"CmdRequest",
                                       nullptr, nullptr, L"EnableEvents", L"DisableEvents"};

constexpr LCID kNamesLocale = 0x800;
constexpr LCID kCallLocale = 0x400;
constexpr std::size_t kClientNameChars = 255;

// The program's file name without folder and last extension: "C:\Tools\Panel.v2.exe" gives
// "Panel.v2". The folder is cut first so that a dot in a folder name cannot be taken for the
// extension. A path that fails to read or fills the buffer, and so may be truncated, gives an
// empty name, which SendClientName then does not send.
std::string HostProgramName() {
  char path[MAX_PATH + 1] = {};
  const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::string();
  std::string name(path, length);
  const std::size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name.substr(0, kClientNameChars);
}

// A BSTR holding bytes, not characters; null for no bytes.
BSTR ByteString(const unsigned char* data, std::size_t length) {
  if (data == nullptr || length == 0) return nullptr;
  // The length is stored in the BSTR's prefix, so zero bytes inside the data survive.
  return ::SysAllocStringByteLen(reinterpret_cast<const char*>(data), static_cast<UINT>(length));
}

// A BSTR argument the callee may replace: freed whatever it holds at the end.
class ByteStringArgument {
 public:
  explicit ByteStringArgument(BSTR value) : value_(value) {}
  ~ByteStringArgument() { ::SysFreeString(value_); }
  ByteStringArgument(const ByteStringArgument&) = delete;
  ByteStringArgument& operator=(const ByteStringArgument&) = delete;
  BSTR* Address() { return &value_; }
  const unsigned char* Bytes() const { return reinterpret_cast<const unsigned char*>(value_); }
  // Counted in bytes, since an odd number of them would be rounded down by SysStringLen. A null
  // BSTR, which the callee may leave behind, counts as empty.
  std::size_t Length() const { return value_ != nullptr ? ::SysStringByteLen(value_) : 0; }

 private:
  BSTR value_;
};

// Keeps the low 16 bits of a header field and passes them as a signed short: 65535 travels as -1,
// and 0x00012345 as 0x2345.
VARIANT ShortValue(std::uint32_t field) {
  VARIANT value;
  ::VariantInit(&value);
  value.vt = VT_I2;
  value.iVal = static_cast<SHORT>(static_cast<std::uint16_t>(field));
  return value;
}

// The VARIANT only points at the caller's BSTR, so the callee can replace the string and the
// caller still frees it. The variable must outlive the call, and the VARIANT needs no
// VariantClear.
VARIANT ByReference(BSTR* text) {
  VARIANT value;
  ::VariantInit(&value);
  value.vt = VT_BSTR | VT_BYREF;
  value.pbstrVal = text;
  return value;
}

VARIANT ByReference(unsigned char* byte) {
  VARIANT value;
  ::VariantInit(&value);
  value.vt = VT_UI1 | VT_BYREF;
  value.pbVal = byte;
  return value;
}

}  // namespace

// The block holds at least the header and never less than kMinimumBlockSize; a shorter request
// leaves the rest zero. Payload relies on this when it subtracts the header size from size_. If
// the allocation fails, size_ is 0 and the other methods see an invalid request.
CZarnRequest::CZarnRequest(const std::vector<unsigned char>& request) {
  const std::size_t payload = request.size() > zarn::kHeaderSize ? request.size() - zarn::kHeaderSize : 0;
  size_ = zarn::kHeaderSize + payload < zarn::kMinimumBlockSize ? zarn::kMinimumBlockSize : zarn::kHeaderSize + payload;
  block_.reset(::GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size_));
  if (!block_) {
    size_ = 0;
    return;
  }
  std::memcpy(Block(), request.data(), request.size() < size_ ? request.size() : size_);
}

unsigned char* CZarnRequest::Block() { return static_cast<unsigned char*>(static_cast<void*>(block_.get())); }

std::uint32_t CZarnRequest::Status() {
  return Valid() ? zarn::ReadField32(Block(), zarn::kStatusOffset) : zarn::kStatusNoBlock;
}

void CZarnRequest::SetStatus(std::uint32_t status) {
  if (Valid()) zarn::WriteField32(Block(), zarn::kStatusOffset, status);
}

std::vector<unsigned char> CZarnRequest::Payload() {
  if (!Valid()) return {};
  std::size_t length = zarn::ReadField32(Block(), zarn::kPayloadLengthOffset);
  // The length field comes from the request or the server, so it is capped at the room behind the
  // header: with room for 100 bytes, a field of 500 yields 100.
  if (length > size_ - zarn::kHeaderSize) length = size_ - zarn::kHeaderSize;
  return std::vector<unsigned char>(Block() + zarn::kHeaderSize, Block() + zarn::kHeaderSize + length);
}

// Grows the block when needed but never shrinks it; the length field tells how much of it counts.
// Growing may move the block, so pointers from an earlier Block() become stale and data must not
// point into it. If growing fails, the old block and its contents stay as they were.
bool CZarnRequest::SetPayload(const unsigned char* data, std::size_t length) {
  if (!Valid()) return false;
  if (zarn::kHeaderSize + length > size_) {
    HGLOBAL grown = ::GlobalReAlloc(block_.get(), zarn::kHeaderSize + length, GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (grown == nullptr) return false;
    // GlobalReAlloc has already consumed the old handle; without the release, reset would free it
    // a second time.
    block_.release();
    block_.reset(grown);
    size_ = zarn::kHeaderSize + length;
  }
  if (length > 0) std::memcpy(Block() + zarn::kHeaderSize, data, length);
  zarn::WriteField32(Block(), zarn::kPayloadLengthOffset, static_cast<std::uint32_t>(length));
  return true;
}

class CZarnClient::Lock {
 public:
  explicit Lock(CRITICAL_SECTION& section) : section_(section) { ::EnterCriticalSection(&section_); }
  ~Lock() { ::LeaveCriticalSection(&section_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  CRITICAL_SECTION& section_;
};

CZarnClient::CZarnClient() : ole32_(LoadFromSystemFolder("ole32.dll")) {
  ::InitializeCriticalSection(&lock_);
  // DISPID_UNKNOWN marks a member the server has not named; LookUpMembers fills in the others.
  for (DISPID& id : dispatchIds_) id = DISPID_UNKNOWN;
  // Looked up for call cancellation, which the queries leave off.
  enableCallCancellation_ = BindFunction<FARPROC>(ole32_.get(), "CoEnableCallCancellation");
  disableCallCancellation_ = BindFunction<FARPROC>(ole32_.get(), "CoDisableCallCancellation");
  getCancelObject_ = BindFunction<FARPROC>(ole32_.get(), "CoGetCancelObject");
  cancelCall_ = BindFunction<FARPROC>(ole32_.get(), "CoCancelCall");
}

CZarnClient::~CZarnClient() {
  // Disconnect takes the lock, so it has to run before the critical section is deleted.
  Disconnect();
  ::DeleteCriticalSection(&lock_);
}

void CZarnClient::InitializeComOnThisThread() {
  const DWORD thread = ::GetCurrentThreadId();
  // One initialization per thread, with its result kept, so that Disconnect can tell whether this
  // thread owes a CoUninitialize.
  if (comByThread_.count(thread) == 0) comByThread_[thread] = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
}

bool CZarnClient::Connect(const wchar_t* serverName) {
  if (clientName_.empty()) clientName_ = HostProgramName();
  if (serverName != nullptr) serverName_.assign(serverName, serverName + std::wcslen(serverName) + 1);
  Lock lock(lock_);
  InitializeComOnThisThread();
  // A nonzero cookie means connected. A server name passed to such a call is stored, but takes
  // effect only when a server is next created.
  if (cookie_ != 0) return true;
  // Only the first call in a process takes effect; a later one fails, which does no harm.
  ::CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_CONNECT, RPC_C_IMP_LEVEL_IDENTIFY,
                         nullptr, EOAC_NONE, nullptr);
  if (!CreateServer()) return false;
  SendClientName();
  return true;
}

// Leaves either a complete connection (table, cookie, dispatch IDs) or neither table nor cookie,
// so that a failed Connect can be tried again. Without a server name, COM decides from its
// registration where the server runs.
bool CZarnClient::CreateServer() {
  COSERVERINFO serverInfo = {};
  std::vector<wchar_t> name = serverName_;
  serverInfo.pwszName = name.empty() ? nullptr : name.data();
  MULTI_QI query = {&IID_IDispatch, nullptr, S_OK};
  lastResult_ = ::CoCreateInstanceEx(kZarnServerClass, nullptr, CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
                                     name.empty() ? nullptr : &serverInfo, 1, &query);
  if (FAILED(lastResult_) || FAILED(query.hr) || query.pItf == nullptr) {
    if (query.pItf != nullptr) query.pItf->Release();
    // The call can succeed while the one interface asked for was refused; the reason is then in
    // the query's own result.
    if (SUCCEEDED(lastResult_)) lastResult_ = query.hr;
    return false;
  }
  IDispatch* server = static_cast<IDispatch*>(query.pItf);
  lastResult_ = ::CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&interfaceTable_));
  if (SUCCEEDED(lastResult_)) lastResult_ = interfaceTable_->RegisterInterfaceInGlobal(server, IID_IDispatch, &cookie_);
  if (FAILED(lastResult_)) {
    if (interfaceTable_ != nullptr) interfaceTable_->Release();
    interfaceTable_ = nullptr;
    cookie_ = 0;
    server->Release();
    return false;
  }
  registeringThread_ = ::GetCurrentThreadId();
  LookUpMembers(server);
  server->Release();  // the table keeps the interface
  return true;
}

void CZarnClient::LookUpMembers(IDispatch* server) {
  for (int member = 0; member < kMemberCount; ++member) {
    if (kMemberNames[member] == nullptr) continue;
    LPOLESTR name = const_cast<LPOLESTR>(kMemberNames[member]);
    DISPID id = DISPID_UNKNOWN;
    // A missing name is no error: servers differ in the members they offer, and Send chooses by
    // what was found here.
    if (FAILED(server->GetIDsOfNames(IID_NULL, &name, 1, kNamesLocale, &id))) id = DISPID_UNKNOWN;
    dispatchIds_[member] = id;
  }
}

void CZarnClient::SendClientName() {
  // The name is optional: without one, or with a server lacking the property, nothing is sent, and
  // Connect succeeds whatever this call returns.
  if (clientName_.empty() || !Knows(kClientName)) return;
  const int wideLength = ::MultiByteToWideChar(CP_ACP, 0, clientName_.c_str(), -1, nullptr, 0);
  if (wideLength <= 0) return;
  std::vector<wchar_t> wide(static_cast<std::size_t>(wideLength), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, clientName_.c_str(), -1, wide.data(), wideLength);
  VARIANT value;
  ::VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = ::SysAllocString(wide.data());
  // Automation requires the new value of a property put to be a named argument with this ID.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params = {&value, &named, 1, 1};
  Call(kClientName, DISPATCH_PROPERTYPUT, params, nullptr);
  ::VariantClear(&value);
}

// Every call on the server passes through here and leaves its HRESULT in lastResult_. The table
// hands out a reference valid in the calling thread's apartment, which is released again after the
// call.
HRESULT CZarnClient::Call(Member member, WORD flags, DISPPARAMS& params, VARIANT* result) {
  if (interfaceTable_ == nullptr || !Knows(member)) return lastResult_ = DISP_E_MEMBERNOTFOUND;
  IDispatch* server = nullptr;
  lastResult_ = interfaceTable_->GetInterfaceFromGlobal(cookie_, IID_IDispatch, reinterpret_cast<void**>(&server));
  if (FAILED(lastResult_) || server == nullptr) return lastResult_;
  // Invoke may fill in strings that the caller has to free; zeroed first, they are null when it
  // does not, which SysFreeString ignores.
  EXCEPINFO exception = {};
  UINT argumentError = 0;
  lastResult_ = server->Invoke(dispatchIds_[member], IID_NULL, kCallLocale, flags, &params, result, &exception,
                               &argumentError);
  ::SysFreeString(exception.bstrSource);
  ::SysFreeString(exception.bstrDescription);
  ::SysFreeString(exception.bstrHelpFile);
  server->Release();
  return lastResult_;
}

bool CZarnClient::ReadCabinetNumber(std::uint16_t& cabinet) {
  Lock lock(lock_);
  VARIANT result;
  ::VariantInit(&result);
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  // Only a 16-bit answer counts; on any other type or a failure, cabinet keeps its old value.
  const bool read = SUCCEEDED(Call(kServerCabinetNumber, DISPATCH_PROPERTYGET, none, &result)) && result.vt == VT_I2;
  if (read) cabinet = static_cast<std::uint16_t>(result.iVal);
  ::VariantClear(&result);
  return read;
}

// Tries CmdRequest first, as it carries the whole header, then VCRequestEx, then VCRequest, which
// has no flags. The choice rests on the names found at connect time; a call that fails is not
// repeated with another member.
bool CZarnClient::Send(CZarnRequest& request) {
  Lock lock(lock_);
  if (!request.Valid() || !zarn::IsSendable(request.Block(), request.BlockSize())) return false;
  zarn::WriteField16(request.Block(), zarn::kFlagsAOffset, 0);
  zarn::WriteField16(request.Block(), zarn::kFlagsBOffset, 0);
  if (Knows(kCmdRequest)) return SendCommand(request);
  if (Knows(kVCRequestEx)) return SendFields(request, kVCRequestEx);
  if (Knows(kVCRequest)) return SendFields(request, kVCRequest);
  return false;
}

// "CmdRequest": the header and the payload as byte strings by reference, and a 0.
bool CZarnClient::SendCommand(CZarnRequest& request) {
  std::vector<unsigned char> payload = request.Payload();
  ByteStringArgument header(ByteString(request.Block(), zarn::kHeaderSize));
  ByteStringArgument data(ByteString(payload.data(), payload.size()));
  // Last argument first, so the server receives header, payload and 0.
  VARIANT arguments[3] = {ShortValue(0), ByReference(data.Address()), ByReference(header.Address())};
  DISPPARAMS params = {arguments, nullptr, 3, 0};
  if (FAILED(Call(kCmdRequest, DISPATCH_METHOD, params, nullptr))) {
    // Emptying the payload keeps the caller from reading its own request data as a reply.
    request.SetPayload(nullptr, 0);
    request.SetStatus(zarn::kStatusUndelivered);
    return false;
  }
  // The server may have replaced the header with one of another length; the cap keeps a longer one
  // from running into the payload.
  const std::size_t headerLength = header.Length() < zarn::kHeaderSize ? header.Length() : zarn::kHeaderSize;
  if (headerLength > 0) std::memcpy(request.Block(), header.Bytes(), headerLength);
  // Comes after the header copy, because it overwrites the copied length field with the number of
  // bytes really received.
  return request.SetPayload(data.Bytes(), data.Length());
}

// "VCRequest" and "VCRequestEx": the header fields one by one; the Ex form adds the flags.
bool CZarnClient::SendFields(CZarnRequest& request, Member member) {
  unsigned char* block = request.Block();
  std::vector<unsigned char> payload = request.Payload();
  ByteStringArgument data(ByteString(payload.data(), payload.size()));
  // Only the low byte of the status travels; after the call the whole field is rewritten with a
  // value from 0 to 255.
  unsigned char status = static_cast<unsigned char>(zarn::ReadField32(block, zarn::kStatusOffset));
  // Six bits of the first flag word and two of the second share one byte: 0x05 and 2 make 0x85,
  // which is split into 5 and 2 again after the call.
  unsigned char flags = static_cast<unsigned char>((zarn::ReadField16(block, zarn::kFlagsAOffset) & 0x3F) |
                                                   (zarn::ReadField16(block, zarn::kFlagsBOffset) & 0x3) << 6);
  const bool extended = member == kVCRequestEx;
  // Arguments travel last first.
  VARIANT arguments[8] = {ByReference(&flags),
                          ShortValue(0),
                          ByReference(&status),
                          ByReference(data.Address()),
                          ShortValue(zarn::ReadField32(block, zarn::kCabinetOffset)),
                          ShortValue(zarn::ReadField32(block, zarn::kIndexOffset)),
                          ShortValue(zarn::ReadField32(block, zarn::kObjectOffset)),
                          ShortValue(zarn::ReadField32(block, zarn::kCommandOffset))};
  // The flags come last in the call and so first in the array; the plain form skips them by
  // starting one element later with seven arguments.
  DISPPARAMS params = {extended ? arguments : arguments + 1, nullptr, extended ? 8u : 7u, 0};
  if (FAILED(Call(member, DISPATCH_METHOD, params, nullptr))) {
    request.SetPayload(nullptr, 0);
    request.SetStatus(zarn::kStatusUndelivered);
    return false;
  }
  block = request.Block();
  zarn::WriteField32(block, zarn::kStatusOffset, status);
  if (extended) {
    zarn::WriteField16(block, zarn::kFlagsAOffset, flags & 0x3F);
    zarn::WriteField16(block, zarn::kFlagsBOffset, flags >> 6);
  }
  return request.SetPayload(data.Bytes(), data.Length());
}

// Undoes the calling thread's share and leaves other threads' entries alone, so each thread that
// connected has to call it itself. The order matters: events are turned off while the interface
// can still be reached, and the interface is revoked before COM is left.
void CZarnClient::Disconnect() {
  Lock lock(lock_);
  const DWORD thread = ::GetCurrentThreadId();
  if (eventsEnabled_ && eventsThread_ == thread) {
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    Call(kDisableEvents, DISPATCH_METHOD, none, nullptr);
    eventsEnabled_ = false;
  }
  if (interfaceTable_ != nullptr && registeringThread_ == thread) {
    interfaceTable_->RevokeInterfaceFromGlobal(cookie_);
    interfaceTable_->Release();
    interfaceTable_ = nullptr;
    cookie_ = 0;
    registeringThread_ = 0;
  }
  const auto initialized = comByThread_.find(thread);
  if (initialized != comByThread_.end()) {
    // Both results count as an initialization to be balanced. A failure such as RPC_E_CHANGED_MODE
    // does not, and uninitializing then would take away COM that other code on this thread had set
    // up.
    if (initialized->second == S_OK || initialized->second == S_FALSE) ::CoUninitialize();
    comByThread_.erase(initialized);
  }
}

}  // namespace selvid
