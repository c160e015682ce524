// The Zarn queries the plug-in exports. Each runs on a worker thread of its own, so that a
// server which stops answering cannot hold the host: the caller waits only while the worker
// keeps to the time each step may take, and otherwise answers as if that step had failed.
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "selvid/ExportGuard.h"
#include "selvid/SelvidApi.h"
#include "selvid/ZarnClient.h"
#include "selvid/core/SelvidCodes.h"
#include "selvid/core/TextRules.h"
#include "selvid/core/ZarnProtocol.h"

namespace selvid {
namespace {

// Starting a server process may take a while on a loaded machine; one request should not.
constexpr ULONGLONG kConnectBoundMs = 60000;
constexpr ULONGLONG kCallBoundMs = 20000;

// What the caller and its worker share; it outlives whichever of them ends last.
class QueryJob {
 public:
  explicit QueryJob(const zarn::ZarnQuery& query)
      : query_(query),
        done_(::CreateEventA(nullptr, TRUE, FALSE, nullptr)),
        deadlineMoved_(::CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

  const zarn::ZarnQuery& Query() const { return query_; }
  bool Ready() const { return done_ && deadlineMoved_; }

  // The worker is about to start a step that may take up to bound milliseconds; if it does not
  // come back in time, the caller answers failureResult.
  void Expect(ULONGLONG bound, int failureResult) {
    failureResult_.store(failureResult);
    deadline_.store(::GetTickCount64() + bound);
    ::SetEvent(deadlineMoved_.get());  // an earlier deadline must wake the caller
  }

  void Finish(const zarn::ZarnOutcome& outcome) {
    outcome_ = outcome;
    finished_.store(true);
    ::SetEvent(done_.get());
  }

  // Waits for the outcome while the worker keeps to its deadlines.
  zarn::ZarnOutcome Await() {
    for (;;) {
      const ULONGLONG now = ::GetTickCount64();
      const ULONGLONG deadline = deadline_.load();
      if (finished_.load()) return outcome_;
      if (now >= deadline) break;
      const ULONGLONG remaining = deadline - now;
      const HANDLE events[] = {done_.get(), deadlineMoved_.get()};
      ::WaitForMultipleObjects(2, events, FALSE, remaining > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(remaining));
    }
    zarn::ZarnOutcome abandoned;
    abandoned.result = failureResult_.load();
    return abandoned;
  }

 private:
  zarn::ZarnQuery query_;
  win::KernelHandle done_;
  win::KernelHandle deadlineMoved_;
  std::atomic<ULONGLONG> deadline_{::GetTickCount64() + kConnectBoundMs};
  std::atomic<int> failureResult_{RET_FATAL_ERROR};
  std::atomic<bool> finished_{false};
  zarn::ZarnOutcome outcome_;  // written once, before finished_
};

// The query procedure's view of the server, each step announced to the job first.
class BoundedComLink : public zarn::ZarnLink {
 public:
  BoundedComLink(CZarnClient& client, QueryJob& job) : client_(client), job_(job) {}

  bool CabinetProperty(std::uint16_t& cabinet) override {
    job_.Expect(kCallBoundMs, RET_NOT_FOUND);
    return client_.ReadCabinetNumber(cabinet);
  }

  zarn::ZarnAnswer Exchange(const std::vector<unsigned char>& request) override {
    // A value request that gets no answer is a failure of the server; anything before it
    // means the server was not ready.
    const bool valueRequest = zarn::ReadField32(request.data(), zarn::kCommandOffset) == zarn::kCommandValue;
    job_.Expect(kCallBoundMs, valueRequest ? RET_FATAL_ERROR : RET_NOT_FOUND);
    CZarnRequest block(request);
    zarn::ZarnAnswer answer;
    client_.Send(block);
    answer.status = block.Status();
    answer.payload = block.Payload();
    return answer;
  }

  void Pause(unsigned milliseconds) override {
    job_.Expect(milliseconds + kCallBoundMs, RET_NOT_FOUND);
    ::Sleep(milliseconds);
  }

