#include "base/iofile.h"

#include <mutex>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

// Resource registration must happen outside any namespace.
static void initKvxioResource() { Q_INIT_RESOURCE(kvxio); }

void kvxInitResources()
{
    static std::once_flag once;
    std::call_once(once, initKvxioResource);
}

namespace {

template <class R>
struct Field {
    const char *name;
    void (*store)(R &record, const AArray::Value &value);
};

// What an element reader does with a member its record does not know.
enum class Unknown { Throw, WarnProtocol, WarnConnectStatus, WarnConnectType };

// Visits the element's members in ascending name order and stores the known ones.
template <class R, size_t N>
R readRecord(const AArray &element, const Field<R> (&fields)[N], Unknown unknown)
{
    R record;
    for (const auto &member : element.m_keys) {
        const Field<R> *field = nullptr;
        for (const Field<R> &f : fields) {
            if (member.first == f.name) {
                field = &f;
                break;
            }
        }
        if (field != nullptr) {
            field->store(record, member.second);
            continue;
        }
        switch (unknown) {
        case Unknown::Throw:
            throw "not implement";
        case Unknown::WarnProtocol:
            qWarning() << "Protocol:'" << member.first.c_str() << "' has not been implemented!";
            break;
        case Unknown::WarnConnectStatus:
            qWarning() << "Connect status:'" << member.first.c_str()
                       << "' has not been implemented!";
            break;
        case Unknown::WarnConnectType:
            qWarning() << "Connect type:'" << member.first.c_str() << "' has not been implemented!";
            break;
        }
    }
    return record;
}

// Replaces a table with the records of the document member; the first record of an id stays.
template <class R>
void loadSection(std::map<int32_t, R> &table, const AArray &doc, const char *member,
                 R (*read)(const AArray &))
{
    table.clear();
    const AArray::Value section = doc.get(member);
    if (!section.isTable())
        return;
    for (const AArray::Value &element : section.m_table->m_array) {
        if (!element.isTable())
            continue;
        R record = read(*element.m_table);
        table.emplace(record.id, std::move(record));
    }
}

int32_t protocolId(const AArray::Value &v)
{
    const int value = v.toInt();
    return (value >= 0 && value <= 36) ? value : int32_t(PROTOCOL_TYPE_NONE);
}

template <class T>
T lookup(const std::map<int32_t, T> &table, int32_t id)
{
    const auto it = table.find(id);
    return it == table.end() ? T() : it->second;
}

}  // namespace

#define KVX_INT(R, f)                                                                              \
    {                                                                                              \
#f, [](R & r, const AArray::Value &v) { r.f = v.toInt(); }                                 \
    }
#define KVX_UINT(R, f, name)                                                                       \
    {                                                                                              \
        name, [](R &r, const AArray::Value &v) { r.f = v.toUInt(); }                               \
    }
#define KVX_FLAG(R, f)                                                                             \
    {                                                                                              \
#f, [](R & r, const AArray::Value &v) { r.f = v.toInt() != 0; }                            \
    }
#define KVX_BYTE(R, f)                                                                             \
    {                                                                                              \
#f, [](R & r, const AArray::Value &v) { r.f = uint8_t(v.toInt() & 0xFF); }                 \
    }
#define KVX_TEXT(R, f)                                                                             \
    {                                                                                              \
#f, [](R & r, const AArray::Value &v) { r.f = v.toStdString(); }                           \
    }
#define KVX_PROTOCOL(R, f)                                                                         \
    {                                                                                              \
#f, [](R & r, const AArray::Value &v) { r.f = protocolId(v); }                             \
    }

