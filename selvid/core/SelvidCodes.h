#pragma once
// The plug-in's return-code vocabulary and the fixed sizes of its text interface.

namespace selvid {

constexpr int RET_OK = 0;
constexpr int RET_NOTINSTALLED = 1;
constexpr int RET_NOVERSION = 2;
constexpr int RET_BADCALL = 3;
constexpr int RET_NOT_FOUND = 4;  // no source delivered a usable value
constexpr int RET_UNDEFINED = 10;
constexpr int RET_DONE = 11;
constexpr int RET_BITLOCKER_LISTED = 48;
constexpr int RET_NO_MODULE_PATH = 49;
constexpr int RET_NO_SYSTEM_ID_FILE = 50;
constexpr int RET_NO_FC_CONFIG_FILE = 51;
constexpr int RET_NO_HBA_LIBRARY = 53;
constexpr int RET_OUT_OF_MEMORY = 54;
constexpr int RET_FATAL_ERROR = 55;

// Output buffers of the decorated interface hold at least this many bytes.
constexpr int kTextBufferSize = 512;
// GetQuotedValue works on a copy of at most this many characters.
constexpr int kQuotedWorkChars = 511;

// The version 1.11.6.6; GetDllVersion reports "%02d%02d%02d" of the first three read back as a number.
constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 11;
constexpr int kVersionPatch = 6;
constexpr int kVersionBuild = 6;

}  // namespace selvid
