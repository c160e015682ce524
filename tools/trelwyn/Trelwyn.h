#pragma once
// The maker's hardware-information library as the plug-in imports it. Both functions write a
// zero-terminated text of at most bufferSize - 1 characters and answer non-zero on success.
//   selector 0: model name (WMI only), 1: system-board text, 2: chassis ID.
extern "C" {
int WMISystemInfo(int selector, char* buffer, int bufferSize);
int SMBIOSSystemInfo(int selector, char* buffer, int bufferSize);
}
