#pragma once
// The plug-in's WMI listings, on a given COM runtime and output; the exports CheckBitLocker and
// OldTestFunction run them on the system's COM and standard output.
#include <cstdio>

#include "selvid/WmiConnection.h"

namespace selvid {

// Every encryptable volume with its conversion status and encryption method: 48 when the
// volumes were walked to their end, 0 when a step failed.
int ListBitLockerVolumes(ComRuntime& com, std::FILE* out);

// Processes, the operating system's name and the drive letters of encryptable volumes: 0 when
// all three listings ran, 1 when a step failed.
int ListWmiDiagnostics(ComRuntime& com, std::FILE* out);

// The texts of the value tables; "unknown" for any other value.
const char* ConversionStatusText(long status);
const char* EncryptionMethodText(long method);

}  // namespace selvid
