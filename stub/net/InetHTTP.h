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

// Downloads url into destFile (a full path) or, when destFile is empty, into content. window is
// shown when it is a real window handle (greater than 10). errorText is empty on success;
// a transfer whose length differs from Content-Length leaves destFile absent and its partial
// file in place, and is left to the caller's check of the file.
void HTTP_DownloadFile_Incremental(HWND window, const std::string& url, const std::string& destFile,
                                   std::string& content, TProgBar* progress, std::string& errorText);

// Where the client's diagnostic lines go (the debug channel); standard output until set.
using NetDebugSink = std::function<void(const std::string& line)>;
void SetNetDebugSink(NetDebugSink sink);

// Binds the shared progress reporter to the main window's bar routine, yielding through
// WaitDispatching.
void InstallMainWindowProgress(ProgBarCallback barRoutine);
