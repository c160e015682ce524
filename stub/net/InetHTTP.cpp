#include "stub/net/InetHTTP.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "stub/net/ChunkedProgress.h"
#include "stub/net/CommUtils.h"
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

std::string FolderOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

// Windows name matching: destFile + ".*" also matches destFile itself, so an old copy goes too.
void DeleteLeftovers(const std::string& destFile) {
  const std::string folder = FolderOf(destFile);
  WIN32_FIND_DATAA found;
  win::FindHandle search(::FindFirstFileA((destFile + ".*").c_str(), &found));
  if (!search) return;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const std::string leftover = folder + found.cFileName;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesA(leftover.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileA(leftover.c_str());
  } while (::FindNextFileA(search.get(), &found));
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

// Where the bytes of a download go: the partial file, held open for the whole transfer (others
// may read it meanwhile), or the caller's memory buffer.
class DownloadSink {
 public:
  DownloadSink(const std::string& partialFile, std::string& content) : partialFile_(partialFile), content_(content) {}

  // False when the partial file cannot be opened or written.
  bool Append(const char* bytes, DWORD count) {
    if (partialFile_.empty()) {
      content_.append(bytes, count);
      return true;
    }
    if (!file_) {
      file_.reset(::CreateFileA(partialFile_.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!file_ || ::SetFilePointer(file_.get(), 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER) return false;
    }
    DWORD written = 0;
    return ::WriteFile(file_.get(), bytes, count, &written, nullptr) && written == count;
  }

  void Close() { file_.reset(); }

 private:
  const std::string& partialFile_;
  std::string& content_;
  win::FileHandle file_;
};

struct Transfer {
  HINTERNET request;
  std::uint32_t size;
  std::string displayName;
  TProgBar* progress;
};

// Reads until the body ends, a read fails or the abort flag is set; the progress steps follow
// from the byte count (ChunkedProgress), whatever the reads bring. Messages are dispatched
// between reads, without sleeping, so the window stays live at full speed.
void ReadBody(const Transfer& transfer, DownloadSink& sink, std::string& errorText) {
  TProgBar* const progress = transfer.progress;
  ChunkedProgress::StepSink step;
  if (progress) step = [progress](const std::string& line) { progress->StepText(line); };
  ChunkedProgress chunks(transfer.size, std::move(step));
  if (progress) progress->SetRange(1, static_cast<int>(chunks.Maximum()));
  if (progress) progress->SetCaption(transfer.displayName);

  std::vector<char> buffer(ReadSizer::kLargest);
  ReadSizer sizer;
  DWORD read = 0;
  DWORD lastDispatch = ::GetTickCount() - kDispatchIntervalMs;
  do {
    if (::GetTickCount() - lastDispatch >= kDispatchIntervalMs) {
      DispatchPendingMessages();
      lastDispatch = ::GetTickCount();
    }
    read = 0;
    const DWORD readTick = ::GetTickCount();
    const std::int64_t readStart = CounterMilliseconds();
    const bool readOk = wininet::InternetReadFile(transfer.request, buffer.data(), sizer.Size(), &read) != FALSE;
    sizer.Completed(readOk ? read : 0, CounterMilliseconds() - readStart);
    const DWORD readEndTick = ::GetTickCount();
    if (!readOk) {
      read = 0;
      errorText = ReadFailureText(transfer.displayName, ::GetLastError());
    } else if (!sink.Append(buffer.data(), read)) {
      errorText = ReadFailureText(transfer.displayName, ::GetLastError());
      read = 0;  // a full disk will not take the rest either
    }
    chunks.Received(read, readTick, readEndTick);
  } while (read != 0 && !IsDownloadAborted());
  chunks.Finish(::GetTickCount());
}

void ReportFailure(const std::string& errorText) {
  if (!errorText.empty())
    DebugLine(std::to_string(::GetCurrentProcessId()) + " HTTP_DownloadFile_Incremental: " + errorText);
}

}  // namespace

void SetDownloadAbort(bool aborted) { g_downloadAborted = aborted; }
bool IsDownloadAborted() { return g_downloadAborted; }

void UnloadWinInet() { wininet::Unload(); }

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
  ProbeOpen(url);
  win::InternetHandle root = OpenRoot(kProbeAgent);
  if (!root) return -1;
  OpenedUrl opened = OpenFollowingRedirects(root.get(), url, nullptr, 0);
  if (!opened.refusal.empty()) DebugLine(std::to_string(::GetCurrentProcessId()) + " HTTP " + opened.refusal);
  if (!opened.request) return -1;
  DebugLine(std::to_string(::GetCurrentProcessId()) + " HTTP final address: " + opened.finalUrl);
  const auto size = static_cast<std::int32_t>(QueryContentLength(opened.request.get()));
  DebugLine("HTTP_GetFileSize=" + std::to_string(size) + "  " + url);
  return size;
}

void HTTP_DownloadFile_Incremental(HWND window, const std::string& url, const std::string& destFile,
                                   std::string& content, TProgBar* progress, std::string& errorText) {
  const std::string displayName = DownloadDisplayName(url);
  errorText.clear();
  content.clear();
  ProbeOpen(url);

  win::InternetHandle root = OpenRoot(kDownloadAgent);
  if (!root) {
    errorText = "Unable to initialize \"WinINet.dll\"";
    return ReportFailure(errorText);
  }
  SetDownloadTimeouts(root.get());
  const std::string requestUrl = NormaliseDownloadUrl(url);
  OpenedUrl opened = OpenFollowingRedirects(root.get(), requestUrl, nullptr, kDownloadFlags);
  win::InternetHandle request = std::move(opened.request);
  if (!request) {
    errorText = "Unable to open Internet Connection: " + url;
    if (!opened.refusal.empty()) errorText += "<P><P>" + opened.refusal;
    return ReportFailure(errorText);
  }
  DebugLine(std::to_string(::GetCurrentProcessId()) + " HTTP final address: " + opened.finalUrl);
  const std::uint32_t size = QueryContentLength(request.get());
  const std::uint32_t stamp = QueryLastModifiedStamp(request.get());
  if (size == 0) {
    errorText = url + " --- File Not Found !";
    return ReportFailure(errorText);
  }
  if (reinterpret_cast<std::uintptr_t>(window) > kWindowHandleThreshold) ::ShowWindow(window, SW_SHOW);

  std::string partialFile;
  if (!destFile.empty()) {
    partialFile = PartialFileName(destFile, size, stamp);
    DeleteLeftovers(destFile);
  }
  DownloadSink sink(partialFile, content);
  ReadBody(Transfer{request.get(), size, displayName, progress}, sink, errorText);
  sink.Close();

  if (IsDownloadAborted()) errorText = "Download Aborted";
  if (!partialFile.empty() && FileSizeOrZero(partialFile) == size) {
    // A file that cannot be replaced (read-only, held open) must not pass for the download.
    ::SetFileAttributesA(destFile.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileA(destFile.c_str());
    if (!::MoveFileA(partialFile.c_str(), destFile.c_str()) && errorText.empty())
      errorText = destFile + " --- " + SystemErrorText(::GetLastError());
  }
  request.reset();
  root.reset();
  ReportFailure(errorText);
}

void SetNetDebugSink(NetDebugSink sink) { DebugSink() = std::move(sink); }

void InstallMainWindowProgress(ProgBarCallback barRoutine) {
  InstallSharedProgress(std::move(barRoutine), WaitDispatching);
}
