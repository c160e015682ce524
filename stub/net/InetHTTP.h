#pragma once
// The stub's HTTP client over WinINet: a connectivity test, a size query and one download that
// writes into memory or, chunk by chunk, into a partial file that takes its final name only when
// the byte count matches the server's Content-Length. Status codes are not looked at: an error
// page arrives as content and callers recognise it with MakeFileNotFoundMessage.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "stub/net/KProgBar.h"
#include "stub/net/TransferGuard.h"

// The process-wide abort flag. Callers clear it right before a download; the main window sets it
// on a close request, on destruction and when its work loop ends. The download reads it after
// every chunk.
void SetDownloadAbort(bool aborted);
bool IsDownloadAborted();

// Frees WinINet at the end of the work loop; no HTTP operation runs afterwards.
void UnloadWinInet();

// Whether the system reports an Internet connection; errorText receives the system's text for
// the failure (empty on success).
bool InternetConnected(std::string& errorText);
bool InternetConnected();

// The Content-Length of url (used as given, no scheme added), or -1.
std::int32_t HTTP_GetFileSize(const std::string& url);
// The same within limits (their time rules), measured with clock; -1 when they end the query.
std::int32_t HTTP_GetFileSize(const std::string& url, const TransferLimits& limits,
                              const std::function<std::uint64_t()>& clock);

// Downloads url into destFile (a full path) or, when destFile is empty, into content. window is
// shown when it is a real window handle (greater than 10). errorText is empty on success. The
// bytes go into a partial file that the download makes new beside destFile (a file or link of
// that name fails the download) and that takes destFile's name only when its length is the
// Content-Length; a transfer whose length differs leaves no file and is left to the caller's
// check of the file; a failed one leaves no file and no content. While WinINet waits, the
// calling thread keeps dispatching its window messages.
void HTTP_DownloadFile_Incremental(HWND window, const std::string& url, const std::string& destFile,
                                   std::string& content, TProgBar* progress, std::string& errorText);
// The same within limits, measured with clock (TransferClockMs in the program): a transfer that
// takes longer in all, waits longer for a byte, or brings more bytes than they allow is ended
// after at most one byte beyond the bound, and fails with errorText
// "NAME --- Download stopped: " and the reason.
void HTTP_DownloadFile_Bounded(HWND window, const std::string& url, const std::string& destFile, std::string& content,
                               TProgBar* progress, const TransferLimits& limits,
                               const std::function<std::uint64_t()>& clock, std::string& errorText);

// Where the client's diagnostic lines go (the debug channel); standard output until set.
using NetDebugSink = std::function<void(const std::string& line)>;
void SetNetDebugSink(NetDebugSink sink);

// Binds the shared progress reporter to the main window's bar routine, yielding through
// WaitDispatching.
void InstallMainWindowProgress(ProgBarCallback barRoutine);
