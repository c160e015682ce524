#pragma once
// The client of the Zarn management server, a COM server of the maker driven through
// IDispatch by member names. One client lives for one query: connect, send blocks, disconnect.
#include <windows.h>
#include <objbase.h>
#include <oaidl.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "stub/util/WinHandle.h"

namespace selvid {

// The current block of one request/answer exchange: a 48-byte header and the payload, in a
// zero-filled block of max(52, 48 + payload length) bytes from the global heap.
class CZarnRequest {
 public:
  explicit CZarnRequest(const std::vector<unsigned char>& request);
  CZarnRequest(const CZarnRequest&) = delete;
  CZarnRequest& operator=(const CZarnRequest&) = delete;

  bool Valid() const { return static_cast<bool>(block_); }
  unsigned char* Block();
  std::size_t BlockSize() const { return size_; }
  std::uint32_t Status();
  void SetStatus(std::uint32_t status);
  // The payload as the header's payload length gives it.
  std::vector<unsigned char> Payload();
  // Takes an answer payload: the block grows when it is longer, the length field is set.
  bool SetPayload(const unsigned char* data, std::size_t length);

 private:
  win::GlobalMemory block_;
  std::size_t size_ = 0;
};

class CZarnClient {
 public:
  CZarnClient();
  ~CZarnClient();
  CZarnClient(const CZarnClient&) = delete;
  CZarnClient& operator=(const CZarnClient&) = delete;

  // Connects to the server on this machine, or on serverName when one is given (or was given
  // before). True when the server object was created.
  bool Connect(const wchar_t* serverName = nullptr);
  void Disconnect();
  // Sends the block and puts the answer into it; false when it could not be sent (no member to
  // send through, a malformed block) or the call failed (status 6).
  bool Send(CZarnRequest& request);
  // The property "ServerCabinetNumber"; false when the call fails or the value is no 16-bit integer.
  bool ReadCabinetNumber(std::uint16_t& cabinet);
  HRESULT LastResult() const { return lastResult_; }

 private:
  enum Member {
    kSyncRequest,
    kDefaultTimeout,
    kVCRequest,
    kServerCabinetNumber,
    kServerControlVersion,
    kVCRequestEx,
    kClientName,
    kCmdRequest,
    kUnnamedFirst,
    kUnnamedSecond,
    kEnableEvents,
    kDisableEvents,
    kMemberCount
  };

  class Lock;
  void InitializeComOnThisThread();
  bool CreateServer();
  void LookUpMembers(IDispatch* server);
  void SendClientName();
  HRESULT Call(Member member, WORD flags, DISPPARAMS& params, VARIANT* result);
  bool SendCommand(CZarnRequest& request);
  bool SendFields(CZarnRequest& request, Member member);
  bool Knows(Member member) const { return dispatchIds_[member] != DISPID_UNKNOWN; }

  std::string clientName_;
  std::vector<wchar_t> serverName_;  // with its closing NUL; empty: this machine
  std::map<DWORD, HRESULT> comByThread_;
  IGlobalInterfaceTable* interfaceTable_ = nullptr;
  DWORD cookie_ = 0;
  DWORD registeringThread_ = 0;
  DISPID dispatchIds_[kMemberCount];
  bool eventsEnabled_ = false;
  DWORD eventsThread_ = 0;
  HRESULT lastResult_ = S_OK;
  CRITICAL_SECTION lock_;
  win::Module ole32_;
  FARPROC enableCallCancellation_ = nullptr;
  FARPROC disableCallCancellation_ = nullptr;
  FARPROC getCancelObject_ = nullptr;
  FARPROC cancelCall_ = nullptr;
};

}  // namespace selvid
