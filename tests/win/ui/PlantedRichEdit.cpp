// Stands in for a RICHED32.DLL that someone placed beside an elevated program.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

extern "C" __declspec(dllexport) int PlantedRichEdit() { return 1; }
