// The Zarn queries the plug-in exports. Each runs on a worker thread of its own, so that a
// server which stops answering cannot hold the host: the caller waits only while the worker
// keeps to the time each step may take, and otherwise answers as if that step had failed.
//
// A worker given up on stays blocked in its call to the server until the server answers. There
// is at most one such worker in the process: while it is blocked, every further query answers
// at once as its step failed, without starting another; once its call comes back it skips what
// is left of its query, disconnects and lets the library go.
#include "selvid/ZarnQueries.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "selvid/ExportGuard.h"
#include "selvid/SelvidApi.h"
#include "selvid/SystemLibrary.h"
#include "selvid/ZarnClient.h"
#include "selvid/core/SelvidCodes.h"
#include "selvid/core/TextRules.h"
#include "selvid/core/ZarnProtocol.h"

namespace selvid {

ZarnStepBounds& ZarnBounds() {
  static ZarnStepBounds bounds;
  return bounds;
}

namespace {

// The failure of the step an abandoned worker is still blocked in; RET_OK while there is none.
std::atomic<int> g_blockedStepFailure{RET_OK};

// One query at a time in the process: so no second worker can start while the first is being
// given up on.
SRWLOCK g_queryLock = SRWLOCK_INIT;

class ExclusiveLock {
 public:
  explicit ExclusiveLock(SRWLOCK& lock) : lock_(lock) { ::AcquireSRWLockExclusive(&lock_); }
  ~ExclusiveLock() { ::ReleaseSRWLockExclusive(&lock_); }
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;

 private:
  SRWLOCK& lock_;
};

zarn::ZarnOutcome Failed(int result) {
  zarn::ZarnOutcome failed;
  failed.result = result;
  return failed;
}

// What the caller and its worker share; it outlives whichever of them ends last. The step's
// deadline, its failure, the outcome and the abandonment change together under one lock, so the
// caller never pairs one step's deadline with another step's failure.
class QueryJob {
 public:
  explicit QueryJob(const zarn::ZarnQuery& query)
      : query_(query),
        done_(::CreateEventA(nullptr, TRUE, FALSE, nullptr)),
        deadlineMoved_(::CreateEventA(nullptr, FALSE, FALSE, nullptr)),
        deadline_(::GetTickCount64() + ZarnBounds().connectMs) {}

  const zarn::ZarnQuery& Query() const { return query_; }
  bool Ready() const { return done_ && deadlineMoved_; }

  // The worker is about to start a step that may take up to bound milliseconds; if it does not
  // come back in time, the caller answers failureResult.
  void Expect(ULONGLONG bound, int failureResult) {
    {
      ExclusiveLock lock(lock_);
      failureResult_ = failureResult;
      deadline_ = ::GetTickCount64() + bound;
    }
    ::SetEvent(deadlineMoved_.get());  // an earlier deadline must wake the caller
  }

  // True once the caller has given up: the worker then skips every further step.
  bool Abandoned() {
    ExclusiveLock lock(lock_);
    return abandoned_;
  }

  void Finish(const zarn::ZarnOutcome& outcome) {
    ExclusiveLock lock(lock_);
    outcome_ = outcome;
    finished_ = true;
    ::SetEvent(done_.get());
  }

  // The worker is done with the server: a query given up on no longer holds the others back.
  void Leave() {
    ExclusiveLock lock(lock_);
    if (abandoned_) g_blockedStepFailure.store(RET_OK);
  }

  // Waits for the outcome while the worker keeps to its deadlines.
  zarn::ZarnOutcome Await() {
    for (;;) {
      ULONGLONG remaining = 0;
      {
        ExclusiveLock lock(lock_);
        if (finished_) return outcome_;
        const ULONGLONG now = ::GetTickCount64();
        if (now >= deadline_) return Abandon();
        remaining = deadline_ - now;
      }
      const HANDLE events[] = {done_.get(), deadlineMoved_.get()};
      ::WaitForMultipleObjects(2, events, FALSE, remaining > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(remaining));
    }
  }

 private:
  // Under the lock.
  zarn::ZarnOutcome Abandon() {
    abandoned_ = true;
    g_blockedStepFailure.store(failureResult_);
    return Failed(failureResult_);
  }