CChipStatus CIoFile::readChipStatus(const AArray &element)
{
    static const Field<CChipStatus> fields[] = {
        KVX_INT(CChipStatus, id),
        KVX_TEXT(CChipStatus, chip_name),
        KVX_PROTOCOL(CChipStatus, ros_protocol),
        KVX_PROTOCOL(CChipStatus, bootcode_protocol),
        KVX_PROTOCOL(CChipStatus, romcode_protocol),
        KVX_PROTOCOL(CChipStatus, fpga_protocol),
        KVX_PROTOCOL(CChipStatus, qc_protocol),
        KVX_PROTOCOL(CChipStatus, hif_protocol),
        KVX_PROTOCOL(CChipStatus, i2c_fpga_protocl),
        KVX_PROTOCOL(CChipStatus, u2r_protocol),
        KVX_PROTOCOL(CChipStatus, standby_u2r_protocol),
        KVX_PROTOCOL(CChipStatus, console_protocol),
        KVX_PROTOCOL(CChipStatus, standby_protocol),
        KVX_PROTOCOL(CChipStatus, hw_protect),
        KVX_PROTOCOL(CChipStatus, Status_BRIDGE_TX_U2R),
        KVX_PROTOCOL(CChipStatus, Status_BRIDGE_RX_U2R),
        KVX_PROTOCOL(CChipStatus, Status_BRIDGE_StandBy_U2R),
    };
    return readRecord(element, fields, Unknown::WarnProtocol);
}

CConnectStatus CIoFile::readConnectStatus(const AArray &element)
{
    static const Field<CConnectStatus> fields[] = {
        KVX_INT(CConnectStatus, id),          KVX_TEXT(CConnectStatus, chip_name),
        KVX_INT(CConnectStatus, ros),         KVX_INT(CConnectStatus, bootcode),
        KVX_INT(CConnectStatus, romcode),     KVX_INT(CConnectStatus, FPAG_via_Coralin),
        KVX_INT(CConnectStatus, QC_code),     KVX_INT(CConnectStatus, U2R_for_FPGA),
        KVX_INT(CConnectStatus, hif),         KVX_INT(CConnectStatus, FPGA_via_I2C),
        KVX_INT(CConnectStatus, console),     KVX_INT(CConnectStatus, standby_mode),
        KVX_INT(CConnectStatus, u2r),         KVX_INT(CConnectStatus, u2r_tx),
        KVX_INT(CConnectStatus, u2r_rx),      KVX_INT(CConnectStatus, standby_u2r_rx_tx),
        KVX_INT(CConnectStatus, standby_u2r),
    };
    return readRecord(element, fields, Unknown::WarnConnectStatus);
}

CConnectType CIoFile::readConnectType(const AArray &element)
{
    static const Field<CConnectType> fields[] = {
        KVX_INT(CConnectType, id),           KVX_TEXT(CConnectType, chip_name),
        KVX_INT(CConnectType, Serial),       KVX_INT(CConnectType, I2C),
        KVX_INT(CConnectType, Parallel_I2C), KVX_INT(CConnectType, KZN_Proxy_I2C),
        KVX_INT(CConnectType, Simulation),   KVX_INT(CConnectType, FTDI_I2C),
        KVX_INT(CConnectType, USB_UVC_EX),   KVX_INT(CConnectType, USB_KVX_VCOM),
        KVX_INT(CConnectType, DDC),          KVX_INT(CConnectType, HOST_IF),
        KVX_INT(CConnectType, Network),      KVX_INT(CConnectType, Modbus_RS232),
        KVX_INT(CConnectType, Modbus_RS485),
    };
    return readRecord(element, fields, Unknown::WarnConnectType);
}

CChipInfo CIoFile::readChipInfo(const AArray &element)
{
    static const Field<CChipInfo> fields[] = {
        KVX_INT(CChipInfo, id),           KVX_INT(CChipInfo, chip_id_info),
        KVX_INT(CChipInfo, reset_info),   KVX_INT(CChipInfo, i2c_info),
        KVX_INT(CChipInfo, ros_info),     KVX_INT(CChipInfo, bootcode_info),
        KVX_INT(CChipInfo, romcode_info), KVX_INT(CChipInfo, lbus_info),
    };
    return readRecord(element, fields, Unknown::Throw);
}

CBootcodeInfo CIoFile::readBootcodeInfo(const AArray &element)
{
    static const Field<CBootcodeInfo> fields[] = {
        KVX_INT(CBootcodeInfo, id),
        KVX_TEXT(CBootcodeInfo, ack_string),
        KVX_BYTE(CBootcodeInfo, ctrl_code),
    };
    return readRecord(element, fields, Unknown::Throw);
}

CChipIdInfo CIoFile::readChipIdInfo(const AArray &element)
{
    static const Field<CChipIdInfo> fields[] = {
        KVX_INT(CChipIdInfo, id),
        KVX_FLAG(CChipIdInfo, enable),
        KVX_UINT(CChipIdInfo, reg, "register"),
        KVX_INT(CChipIdInfo, value),
        KVX_INT(CChipIdInfo, mask),
    };
    return readRecord(element, fields, Unknown::Throw);
}

