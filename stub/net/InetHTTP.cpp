#include "stub/net/InetHTTP.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstdio>
#include <cstring>
#include <vector>

#include "stub/net/ChunkedProgress.h"
#include "stub/net/CommUtils.h"
#include "stub/net/TransferClock.h"
#include "stub/net/TransferRules.h"
#include "stub/net/WinInet.h"
#include "stub/util/MessagePump.h"

namespace {

constexpr char kProbeAgent[] = "HTTP_Connect_2";
constexpr char kDownloadAgent[] = "HTTP_Connect_3";
constexpr DWORD kDownloadTimeoutMs = 180000;
// Always from the server, and never into the system's Internet cache: the download has a file of
// its own, and a second copy there would cost the disk space (and, under Wine, the time) of the
// whole transfer again.
constexpr DWORD kDownloadFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
// Connect, receive and send are set twice, as the client always has.
constexpr DWORD kTimeoutOptions[] = {INTERNET_OPTION_CONNECT_TIMEOUT,      INTERNET_OPTION_RECEIVE_TIMEOUT,
                                     INTERNET_OPTION_SEND_TIMEOUT,         INTERNET_OPTION_RECEIVE_TIMEOUT,
                                     INTERNET_OPTION_SEND_TIMEOUT,         INTERNET_OPTION_DATA_RECEIVE_TIMEOUT,
                                     INTERNET_OPTION_DATA_SEND_TIMEOUT};
// A window argument up to this value is a placeholder, not a window.
constexpr std::uintptr_t kWindowHandleThreshold = 10;
constexpr DWORD kResponseInfoSize = 1024;
// Messages are dispatched before a chunk when this much time has passed since the last round:
// the window stays live (and a close request is seen within a chunk or two), while a fast
// transfer does not pay a trip to the message queue for each 8 KiB.
constexpr DWORD kDispatchIntervalMs = 10;

bool g_downloadAborted = false;

NetDebugSink& DebugSink() {
  static NetDebugSink sink = [](const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
  };
  return sink;
}

void DebugLine(const std::string& line) {
  if (DebugSink()) DebugSink()(line);
}

// Trailing blanks, line breaks and the closing full stop are not part of the text.
std::string TrimMessage(std::string text) {
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.')) text.pop_back();
  return text;
}

std::string FormatMessageText(DWORD code, DWORD source, HMODULE module) {
  char* buffer = nullptr;
  const DWORD length = ::FormatMessageA(source | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        module, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = length && buffer ? std::string(buffer, length) : std::string();
  if (buffer) ::LocalFree(buffer);
  return TrimMessage(text);
}

// The system's text for an error code; WinINet's own codes (12000 ...) have their texts in WinINet.
std::string SystemErrorText(DWORD code) {
  std::string text = FormatMessageText(code, FORMAT_MESSAGE_FROM_SYSTEM, nullptr);
  if (text.empty() && code >= INTERNET_ERROR_BASE && code <= INTERNET_ERROR_LAST) {
    if (HMODULE module = ::GetModuleHandleA("wininet.dll"))
      text = FormatMessageText(code, FORMAT_MESSAGE_FROM_HMODULE, module);
  }
  return text;
}

std::string ServerResponseText() {
  char buffer[kResponseInfoSize] = {};
  DWORD error = 0;
  DWORD length = sizeof(buffer);
  if (!wininet::InternetGetLastResponseInfoA(&error, buffer, &length)) return std::string();
  return std::string(buffer, strnlen(buffer, sizeof(buffer)));
}

win::InternetHandle OpenRoot(const char* agent) {
  return win::InternetHandle(wininet::InternetOpenA(agent, INTERNET_OPEN_TYPE_PRECONFIG, "", nullptr, 0));
}

// The probe asks for the first byte only: it is closed unread, and a client may drain the rest
// of an unread body before it closes (Wine's WinINet does, 1 KiB at a time), which for a large
// package cost as long as the download itself.
constexpr char kProbeHeaders[] = "Range: bytes=0-0\r\n";

bool IsRedirectStatus(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

DWORD QueryStatusCode(HINTERNET request) {
  DWORD status = 0;
  DWORD length = sizeof(status);
  if (!wininet::HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &length, nullptr))
    return 0;
  return status;
}

std::string QueryLocation(HINTERNET request) {
  std::vector<char> buffer(2048);
  for (;;) {
    DWORD length = static_cast<DWORD>(buffer.size());
    if (wininet::HttpQueryInfoA(request, HTTP_QUERY_LOCATION, buffer.data(), &length, nullptr))
      return std::string(buffer.data(), strnlen(buffer.data(), length));
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || buffer.size() >= 65536) return std::string();
    buffer.resize(buffer.size() * 4);
  }
}

struct OpenedUrl {
  win::InternetHandle request;  // null when the address could not be opened or was refused
  std::string finalUrl;         // the address that answered last
  std::string refusal;          // why a redirect was not followed
};

// Opens url and follows its redirects by the client's own rule (WinINet's automatic redirects
// are off): only to http and https, never from https to http, at most kMaxRedirects in a row.
OpenedUrl OpenFollowingRedirects(HINTERNET root, const std::string& url, const char* headers, DWORD flags) {
  OpenedUrl opened;
  opened.finalUrl = url;
  const DWORD headersLength = headers ? static_cast<DWORD>(std::strlen(headers)) : 0;
  for (int hop = 0;; ++hop) {
    win::InternetHandle request(wininet::InternetOpenUrlA(root, opened.finalUrl.c_str(), headers, headersLength,
                                                          flags | INTERNET_FLAG_NO_AUTO_REDIRECT, 0));
    if (!request) return opened;
    const std::string location = IsRedirectStatus(QueryStatusCode(request.get())) ? QueryLocation(request.get()) : "";
    if (location.empty()) {
      opened.request = std::move(request);
      return opened;
    }
    const std::string next = ResolveRedirect(opened.finalUrl, location);
    opened.refusal = hop >= kMaxRedirects ? "more than " + std::to_string(kMaxRedirects) + " redirects"
                                          : RedirectRefusal(opened.finalUrl, next);
    if (!opened.refusal.empty()) return opened;
    opened.finalUrl = next;
  }
}

// Opens the URL once and closes it again before each size query and download.
void ProbeOpen(const std::string& url) {
  win::InternetHandle root = OpenRoot(kProbeAgent);
  if (!root) return;
  OpenFollowingRedirects(root.get(), url, kProbeHeaders, 0);
}

std::uint32_t QueryContentLength(HINTERNET request) {
  DWORD size = kUnknownSize;
  DWORD length = sizeof(size);
  wininet::HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &size, &length, nullptr);
  return size;
}