  zarn::ZarnQuery query_;
  win::KernelHandle done_;
  win::KernelHandle deadlineMoved_;
  SRWLOCK lock_ = SRWLOCK_INIT;
  ULONGLONG deadline_;
  int failureResult_ = RET_FATAL_ERROR;
  bool finished_ = false;
  bool abandoned_ = false;
  zarn::ZarnOutcome outcome_;
};

// The query procedure's view of the server, each step announced to the job first. Once the
// caller has given up, no step reaches the server any more.
class BoundedComLink : public zarn::ZarnLink {
 public:
  BoundedComLink(CZarnClient& client, QueryJob& job) : client_(client), job_(job) {}

  bool CabinetProperty(std::uint16_t& cabinet) override {
    if (job_.Abandoned()) return false;
    job_.Expect(ZarnBounds().callMs, RET_NOT_FOUND);
    return client_.ReadCabinetNumber(cabinet);
  }

  zarn::ZarnAnswer Exchange(const std::vector<unsigned char>& request) override {
    zarn::ZarnAnswer answer;
    if (job_.Abandoned()) {
      answer.status = zarn::kStatusUndelivered;
      return answer;
    }
    // A value request that gets no answer is a failure of the server; anything before it
    // means the server was not ready.
    const bool valueRequest = zarn::ReadField32(request.data(), zarn::kCommandOffset) == zarn::kCommandValue;
    job_.Expect(ZarnBounds().callMs, valueRequest ? RET_FATAL_ERROR : RET_NOT_FOUND);
    CZarnRequest block(request);
    client_.Send(block);
    answer.status = block.Status();
    answer.payload = block.Payload();
    return answer;
  }

  void Pause(unsigned milliseconds) override {
    if (job_.Abandoned()) return;
    job_.Expect(milliseconds + ZarnBounds().callMs, RET_NOT_FOUND);
    ::Sleep(milliseconds);
  }

 private:
  CZarnClient& client_;
  QueryJob& job_;
};

void RunJob(QueryJob& job) {
  try {
    CZarnClient client;
    job.Expect(ZarnBounds().connectMs, RET_FATAL_ERROR);
    if (!client.Connect()) {
      job.Finish(Failed(RET_FATAL_ERROR));
      return;
    }
    BoundedComLink link(client, job);
    job.Finish(zarn::RunZarnQuery(link, job.Query()));
    client.Disconnect();
  } catch (...) {
    job.Finish(Failed(RET_FATAL_ERROR));
  }
}

// A worker blocked in a call shows in a debugger of the host under this name (Windows 10 on).
void NameThisWorker() {
  using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  const auto name = BindFunction<SetThreadDescriptionFunction>(::GetModuleHandleA("kernel32.dll"), "SetThreadDescription");
  if (name != nullptr) name(::GetCurrentThread(), L"Selvid Zarn query");
}

// The worker holds a reference on the module that contains this code, so a host that unloads
// the plug-in while a worker still waits on the server does not pull the code from under it.
DWORD WINAPI QueryWorker(void* parameter) {
  HMODULE self = nullptr;
  ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<const char*>(&QueryWorker), &self);
  NameThisWorker();
  {
    std::unique_ptr<std::shared_ptr<QueryJob>> job(static_cast<std::shared_ptr<QueryJob>*>(parameter));
    RunJob(**job);  // the client, its apartment and the server's proxy are gone when it returns
    (*job)->Leave();
  }
  ::FreeLibraryAndExitThread(self, 0);
  return 0;
}

zarn::ZarnOutcome RunBoundedQuery(const zarn::ZarnQuery& query) {
  ExclusiveLock exclusive(g_queryLock);
  // A server that still holds the worker given up on would hold this one in the same step.
  const int blocked = g_blockedStepFailure.load();
  if (blocked != RET_OK) return Failed(blocked);
  auto job = std::make_shared<QueryJob>(query);
  if (!job->Ready()) return Failed(RET_FATAL_ERROR);
  HMODULE pinned = nullptr;  // released by the worker as it ends
  if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<const char*>(&QueryWorker),
                            &pinned))
    return Failed(RET_FATAL_ERROR);
  auto shared = std::make_unique<std::shared_ptr<QueryJob>>(job);
  win::KernelHandle worker(::CreateThread(nullptr, 0, QueryWorker, shared.get(), 0, nullptr));
  if (!worker) {
    ::FreeLibrary(pinned);
    return Failed(RET_FATAL_ERROR);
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
  // The caller's buffer holds 511 characters of a longer text; the environment gets the same.
  if (publish && publishName != nullptr && PublishToEnvironment(publishName, out) != RET_OK)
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