CI2cInfo CIoFile::readI2cInfo(const AArray &element)
{
    static const Field<CI2cInfo> fields[] = {
        KVX_INT(CI2cInfo, id),
        KVX_INT(CI2cInfo, slave_addr),
        KVX_INT(CI2cInfo, device_addr),
        KVX_INT(CI2cInfo, cmd_max_len),
    };
    return readRecord(element, fields, Unknown::Throw);
}

CProtocolInfo CIoFile::readProtocolInfo(const AArray &element)
{
    static const Field<CProtocolInfo> fields[] = {
        KVX_INT(CProtocolInfo, id),
        KVX_TEXT(CProtocolInfo, name),
        KVX_TEXT(CProtocolInfo, detect_order),
    };
    return readRecord(element, fields, Unknown::Throw);
}

CLbusInfo CIoFile::readLbusInfo(const AArray &element)
{
    static const Field<CLbusInfo> fields[] = {
        KVX_INT(CLbusInfo, id),        KVX_UINT(CLbusInfo, addr_bits, "addr_bits"),
        KVX_INT(CLbusInfo, data_bits), KVX_INT(CLbusInfo, port_addr),
        KVX_INT(CLbusInfo, port_data),
    };
    return readRecord(element, fields, Unknown::Throw);
}

CResetInfo CIoFile::readResetInfo(const AArray &element)
{
    static const Field<CResetInfo> fields[] = {
        KVX_INT(CResetInfo, id),
        KVX_UINT(CResetInfo, reg, "register"),
        KVX_FLAG(CResetInfo, enable),
        KVX_INT(CResetInfo, value),
    };
    return readRecord(element, fields, Unknown::Throw);
}

CRomcodeInfo CIoFile::readRomcodeInfo(const AArray &element)
{
    static const Field<CRomcodeInfo> fields[] = {
        KVX_INT(CRomcodeInfo, id),
        KVX_BYTE(CRomcodeInfo, ctrl_code),
    };
    return readRecord(element, fields, Unknown::Throw);
}

CRosInfo CIoFile::readRosInfo(const AArray &element)
{
    static const Field<CRosInfo> fields[] = {
        KVX_INT(CRosInfo, id),
        KVX_FLAG(CRosInfo, i2c_enable),
        KVX_FLAG(CRosInfo, fw_stop_enable),
    };
    return readRecord(element, fields, Unknown::Throw);
}

#undef KVX_INT
#undef KVX_UINT
#undef KVX_FLAG
#undef KVX_BYTE
#undef KVX_TEXT
#undef KVX_PROTOCOL

CIoFile::CIoFile() = default;

CIoFile::~CIoFile() { clearTables(); }

void CIoFile::clearTables()
{
    m_chipInfo.clear();
    m_chipStatus.clear();
    m_connectTypeTable.clear();
    m_connectStatusTable.clear();
    m_chipIdInfo.clear();
    m_i2cInfo.clear();
    m_lbusInfo.clear();
    m_resetInfo.clear();
    m_romcodeInfo.clear();
    m_rosInfo.clear();
    m_bootcodeInfo.clear();
    m_protocolInfo.clear();
}

