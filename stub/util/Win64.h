#pragma once
// Which Windows runs, computed once per process: the version record (with the correction for
// systems that report 6.3 to older programs), the system class code and the WOW64 test. The
// functions newer systems added are bound by name; their absence is a normal answer.
#include <windows.h>

#include <cstdint>
#include <string>

#include "stub/util/OsClassRules.h"

// The version record: GetVersionExA's answer, from 6.3 on with the major, minor and build of
// kernel32.dll's product version. A copy of the record filled at the first call.
OSVERSIONINFOA GetOSVersionInfo();
osclass::VersionNumbers GetOSVersionNumbers();

bool IsWinNT();
bool IsWinXP();         // 5.1 on the NT platform; cached
bool IsWin8OrLater();   // major.minor read as a decimal number, at least 6.2, on the NT platform
bool IsServer();        // SM_SERVERR2, or a domain controller's or server's product type
// A 32-bit process on 64-bit Windows; false wherever GetNativeSystemInfo or one of the WOW64
// functions is missing. Cached.
bool IsWow64();
// 64-bit Windows: a 64-bit process, or a 32-bit one under WOW64.
bool On64BitWindows();
// The system class code (osclass::kWin95 ... osclass::kWin10_64).
std::uint32_t GetOSClass();

// The "ProductVersion" text of the file's first translation with "," turned into "."; passed
// through NormalizeVersion when width > 1 or count < 4. Empty without a version resource.
std::string GetProductVersion(const std::string& file, int width, int count);

// Loads shell32, USP10, MSLS31 and RICHED32 from the system folder for the life of the process,
// with the error box for a missing file suppressed; a library that does not load is skipped.
void PreloadSystemLibraries();
