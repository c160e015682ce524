#pragma once
// What the stand-in reports without a script: the machine's own SMBIOS tables and WMI.
#include <string>

namespace trelwyn {

// SMBIOS through GetSystemFirmwareTable('RSMB'):
//   system-board text: the Product string of the Baseboard structure (type 2);
//   chassis ID: the SKU Number of the System structure (type 1), or when that is empty, the
//   Version string of the System Enclosure structure (type 3).
bool SmbiosSystemBoard(std::string& text);
bool SmbiosChassisId(std::string& text);

// WMI: Win32_ComputerSystem.Model, Win32_BaseBoard.Product, Win32_ComputerSystemProduct.SKUNumber.
bool WmiString(const wchar_t* wmiClass, const wchar_t* property, std::string& text);

}  // namespace trelwyn