void CIoFile::loadChipStatus(const AArray &doc)
{
    loadSection(m_chipStatus, doc, "chip_status", &CIoFile::readChipStatus);
}
void CIoFile::loadConnectStatus(const AArray &doc)
{
    loadSection(m_connectStatusTable, doc, "connect_status", &CIoFile::readConnectStatus);
}
void CIoFile::loadConnectType(const AArray &doc)
{
    loadSection(m_connectTypeTable, doc, "connect_type", &CIoFile::readConnectType);
}
void CIoFile::loadChipInfo(const AArray &doc)
{
    loadSection(m_chipInfo, doc, "chip_info", &CIoFile::readChipInfo);
}
void CIoFile::loadBootcodeInfo(const AArray &doc)
{
    loadSection(m_bootcodeInfo, doc, "bootcode_info", &CIoFile::readBootcodeInfo);
}
void CIoFile::loadChipIdInfo(const AArray &doc)
{
    // The document's own section name, so the identification records are kept.
    loadSection(m_chipIdInfo, doc, "chip_id_info", &CIoFile::readChipIdInfo);
}
void CIoFile::loadI2cInfo(const AArray &doc)
{
    loadSection(m_i2cInfo, doc, "i2c_info", &CIoFile::readI2cInfo);
}
void CIoFile::loadProtocolInfo(const AArray &doc)
{
    loadSection(m_protocolInfo, doc, "protocol_info", &CIoFile::readProtocolInfo);
}
void CIoFile::loadLbusInfo(const AArray &doc)
{
    loadSection(m_lbusInfo, doc, "lbus_info", &CIoFile::readLbusInfo);
}
void CIoFile::loadResetInfo(const AArray &doc)
{
    loadSection(m_resetInfo, doc, "reset_info", &CIoFile::readResetInfo);
}
void CIoFile::loadRomcodeInfo(const AArray &doc)
{
    loadSection(m_romcodeInfo, doc, "romcode_info", &CIoFile::readRomcodeInfo);
}
void CIoFile::loadRosInfo(const AArray &doc)
{
    loadSection(m_rosInfo, doc, "ros_info", &CIoFile::readRosInfo);
}

CChipInfo CIoFile::chipInfo() const { return lookup(m_chipInfo, m_chip); }

CLbusInfo CIoFile::lbusInfo() const { return lookup(m_lbusInfo, chipInfo().lbus_info); }

CRomcodeInfo CIoFile::romcodeInfo() const { return lookup(m_romcodeInfo, chipInfo().romcode_info); }

CBootcodeInfo CIoFile::bootcodeInfo() const
{
    return lookup(m_bootcodeInfo, chipInfo().bootcode_info);
}

CI2cInfo CIoFile::i2cInfo() const { return lookup(m_i2cInfo, chipInfo().i2c_info); }

CResetInfo CIoFile::resetInfo() const { return lookup(m_resetInfo, chipInfo().reset_info); }

CRosInfo CIoFile::rosInfo() const { return lookup(m_rosInfo, chipInfo().ros_info); }

CChipIdInfo CIoFile::chipIdInfo() const { return lookup(m_chipIdInfo, chipInfo().chip_id_info); }

EProtocolType CIoFile::protocolType(int32_t chip, EConnectType type, EChipStatus status) const
{
    if (type == CONNECT_TYPE_MODBUS_RS232 || type == CONNECT_TYPE_MODBUS_RS485)
        return PROTOCOL_TYPE_MODBUS;
    if (status == CHIP_STATUS_ROS) {
        if (type == CONNECT_TYPE_KZN_PROXY_I2C)
            return PROTOCOL_TYPE_ROS_KZNPROXY;
        if (type == CONNECT_TYPE_FTDI_I2C)
            return PROTOCOL_TYPE_ROS_FTDI;
        if (type == CONNECT_TYPE_SIMULATION)
            return PROTOCOL_TYPE_TV_ROS_CMDV2;
    }
    const auto it = m_chipStatus.find(chip);
    if (it == m_chipStatus.end())
        return PROTOCOL_TYPE_NONE;
    const CChipStatus &s = it->second;
    int32_t id = PROTOCOL_TYPE_NONE;
    switch (status) {
    case CHIP_STATUS_ROS:
        id = s.ros_protocol;
        break;
    case CHIP_STATUS_BOOTCODE:
        id = s.bootcode_protocol;
        break;
    case CHIP_STATUS_ROMCODE:
        id = s.romcode_protocol;
        break;
    case CHIP_STATUS_FPGA_VIA_CORALIN:
        id = s.fpga_protocol;
        break;
    case CHIP_STATUS_QC_CODE:
        id = s.qc_protocol;
        break;
    case CHIP_STATUS_HIF:
        id = s.hif_protocol;
        break;
    case CHIP_STATUS_FPGA_VIA_I2C:
        id = s.i2c_fpga_protocl;
        break;
    case CHIP_STATUS_CONSOLE:
        id = s.console_protocol;
        break;
    case CHIP_STATUS_STANDBY:
        id = s.standby_protocol;
        break;
    case CHIP_STATUS_U2R:
    case CHIP_STATUS_U2R_FOR_FPGA:
        id = s.u2r_protocol;
        break;
    case CHIP_STATUS_STANDBY_U2R:
        id = s.standby_u2r_protocol;
        break;
    case CHIP_STATUS_U2R_TX:
        id = s.Status_BRIDGE_TX_U2R;
        break;
    case CHIP_STATUS_U2R_RX:
        id = s.Status_BRIDGE_RX_U2R;
        break;
    case CHIP_STATUS_STANDBY_U2R_RX_TX:
        id = s.Status_BRIDGE_StandBy_U2R;
        break;
    default:
        break;
    }
    return EProtocolType(id);
}

