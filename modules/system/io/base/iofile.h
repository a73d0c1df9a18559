#pragma once
// The chip database: twelve id-keyed tables read from the chip database document, and the
// lookups of the protocol, register-bus and console parameters of the current chip.
#include <cstdint>
#include <map>
#include <string>

#include "base/aarray.h"
#include "base/iodefs.h"
#include "base/ioerror.h"

// Path of the chip database compiled into the library.
#define KVX_EMBEDDED_IO_JSON ":/json/io.json"

// Registers the library's compiled-in resources (the chip database). A static library does not
// do this by itself; safe to call any number of times from any thread.
void kvxInitResources();

struct CChipInfo {
    int32_t id = -1;
    int32_t chip_id_info = -1;
    int32_t reset_info = -1;
    int32_t i2c_info = -1;
    int32_t ros_info = -1;
    int32_t bootcode_info = -1;
    int32_t romcode_info = -1;
    int32_t lbus_info = -1;
};

// Protocol ids per chip state; 37 (no protocol) for every value outside 0..36.
struct CChipStatus {
    int32_t id = -1;
    std::string chip_name;
    int32_t ros_protocol = PROTOCOL_TYPE_NONE;
    int32_t bootcode_protocol = PROTOCOL_TYPE_NONE;
    int32_t romcode_protocol = PROTOCOL_TYPE_NONE;
    int32_t fpga_protocol = PROTOCOL_TYPE_NONE;
    int32_t qc_protocol = PROTOCOL_TYPE_NONE;
    int32_t hif_protocol = PROTOCOL_TYPE_NONE;
    int32_t i2c_fpga_protocl = PROTOCOL_TYPE_NONE;
    int32_t u2r_protocol = PROTOCOL_TYPE_NONE;
    int32_t standby_u2r_protocol = PROTOCOL_TYPE_NONE;
    int32_t console_protocol = PROTOCOL_TYPE_NONE;
    int32_t standby_protocol = PROTOCOL_TYPE_NONE;
    int32_t hw_protect = PROTOCOL_TYPE_NONE;
    int32_t Status_BRIDGE_TX_U2R = PROTOCOL_TYPE_NONE;
    int32_t Status_BRIDGE_RX_U2R = PROTOCOL_TYPE_NONE;
    int32_t Status_BRIDGE_StandBy_U2R = PROTOCOL_TYPE_NONE;
};

// Non-zero for each chip state the chip supports.
struct CConnectStatus {
    int32_t id = -1;
    std::string chip_name;
    int32_t ros = 0;
    int32_t bootcode = 0;
    int32_t romcode = 0;
    int32_t FPAG_via_Coralin = 0;
    int32_t QC_code = 0;
    int32_t U2R_for_FPGA = 0;
    int32_t hif = 0;
    int32_t FPGA_via_I2C = 0;
    int32_t console = 0;
    int32_t standby_mode = 0;
    int32_t u2r = 0;
    int32_t u2r_tx = 0;
    int32_t u2r_rx = 0;
    int32_t standby_u2r_rx_tx = 0;
    int32_t standby_u2r = 0;
};

// Non-zero for each connect type the chip supports.
struct CConnectType {
    int32_t id = -1;
    std::string chip_name;
    int32_t Serial = 0;
    int32_t I2C = 0;
    int32_t Parallel_I2C = 0;
    int32_t KZN_Proxy_I2C = 0;
    int32_t Simulation = 0;
    int32_t FTDI_I2C = 0;
    int32_t USB_UVC_EX = 0;
    int32_t USB_KVX_VCOM = 0;
    int32_t DDC = 0;
    int32_t HOST_IF = 0;
    int32_t Network = 0;
    int32_t Modbus_RS232 = 0;
    int32_t Modbus_RS485 = 0;
};

// "reg" holds the document's "register" member (a C++ keyword).
struct CChipIdInfo {
    int32_t id = -1;
    bool enable = false;
    uint64_t reg = 0;
    int64_t value = 0;
    int64_t mask = 0xFFFFFFFF;
};

struct CI2cInfo {
    int32_t id = -1;
    int64_t slave_addr = 0;
    int64_t device_addr = 0;
    int32_t cmd_max_len = 0;
};

struct CLbusInfo {
    int32_t id = -1;
    uint32_t addr_bits = 0;
    int32_t data_bits = 0;
    int64_t port_addr = 0;
    int64_t port_data = 0;
};

struct CResetInfo {
    int32_t id = -1;
    bool enable = false;
    uint32_t reg = 0;
    int64_t value = 0;
};

struct CRomcodeInfo {
    int32_t id = -1;
    uint8_t ctrl_code = 0xFF;
};

struct CRosInfo {
    int32_t id = -1;
    bool i2c_enable = false;
    bool fw_stop_enable = false;
};