std::uint32_t QueryLastModifiedStamp(HINTERNET request) {
  SYSTEMTIME modified = {};
  DWORD length = sizeof(modified);
  wininet::HttpQueryInfoA(request, HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME, &modified, &length, nullptr);
  return DosDateTime(modified.wYear, modified.wMonth, modified.wDay, modified.wHour, modified.wMinute,
                     modified.wSecond);
}

void SetDownloadTimeouts(HINTERNET root) {
  for (DWORD option : kTimeoutOptions) {
    DWORD value = kDownloadTimeoutMs;
    wininet::InternetSetOptionA(root, option, &value, sizeof(value));
  }
}

std::uint64_t FileSizeOrZero(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
}

std::string ReadFailureText(const std::string& displayName, DWORD code) {
  std::string detail = SystemErrorText(code);
  if (detail.empty()) detail = ServerResponseText();
  std::string text = displayName + " --- Error downloading file";
  if (!detail.empty()) text += " (" + detail + ")";
  return text;
}

// Where the bytes of a download go: the partial file, made new by this download (never an
// existing file, never through a link of that name), held open for the whole transfer (others
// may read it meanwhile), or the caller's memory buffer.
class DownloadSink {
 public:
  DownloadSink(const std::string& partialFile, std::string& content) : partialFile_(partialFile), content_(content) {}