EProtocolType CIoFile::currentProtocolType() const
{
    return protocolType(m_chip, m_connectType, m_connectStatus);
}

CProtocolInfo CIoFile::currentProtocolInfo() const
{
    return lookup(m_protocolInfo, int32_t(currentProtocolType()));
}

bool CIoFile::isConnectTypeSupported(int32_t chip, EConnectType type) const
{
    const auto it = m_connectTypeTable.find(chip);
    if (it == m_connectTypeTable.end())
        return false;
    switch (type) {
    case CONNECT_TYPE_SERIAL:
        return it->second.Serial != 0;
    case CONNECT_TYPE_USB_UVC_EX:
        return it->second.USB_UVC_EX != 0;
    case CONNECT_TYPE_USB_KVX_VCOM:
        return it->second.USB_KVX_VCOM != 0;
    default:
        return false;
    }
}

bool CIoFile::isConnectStatusSupported(int32_t chip, EChipStatus status) const
{
    const auto it = m_connectStatusTable.find(chip);
    if (it == m_connectStatusTable.end())
        return false;
    const CConnectStatus &s = it->second;
    switch (status) {
    case CHIP_STATUS_ROS:
        return s.ros != 0;
    case CHIP_STATUS_BOOTCODE:
        return s.bootcode != 0;
    case CHIP_STATUS_ROMCODE:
        return s.romcode != 0;
    case CHIP_STATUS_FPGA_VIA_CORALIN:
        return s.FPAG_via_Coralin != 0;
    case CHIP_STATUS_QC_CODE:
        return s.QC_code != 0;
    case CHIP_STATUS_HIF:
        return s.hif != 0;
    case CHIP_STATUS_FPGA_VIA_I2C:
        return s.FPGA_via_I2C != 0;
    case CHIP_STATUS_CONSOLE:
        return s.console != 0;
    case CHIP_STATUS_STANDBY:
        return s.standby_mode != 0;
    case CHIP_STATUS_U2R:
        return s.u2r != 0;
    case CHIP_STATUS_STANDBY_U2R:
        return s.standby_u2r != 0;
    case CHIP_STATUS_U2R_FOR_FPGA:
        return s.U2R_for_FPGA != 0;
    case CHIP_STATUS_U2R_TX:
        return s.u2r_tx != 0;
    case CHIP_STATUS_U2R_RX:
        return s.u2r_rx != 0;
    case CHIP_STATUS_STANDBY_U2R_RX_TX:
        return s.standby_u2r_rx_tx != 0;
    default:
        return false;
    }
}

bool CIoJson::load(const std::string &pathOrText)
{
    if (pathOrText.empty())
        return false;
    kvxInitResources();

    const QString path = QString::fromStdString(pathOrText);
    QByteArray text;
    // QFileInfo sees resource paths as files too.
    const QFileInfo info(path);
    if (info.exists() && info.isFile()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        text = file.readAll();
        // Read as the parameter tree reads a JSON file: as text, which ends at its first zero.
        const int zero = text.indexOf('\0');
        if (zero >= 0)
            text.truncate(zero);
    } else {
        text = QByteArray(pathOrText.data(), int(pathOrText.size()));
    }

    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject())
        return false;
    AArray doc;
    AArray::fromJsonObject(doc, json.object());

    loadChipStatus(doc);
    loadConnectStatus(doc);
    loadConnectType(doc);
    loadChipInfo(doc);
    loadBootcodeInfo(doc);
    loadChipIdInfo(doc);
    loadI2cInfo(doc);
    loadProtocolInfo(doc);
    loadLbusInfo(doc);
    loadResetInfo(doc);
    loadRomcodeInfo(doc);
    loadRosInfo(doc);
    return true;
}