 private:
  CZarnClient& client_;
  QueryJob& job_;
};

void RunJob(QueryJob& job) {
  try {
    CZarnClient client;
    job.Expect(kConnectBoundMs, RET_FATAL_ERROR);
    if (!client.Connect()) {
      zarn::ZarnOutcome unreachable;
      unreachable.result = RET_FATAL_ERROR;
      job.Finish(unreachable);
      return;
    }
    BoundedComLink link(client, job);
    job.Finish(zarn::RunZarnQuery(link, job.Query()));
    client.Disconnect();
  } catch (...) {
    zarn::ZarnOutcome failed;
    failed.result = RET_FATAL_ERROR;
    job.Finish(failed);
  }
}

// The worker holds a reference on the module that contains this code, so a host that unloads
// the plug-in while a worker still waits on the server does not pull the code from under it.
DWORD WINAPI QueryWorker(void* parameter) {
  HMODULE self = nullptr;
  ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<const char*>(&QueryWorker), &self);
  {
    std::unique_ptr<std::shared_ptr<QueryJob>> job(static_cast<std::shared_ptr<QueryJob>*>(parameter));
    RunJob(**job);
  }
  ::FreeLibraryAndExitThread(self, 0);
  return 0;
}

zarn::ZarnOutcome RunBoundedQuery(const zarn::ZarnQuery& query) {
  zarn::ZarnOutcome failed;
  failed.result = RET_FATAL_ERROR;
  auto job = std::make_shared<QueryJob>(query);
  if (!job->Ready()) return failed;
  HMODULE pinned = nullptr;  // released by the worker as it ends
  if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<const char*>(&QueryWorker),
                            &pinned))
    return failed;
  auto shared = std::make_unique<std::shared_ptr<QueryJob>>(job);
  win::KernelHandle worker(::CreateThread(nullptr, 0, QueryWorker, shared.get(), 0, nullptr));
  if (!worker) {
    ::FreeLibrary(pinned);
    return failed;
  }
  shared.release();  // the worker owns its reference now
  return job->Await();
}

int TextQuery(char* out, bool publish, std::uint32_t object, const char* publishName) {
  if (out == nullptr) return RET_BADCALL;
  zarn::ZarnQuery query;
  query.object = object;
  const zarn::ZarnOutcome outcome = RunBoundedQuery(query);
  if (outcome.result != RET_OK) return outcome.result;
  CopyBounded(out, kTextBufferSize, outcome.text);
  if (publish && publishName != nullptr && PublishToEnvironment(publishName, outcome.text.c_str()) != RET_OK)
    return RET_FATAL_ERROR;
  return RET_OK;
}

}  // namespace
}  // namespace selvid

using namespace selvid;

extern "C" {

int Get_CabinetNumber_Zarn(unsigned long* out, bool) {
  return Guarded(RET_FATAL_ERROR, [&] {
    if (out == nullptr) return RET_BADCALL;
    zarn::ZarnQuery query;
    query.cabinetOnly = true;
    const zarn::ZarnOutcome outcome = RunBoundedQuery(query);
    if (outcome.result == RET_OK) *out = outcome.cabinet;
    return outcome.result;
  });
}

int Get_Chassis_ID_Zarn(char* out, bool publish) {
  return Guarded(RET_FATAL_ERROR, [&] { return TextQuery(out, publish, zarn::kObjectChassisId, "CHASSISID"); });
}

int Get_CabinetModel_Zarn(char* out, bool publish) {
  return Guarded(RET_FATAL_ERROR, [&] { return TextQuery(out, publish, zarn::kObjectCabinetModel, "CHASSISID"); });
}

int Get_Systemboard_Sachnummer_Zarn(char* out, bool publish) {
  return Guarded(RET_FATAL_ERROR,
                 [&] { return TextQuery(out, publish, zarn::kObjectBoardPartNumber, "SACHNUMMER"); });
}

int Get_Systemboard_Model_Zarn(char* out, bool publish) {
  return Guarded(RET_FATAL_ERROR, [&] { return TextQuery(out, publish, zarn::kObjectBoardModel, "SYSTEMMODEL"); });
}

int Get_BIOS_Version(char* out, bool publish) {
  return Guarded(RET_FATAL_ERROR, [&] { return TextQuery(out, publish, zarn::kObjectBiosVersion, nullptr); });
}

int Get_QVB_Firmware_Zarn(char* out, bool publish) {
  return Guarded(RET_FATAL_ERROR,
                 [&] { return TextQuery(out, publish, zarn::kObjectServiceBoardFirmware, nullptr); });
}

int Get_QVB_Model_Zarn(char* out, bool publish) {
  return Guarded(RET_FATAL_ERROR, [&] { return TextQuery(out, publish, zarn::kObjectServiceBoardModel, nullptr); });
}

}  // extern "C"