  // False when the partial file cannot be made or written.
  bool Append(const char* bytes, DWORD count) {
    if (partialFile_.empty()) {
      content_.append(bytes, count);
      return true;
    }
    if (!file_) {
      file_.reset(::CreateFileA(partialFile_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!file_) return false;
      made_ = true;
    }
    DWORD written = 0;
    return ::WriteFile(file_.get(), bytes, count, &written, nullptr) && written == count;
  }

  void Close() { file_.reset(); }
  // The partial file goes with a download that did not complete; only one this download made.
  void Discard() {
    Close();
    if (made_) ::DeleteFileA(partialFile_.c_str());
    made_ = false;
    content_.clear();
  }

 private:
  const std::string& partialFile_;
  std::string& content_;
  win::FileHandle file_;
  bool made_ = false;
};

// ---- the worker ----
//
// WinINet blocks in its calls (a silent server holds InternetOpenUrl, a slow one each read), and
// its time-outs apply to each call alone. The blocking calls of a transfer run one at a time on a
// worker thread, while the calling (window) thread dispatches its messages and watches the
// transfer's limits and the abort flag. A transfer ended meanwhile leaves its call to finish on
// the worker, which then closes its handles and ends; nothing of it is used any more. The job is
// shared by both threads: the window thread touches it only while no call runs.

std::atomic<int> g_liveWorkers{0};

struct WorkerJob {
  enum class Op { Open, Read, SizeQuery };

  // Handed over by the events: set by one thread before it signals, read by the other after.
  Op op = Op::Open;
  std::atomic<bool> quit{false};
  win::KernelHandle start{::CreateEventA(nullptr, FALSE, FALSE, nullptr)};
  win::KernelHandle done{::CreateEventA(nullptr, FALSE, FALSE, nullptr)};

  // Open and SizeQuery.
  std::string url;         // as passed in
  std::string requestUrl;  // with its scheme
  std::string displayName;
  win::InternetHandle root;
  OpenedUrl opened;
  std::uint32_t size = kUnknownSize;
  std::uint32_t stamp = 0;
  // Read.
  std::vector<char> buffer;
  DWORD asked = 0;
  DWORD read = 0;
  bool readOk = false;
  std::int64_t readMs = 0;
  DWORD startTick = 0;  // when the read began and ended, for the rate meter
  DWORD endTick = 0;
  std::string failure;  // the read's error text (WinINet's last response is the worker's)
};

void OpenStep(WorkerJob& job) {
  ProbeOpen(job.url);
  job.root = OpenRoot(kDownloadAgent);
  if (!job.root) return;
  SetDownloadTimeouts(job.root.get());
  job.opened = OpenFollowingRedirects(job.root.get(), job.requestUrl, nullptr, kDownloadFlags);
  if (!job.opened.request) return;
  job.size = QueryContentLength(job.opened.request.get());
  job.stamp = QueryLastModifiedStamp(job.opened.request.get());
}

void SizeQueryStep(WorkerJob& job) {
  ProbeOpen(job.url);
  job.root = OpenRoot(kProbeAgent);
  if (!job.root) return;
  job.opened = OpenFollowingRedirects(job.root.get(), job.url, nullptr, 0);
  if (job.opened.request) job.size = QueryContentLength(job.opened.request.get());
}

// A read asks for what has arrived when that is less than the read's size, so that every byte
// counts for the transfer's limits as soon as it is there; on a fast line the reads stay large.
void ReadStep(WorkerJob& job) {
  HINTERNET request = job.opened.request.get();
  job.startTick = ::GetTickCount();
  const std::int64_t started = CounterMilliseconds();
  DWORD available = 0;
  DWORD ask = job.asked;
  job.read = 0;
  // Waiting for the first byte is part of the read: a connection that fails meanwhile fails it.
  job.readOk = wininet::InternetQueryDataAvailable(request, &available, 0, 0) != FALSE;
  if (job.readOk) {
    if (available > 0 && available < ask) ask = available;
    job.readOk = wininet::InternetReadFile(request, job.buffer.data(), ask, &job.read) != FALSE;
  }
  if (!job.readOk) {
    job.read = 0;
    job.failure = ReadFailureText(job.displayName, ::GetLastError());
  }
  job.readMs = CounterMilliseconds() - started;
  job.endTick = ::GetTickCount();
}

void RunStep(WorkerJob& job) {
  switch (job.op) {
    case WorkerJob::Op::Open: return OpenStep(job);
    case WorkerJob::Op::SizeQuery: return SizeQueryStep(job);
    case WorkerJob::Op::Read: return ReadStep(job);
  }
}

DWORD WINAPI WorkerMain(void* parameter) {
  std::shared_ptr<WorkerJob> job;
  {
    std::unique_ptr<std::shared_ptr<WorkerJob>> handed(static_cast<std::shared_ptr<WorkerJob>*>(parameter));
    job = std::move(*handed);
  }
  for (;;) {
    ::WaitForSingleObject(job->start.get(), INFINITE);
    if (job->quit) break;
    try {
      RunStep(*job);
    } catch (...) {
      job->readOk = false;  // memory ran out: the step failed
      job->read = 0;
    }
    ::SetEvent(job->done.get());
  }
  job.reset();  // the handles of an abandoned transfer close here
  --g_liveWorkers;
  return 0;
}

// Runs the transfer's steps on a worker thread while this thread dispatches its messages. Where no
// thread can be had, the steps run here, as the client always ran them.
class TransferWorker {
 public:
  TransferWorker(const TransferLimits& limits, const std::function<std::uint64_t()>& clock)
      : clock_(clock), guard_(limits, clock()), job_(std::make_shared<WorkerJob>()) {
    if (!job_->start || !job_->done || !wininet::BindAll()) return;
    auto* handed = new std::shared_ptr<WorkerJob>(job_);
    ++g_liveWorkers;
    thread_.reset(::CreateThread(nullptr, 0, WorkerMain, handed, 0, nullptr));
    if (!thread_) {
      --g_liveWorkers;
      delete handed;
      return;
    }
    threaded_ = true;
  }
  // The worker closes the transfer's handles and ends; a close that hangs (a server that holds
  // the connection) is not waited for long.
  ~TransferWorker() {
    if (!threaded_) return;
    job_->quit = true;
    ::SetEvent(job_->start.get());
    job_.reset();
    const DWORD until = ::GetTickCount() + kWorkerEndMs;
    const HANDLE thread = thread_.get();
    while (::MsgWaitForMultipleObjects(1, &thread, FALSE, kLookMs, QS_ALLINPUT) != WAIT_OBJECT_0 &&
           static_cast<LONG>(until - ::GetTickCount()) > 0) {
      if (!DispatchPendingMessages()) break;
    }
  }
  TransferWorker(const TransferWorker&) = delete;
  TransferWorker& operator=(const TransferWorker&) = delete;