struct CBootcodeInfo {
    int32_t id = -1;
    uint8_t ctrl_code = 0;
    std::string ack_string;
};

struct CProtocolInfo {
    int32_t id = -1;
    std::string name;
    std::string detect_order;
};

class CIoFile {
public:
    CIoFile();
    virtual ~CIoFile();
    // Fills the tables from a document path or text; see CIoJson.
    virtual bool load(const std::string &pathOrText) = 0;

    void setChip(int32_t chip) { m_chip = chip; }
    void setConnectType(EConnectType type) { m_connectType = type; }
    void setConnectStatus(EChipStatus status) { m_connectStatus = status; }
    int32_t chip() const { return m_chip; }
    EConnectType connectType() const { return m_connectType; }
    EChipStatus connectStatus() const { return m_connectStatus; }

    // Section loaders: each takes the whole document and replaces its table.
    void loadChipStatus(const AArray &doc);
    void loadConnectStatus(const AArray &doc);
    void loadConnectType(const AArray &doc);
    void loadChipInfo(const AArray &doc);
    void loadBootcodeInfo(const AArray &doc);
    void loadChipIdInfo(const AArray &doc);
    void loadI2cInfo(const AArray &doc);
    void loadProtocolInfo(const AArray &doc);
    void loadLbusInfo(const AArray &doc);
    void loadResetInfo(const AArray &doc);
    void loadRomcodeInfo(const AArray &doc);
    void loadRosInfo(const AArray &doc);

    // Element readers. An unknown member warns and is skipped in chip_status, connect_status and
    // connect_type; every other reader throws "not implement".
    static CChipStatus readChipStatus(const AArray &element);
    static CConnectStatus readConnectStatus(const AArray &element);
    static CConnectType readConnectType(const AArray &element);
    static CChipInfo readChipInfo(const AArray &element);
    static CBootcodeInfo readBootcodeInfo(const AArray &element);
    static CChipIdInfo readChipIdInfo(const AArray &element);
    static CI2cInfo readI2cInfo(const AArray &element);
    static CProtocolInfo readProtocolInfo(const AArray &element);
    static CLbusInfo readLbusInfo(const AArray &element);
    static CResetInfo readResetInfo(const AArray &element);
    static CRomcodeInfo readRomcodeInfo(const AArray &element);
    static CRosInfo readRosInfo(const AArray &element);

    // Records of the current chip (copies; the not-found record when there is none).
    CChipInfo chipInfo() const;
    CLbusInfo lbusInfo() const;
    CRomcodeInfo romcodeInfo() const;
    CBootcodeInfo bootcodeInfo() const;
    CI2cInfo i2cInfo() const;
    CResetInfo resetInfo() const;
    CRosInfo rosInfo() const;
    CChipIdInfo chipIdInfo() const;

    EProtocolType protocolType(int32_t chip, EConnectType type, EChipStatus status) const;
    EProtocolType currentProtocolType() const;
    CProtocolInfo currentProtocolInfo() const;
    bool isConnectTypeSupported(int32_t chip, EConnectType type) const;
    bool isConnectStatusSupported(int32_t chip, EChipStatus status) const;

    std::string m_name;
    std::map<int32_t, CChipInfo> m_chipInfo;
    std::map<int32_t, CChipStatus> m_chipStatus;
    std::map<int32_t, CConnectType> m_connectTypeTable;
    std::map<int32_t, CConnectStatus> m_connectStatusTable;
    std::map<int32_t, CChipIdInfo> m_chipIdInfo;
    std::map<int32_t, CI2cInfo> m_i2cInfo;
    std::map<int32_t, CLbusInfo> m_lbusInfo;
    std::map<int32_t, CResetInfo> m_resetInfo;
    std::map<int32_t, CRomcodeInfo> m_romcodeInfo;
    std::map<int32_t, CRosInfo> m_rosInfo;
    std::map<int32_t, CBootcodeInfo> m_bootcodeInfo;
    std::map<int32_t, CProtocolInfo> m_protocolInfo;

protected:
    // No chip, no connect type and no state until the facade sets them.
    int32_t m_chip = -1;
    EConnectType m_connectType = CONNECT_TYPE_NONE;
    EChipStatus m_connectStatus = CHIP_STATUS_NONE;

public:
    CIoError m_error;

private:
    void clearTables();
};

class CIoJson : public CIoFile {
public:
    // pathOrText names a file (a resource path such as ":/json/io.json" counts) or is the
    // document text itself. False for an empty argument, an unreadable file, invalid JSON or a
    // root that is no object; the tables are then left as they were. An unknown member in a
    // strict section throws "not implement" out of here.
    bool load(const std::string &pathOrText) override;
};
