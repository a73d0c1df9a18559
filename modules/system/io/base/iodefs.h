#pragma once
// Number sets shared by the chip database, the ports, the protocols and the facade.
#include <cstdint>
#include <string>

// The state the chip is in; also the index into the protocol display names and the field the
// chip database picks from a chip_status record.
enum EChipStatus : uint32_t {
    CHIP_STATUS_ROS = 0,
    CHIP_STATUS_BOOTCODE = 1,
    CHIP_STATUS_ROMCODE = 2,
    CHIP_STATUS_FPGA_VIA_CORALIN = 3,
    CHIP_STATUS_QC_CODE = 4,
    CHIP_STATUS_HIF = 5,
    CHIP_STATUS_FPGA_VIA_I2C = 6,
    CHIP_STATUS_CONSOLE = 7,
    CHIP_STATUS_STANDBY = 8,
    CHIP_STATUS_U2R = 9,
    CHIP_STATUS_STANDBY_U2R = 10,
    CHIP_STATUS_U2R_FOR_FPGA = 11,
    CHIP_STATUS_U2R_TX = 12,
    CHIP_STATUS_U2R_RX = 13,
    CHIP_STATUS_STANDBY_U2R_RX_TX = 14,
    CHIP_STATUS_NONE = 15,
};

// The reset kind of a reset request.
enum EResetType : uint32_t {
    RESET_TYPE_HW = 0,
    RESET_TYPE_OVERFLOW = 1,
    RESET_TYPE_IMMEDIATE = 2,
    RESET_TYPE_POR = 3,
};

// Display name of a chip status; an empty text above 14.
const char *chipStatusName(uint32_t status);
// A chip status named by its display name or its word, without regard to case; false when the
// text names none.
bool chipStatusFromText(const std::string &text, uint32_t *status);
// A reset type from its text, without regard to case; anything else gives 0.
EResetType resetTypeFromText(const std::string &text);

// The transport to the chip.
enum EConnectType : uint32_t {
    CONNECT_TYPE_SERIAL = 0,
    CONNECT_TYPE_I2C = 1,
    CONNECT_TYPE_PARALLEL_I2C = 2,
    CONNECT_TYPE_KZN_PROXY_I2C = 3,
    CONNECT_TYPE_SIMULATION = 4,
    CONNECT_TYPE_FTDI_I2C = 5,
    CONNECT_TYPE_USB_UVC_EX = 6,
    CONNECT_TYPE_DDC = 7,
    CONNECT_TYPE_HOST_IF = 8,
    CONNECT_TYPE_NETWORK = 9,
    CONNECT_TYPE_MODBUS_RS232 = 10,
    CONNECT_TYPE_MODBUS_RS485 = 11,
    CONNECT_TYPE_USB_KVX_VCOM = 12,
    CONNECT_TYPE_NONE = 13,
};

// A protocol id: 0..29 are the chip database's protocol_info ids, 30..33 and 36 are known only
// to the protocol factory, 34 serves the Modbus connect types, 37 means no protocol.
enum EProtocolType : uint32_t {
    PROTOCOL_TYPE_TV_ROS = 0,
    PROTOCOL_TYPE_TV_BOOT = 1,
    PROTOCOL_TYPE_TV_ROM = 2,
    PROTOCOL_TYPE_TV_I2CFPGA = 3,
    PROTOCOL_TYPE_VOV_BOOT = 4,
    PROTOCOL_TYPE_VOV_ROM = 5,
    PROTOCOL_TYPE_TV_GENERAL = 6,
    PROTOCOL_TYPE_TV_ROS_DBRUN = 7,
    PROTOCOL_TYPE_TV_ROS_DBSTOPR = 8,
    PROTOCOL_TYPE_TV_ROS_4STOP_DBSR = 9,
    PROTOCOL_TYPE_VOV_ROM_VELMOR = 10,
    PROTOCOL_TYPE_VOV_ROM_ZOLDE = 11,
    PROTOCOL_TYPE_VOV_ROM_KVR = 12,
    PROTOCOL_TYPE_VOV_BOOT_KVR = 13,
    PROTOCOL_TYPE_TV_ROS_CMDV2 = 14,
    PROTOCOL_TYPE_TV_HIF = 15,
    PROTOCOL_TYPE_VOV_ROM_QNV3 = 16,
    PROTOCOL_TYPE_TV_REAL_I2C_FPGA = 17,
    PROTOCOL_TYPE_HOST_INTERFACE = 18,
    PROTOCOL_TYPE_MCU_ROMCODE = 19,
    PROTOCOL_TYPE_MCU_FW = 20,
    PROTOCOL_TYPE_VOV_BOOT_FALCOR = 21,
    PROTOCOL_TYPE_VOV_ROM_QNV4 = 22,
    PROTOCOL_TYPE_CONSOLE = 23,
    PROTOCOL_TYPE_STANDBY = 24,
    PROTOCOL_TYPE_U2R = 25,
    PROTOCOL_TYPE_ROS_KZNPROXY = 26,
    PROTOCOL_TYPE_ROS_FTDI = 27,
    PROTOCOL_TYPE_FPGA_KZNPROXY = 28,
    PROTOCOL_TYPE_STB_U2R = 29,
    PROTOCOL_TYPE_30 = 30,
    PROTOCOL_TYPE_31 = 31,
    PROTOCOL_TYPE_32 = 32,
    PROTOCOL_TYPE_33 = 33,
    PROTOCOL_TYPE_MODBUS = 34,
    PROTOCOL_TYPE_35 = 35,
    PROTOCOL_TYPE_36 = 36,
    PROTOCOL_TYPE_NONE = 37,
};

// Width code of a register access: bit flags for the address and data widths.
enum EAccessWidth : uint8_t {
    ACCESS_WIDTH_DATA8 = 0x01,
    ACCESS_WIDTH_DATA16 = 0x02,
    ACCESS_WIDTH_DATA32 = 0x04,
    ACCESS_WIDTH_ADDR8 = 0x10,
    ACCESS_WIDTH_ADDR16 = 0x20,
    ACCESS_WIDTH_ADDR32 = 0x40,
    ACCESS_WIDTH_DEFAULT = 0x44,  // 'D': 32-bit address and data
};