  WorkerJob& Job() { return *job_; }
  TransferGuard& Guard() { return guard_; }
  std::uint64_t Now() const { return clock_(); }
  // Why the transfer was ended (its limits, the abort flag); empty while it goes on.
  const std::string& Ended() const { return ended_; }

  // Runs one step; false when the transfer ended before the step did (the job is then left to
  // the worker and must not be touched).
  bool Run(WorkerJob::Op op) {
    job_->op = op;
    // A fast transfer never waits for its steps: the window's messages get their turn anyway.
    if (::GetTickCount() - lastDispatch_ >= kDispatchIntervalMs) {
      if (!DispatchPendingMessages()) ended_ = "the program is ending";
      lastDispatch_ = ::GetTickCount();
    }
    if (!threaded_) {
      RunStep(*job_);
      return true;
    }
    ::SetEvent(job_->start.get());
    for (;;) {
      if (Finished()) {
        threaded_ = false;  // the worker is left to itself
        job_->quit = true;
        ::SetEvent(job_->start.get());
        job_.reset();
        return false;
      }
      const HANDLE done = job_->done.get();
      const DWORD result = ::MsgWaitForMultipleObjects(1, &done, FALSE, NextLook(), QS_ALLINPUT);
      if (result == WAIT_OBJECT_0) return true;
      if (result == WAIT_OBJECT_0 + 1) {
        if (!DispatchPendingMessages()) ended_ = "the program is ending";
        lastDispatch_ = ::GetTickCount();
      }
    }
  }

