#pragma once
// Records of the plug-in's exported lists. The host reads them by layout, so field order,
// widths and offsets are part of the interface; the sizes below are those of the 32-bit
// library. Portable: no <windows.h>.
#include <cstddef>
#include <cstdint>

// One row of "System_Ids_2_Abstract_Ids.txt". Cells hold at most width - 1 characters.
struct system_id_file_entry {
  char d_number[20];
  char chassis_id[20];
  char abstract_chassis_id[20];
  char model_name[40];
  char blade[10];
};

// An FC world-wide name, 8 bytes (the SNIA HBA_WWN).
struct HBA_wwn {
  std::uint8_t wwn[8];
};

struct fc_port_info;
struct fc_scsi_inquiry;
struct fc_peripheral_entry;

// One FC adapter: its attributes in the layout of the SNIA adapter attributes (2192 bytes),
// one zero byte, then the first port at offset 2193, unaligned.
#pragma pack(push, 1)
struct fc_ctrl_info {
  char manufacturer[64];
  char serial_number[64];
  char model[256];
  char model_description[256];
  HBA_wwn node_wwn;
  char node_symbolic_name[256];
  char hardware_version[256];
  char driver_version[256];
  char option_rom_version[256];
  char firmware_version[256];
  std::uint32_t vendor_specific_id;
  std::uint32_t number_of_ports;
  char driver_name[256];
  std::uint8_t reserved;
  fc_port_info* first_port;
};
#pragma pack(pop)

// An adapter port or a discovered port: the SNIA port attributes (632 bytes), then our links.
struct fc_port_info {
  HBA_wwn node_wwn;
  HBA_wwn port_wwn;
  std::uint32_t port_fc_id;
  std::uint32_t port_type;
  std::uint32_t port_state;
  std::uint32_t supported_classes_of_service;
  std::uint8_t supported_fc4_types[32];
  std::uint8_t active_fc4_types[32];
  char port_symbolic_name[256];
  char os_device_name[256];
  std::uint32_t supported_speed;
  std::uint32_t speed;
  std::uint32_t max_frame_size;
  HBA_wwn fabric_name;
  std::uint32_t number_of_discovered_ports;
  std::int32_t unused_minus_one;
  fc_port_info* next_port;
  fc_port_info* discovered_port;  // first discovered port of an adapter port; next of a discovered one
  fc_scsi_inquiry* inquiry;
};

struct fc_ctrl_info;
struct fc_scsi_inquiry {
  fc_ctrl_info* controller;
  char vendor_id[10];
  char product_id[20];
  char product_revision[6];
};

// One row of an FC configuration file.
struct fc_config_file_entry {
  char text1[20];
  char text2[20];
  char vendor_id_text[6];
  char device_id_text[6];
  char sub_vendor_id_text[6];
  char sub_system_id_text[6];
  std::int32_t vendor_id;
  std::int32_t device_id;
  std::int32_t sub_vendor_id;
  std::int32_t sub_system_id;
  char reserved;
  char text7[20];
  char text8[20];
  char text9[20];
  char text13[20];
  char text10[80];
  char text11[80];
  char text12[7];
  fc_peripheral_entry* first_peripheral;
};

// Columns 14, 15, 16 of an FC configuration row and every further triple.
struct fc_peripheral_entry {
  char first[20];
  char second[440];
  char third[8];
  fc_peripheral_entry* next;
};

static_assert(sizeof(system_id_file_entry) == 110, "System-ID entry is 110 bytes");
static_assert(offsetof(system_id_file_entry, chassis_id) == 20, "");
static_assert(offsetof(system_id_file_entry, abstract_chassis_id) == 40, "");
static_assert(offsetof(system_id_file_entry, model_name) == 60, "");
static_assert(offsetof(system_id_file_entry, blade) == 100, "");
static_assert(sizeof(HBA_wwn) == 8, "");
static_assert(offsetof(fc_ctrl_info, vendor_specific_id) == 1928, "");
static_assert(offsetof(fc_ctrl_info, driver_name) == 1936, "");
static_assert(offsetof(fc_ctrl_info, reserved) == 2192, "");
static_assert(offsetof(fc_ctrl_info, first_port) == 2193, "first port pointer is unaligned at 2193");
static_assert(offsetof(fc_port_info, fabric_name) == 620, "");
static_assert(offsetof(fc_port_info, unused_minus_one) == 632, "");
static_assert(offsetof(fc_config_file_entry, vendor_id) == 64, "");
static_assert(offsetof(fc_config_file_entry, reserved) == 80, "");
static_assert(offsetof(fc_config_file_entry, text7) == 81, "");
static_assert(offsetof(fc_config_file_entry, text13) == 141, "");
static_assert(offsetof(fc_config_file_entry, text10) == 161, "");
static_assert(offsetof(fc_config_file_entry, text11) == 241, "");
static_assert(offsetof(fc_config_file_entry, text12) == 321, "");
static_assert(offsetof(fc_peripheral_entry, third) == 460, "");

#if UINTPTR_MAX == 0xFFFFFFFFu  // the shipped 32-bit library
static_assert(sizeof(fc_ctrl_info) == 2197, "FC controller entry is 2197 bytes");
static_assert(sizeof(fc_port_info) == 648, "FC port entry is 648 bytes");
static_assert(offsetof(fc_port_info, next_port) == 636, "");
static_assert(sizeof(fc_scsi_inquiry) == 40, "FC inquiry entry is 40 bytes");
static_assert(offsetof(fc_scsi_inquiry, vendor_id) == 4, "");
static_assert(offsetof(fc_scsi_inquiry, product_id) == 14, "");
static_assert(offsetof(fc_scsi_inquiry, product_revision) == 34, "");
static_assert(sizeof(fc_config_file_entry) == 332, "FC configuration entry is 332 bytes");
static_assert(offsetof(fc_config_file_entry, first_peripheral) == 328, "");
static_assert(sizeof(fc_peripheral_entry) == 472, "FC peripheral entry is 472 bytes");
static_assert(offsetof(fc_peripheral_entry, next) == 468, "");
#endif
