#pragma once
// Reading strings out of a raw SMBIOS table, as GetSystemFirmwareTable('RSMB') returns it:
// an 8-byte header, then structures (type, length, handle, formatted area) each followed by
// its strings and an extra zero. Portable: no <windows.h>.
#include <cstdint>
#include <string>
#include <vector>

namespace trelwyn {

// The first structure of the type whose string field at offset is set; empty when there is
// none. Damaged tables end the walk.
std::string SmbiosString(const std::vector<std::uint8_t>& raw, std::uint8_t type, std::size_t offset);

// The system-board text: the Product string of the Baseboard structure (type 2).
std::string SmbiosBoardText(const std::vector<std::uint8_t>& raw);
// The chassis ID: the SKU Number of the System structure (type 1), else the Version string of
// the System Enclosure structure (type 3).
std::string SmbiosChassisText(const std::vector<std::uint8_t>& raw);

}  // namespace trelwyn