 private:
  bool Finished() {
    if (ended_.empty()) ended_ = guard_.Verdict(Now());
    if (ended_.empty() && IsDownloadAborted()) ended_ = "Download Aborted";
    return !ended_.empty();
  }
  // The limits are looked at again at least this often, whatever the clock runs like.
  static constexpr DWORD kLookMs = 100;
  static constexpr DWORD kWorkerEndMs = 5000;
  DWORD NextLook() const {
    return static_cast<DWORD>(std::min<std::uint64_t>(guard_.WaitAllowance(Now()), kLookMs));
  }

  std::function<std::uint64_t()> clock_;
  TransferGuard guard_;
  std::shared_ptr<WorkerJob> job_;
  win::KernelHandle thread_;
  bool threaded_ = false;
  std::string ended_;
  DWORD lastDispatch_ = ::GetTickCount() - kDispatchIntervalMs;
};

struct Transfer {
  std::uint32_t size;
  std::string displayName;
  TProgBar* progress;
};

// Reads until the body ends, a read fails, the abort flag is set or the transfer's limits end it;
// the progress steps follow from the byte count (ChunkedProgress), whatever the reads bring.
// False when the transfer was ended.
bool ReadBody(const Transfer& transfer, TransferWorker& worker, DownloadSink& sink, std::string& errorText) {
  TProgBar* const progress = transfer.progress;
  ChunkedProgress::StepSink step;
  if (progress) step = [progress](const std::string& line) { progress->StepText(line); };
  ChunkedProgress chunks(transfer.size, std::move(step));
  if (progress) progress->SetRange(1, static_cast<int>(chunks.Maximum()));
  if (progress) progress->SetCaption(transfer.displayName);

  worker.Job().buffer.resize(ReadSizer::kLargest);
  worker.Job().displayName = transfer.displayName;
  ReadSizer sizer;
  DWORD read = 0;
  do {
    const std::uint64_t allowance = worker.Guard().ReadAllowance();
    if (allowance == 0) break;
    WorkerJob& job = worker.Job();
    job.asked = static_cast<DWORD>(std::min<std::uint64_t>(sizer.Size(), allowance));
    if (!worker.Run(WorkerJob::Op::Read)) break;
    WorkerJob& done = worker.Job();
    read = done.read;
    sizer.Completed(done.readOk ? read : 0, done.readMs);
    worker.Guard().Received(read, worker.Now());
    if (!done.readOk) {
      errorText = done.failure;
    } else if (!sink.Append(done.buffer.data(), read)) {
      errorText = ReadFailureText(transfer.displayName, ::GetLastError());
      read = 0;  // a full disk will not take the rest either
    }
    chunks.Received(read, done.startTick, done.endTick);
  } while (read != 0 && worker.Guard().Verdict(worker.Now()).empty() && !IsDownloadAborted());
  chunks.Finish(::GetTickCount());
  return worker.Ended().empty() && worker.Guard().Verdict(worker.Now()).empty();
}

void ReportFailure(const std::string& errorText) {
  if (!errorText.empty())
    DebugLine(std::to_string(::GetCurrentProcessId()) + " HTTP_DownloadFile_Incremental: " + errorText);
}

}  // namespace

void SetDownloadAbort(bool aborted) { g_downloadAborted = aborted; }
bool IsDownloadAborted() { return g_downloadAborted; }

// A worker that is closing its handles ends within moments; one still held inside WinINet (by a
// server that holds a transfer that was ended) keeps the library: the process is about to end.
void UnloadWinInet() {
  for (int i = 0; i < 100 && g_liveWorkers > 0; ++i) ::Sleep(10);
  if (g_liveWorkers == 0) wininet::Unload();
}

bool InternetConnected(std::string& errorText) {
  errorText.clear();
  DWORD flags = 0;
  if (wininet::InternetGetConnectedState(&flags, 0)) return true;
  errorText = SystemErrorText(::GetLastError());
  return false;
}

bool InternetConnected() {
  std::string ignored;
  return InternetConnected(ignored);
}

std::int32_t HTTP_GetFileSize(const std::string& url) {
  return HTTP_GetFileSize(url, TransferLimits{}, TransferClockMs);
}

std::int32_t HTTP_GetFileSize(const std::string& url, const TransferLimits& limits,
                              const std::function<std::uint64_t()>& clock) {
  TransferWorker worker(limits, clock);
  worker.Job().url = url;
  if (!worker.Run(WorkerJob::Op::SizeQuery)) {
    DebugLine(std::to_string(::GetCurrentProcessId()) + " HTTP_GetFileSize: " + url + " --- " + worker.Ended());
    return -1;
  }
  const WorkerJob& job = worker.Job();
  if (!job.opened.refusal.empty()) DebugLine(std::to_string(::GetCurrentProcessId()) + " HTTP " + job.opened.refusal);
  if (!job.root || !job.opened.request) return -1;
  DebugLine(std::to_string(::GetCurrentProcessId()) + " HTTP final address: " + job.opened.finalUrl);
  const auto size = static_cast<std::int32_t>(job.size);
  DebugLine("HTTP_GetFileSize=" + std::to_string(size) + "  " + url);
  return size;
}

void HTTP_DownloadFile_Incremental(HWND window, const std::string& url, const std::string& destFile,
                                   std::string& content, TProgBar* progress, std::string& errorText) {
  HTTP_DownloadFile_Bounded(window, url, destFile, content, progress, TransferLimits{}, TransferClockMs, errorText);
}

void HTTP_DownloadFile_Bounded(HWND window, const std::string& url, const std::string& destFile, std::string& content,
                               TProgBar* progress, const TransferLimits& limits,
                               const std::function<std::uint64_t()>& clock, std::string& errorText) {
  const std::string displayName = DownloadDisplayName(url);
  errorText.clear();
  content.clear();
  TransferWorker worker(limits, clock);
  worker.Job().url = url;
  worker.Job().requestUrl = NormaliseDownloadUrl(url);
  if (!worker.Run(WorkerJob::Op::Open)) {
    errorText = worker.Ended() == "Download Aborted" ? worker.Ended()
                                                     : displayName + " --- Download stopped: " + worker.Ended();
    return ReportFailure(errorText);
  }
  WorkerJob& job = worker.Job();
  if (!job.root) {
    errorText = "Unable to initialize \"WinINet.dll\"";
    return ReportFailure(errorText);
  }
  if (!job.opened.request) {
    errorText = "Unable to open Internet Connection: " + url;
    if (!job.opened.refusal.empty()) errorText += "<P><P>" + job.opened.refusal;
    return ReportFailure(errorText);
  }
  DebugLine(std::to_string(::GetCurrentProcessId()) + " HTTP final address: " + job.opened.finalUrl);
  const std::uint32_t size = job.size;
  if (size == 0) {
    errorText = url + " --- File Not Found !";
    return ReportFailure(errorText);
  }
  if (reinterpret_cast<std::uintptr_t>(window) > kWindowHandleThreshold) ::ShowWindow(window, SW_SHOW);

  const std::string partialFile = destFile.empty() ? std::string() : PartialFileName(destFile, size, job.stamp);
  DownloadSink sink(partialFile, content);
  const bool completed = ReadBody(Transfer{size, displayName, progress}, worker, sink, errorText);
  sink.Close();

  if (IsDownloadAborted()) {
    errorText = "Download Aborted";
  } else if (!completed) {
    const std::string why = worker.Ended().empty() ? worker.Guard().Verdict(worker.Now()) : worker.Ended();
    errorText = displayName + " --- Download stopped: " + why;
  }
  // Whatever did not complete goes: no partial file outlives its download.
  if (!errorText.empty()) {
    sink.Discard();
    return ReportFailure(errorText);
  }
  if (partialFile.empty()) return;
  // A length other than the announced one leaves no file; the caller's check of the file fails.
  if (FileSizeOrZero(partialFile) != size) return sink.Discard();
  // A file that cannot be replaced (read-only, held open) must not pass for the download.
  ::SetFileAttributesA(destFile.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::DeleteFileA(destFile.c_str());
  if (!::MoveFileA(partialFile.c_str(), destFile.c_str())) {
    errorText = destFile + " --- " + SystemErrorText(::GetLastError());
    sink.Discard();
  }
  ReportFailure(errorText);
}

void SetNetDebugSink(NetDebugSink sink) { DebugSink() = std::move(sink); }

void InstallMainWindowProgress(ProgBarCallback barRoutine) {
  InstallSharedProgress(std::move(barRoutine), WaitDispatching);
}
