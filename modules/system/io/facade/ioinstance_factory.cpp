// Which port carries the bytes and which protocol speaks to the chip, and the selection
// operations that change chip, chip status and connect type.
#include <iostream>

#include <QtGlobal>

#include "base/iofile.h"
#include "facade/ioinstance.h"
#include "port/port.h"
#include "port/serialkvxport.h"
#include "port/serialport.h"
#include "port/uvcextensionport.h"
#include "protocol/bootprotocol.h"
#include "protocol/coralinromprotocol.h"
#include "protocol/hifprotocol.h"
#include "protocol/consoleprotocol.h"
#include "protocol/protocol.h"
#include "protocol/riridaridozuromprotocol.h"
#include "protocol/rosbridgeprotocol.h"
#include "protocol/ros2runprotocol.h"
#include "protocol/ros2stoprunprotocol.h"
#include "protocol/ros4stop2runprotocol.h"
#include "protocol/roscmdv2protocol.h"
#include "protocol/roskvq5116protocol.h"
#include "protocol/romprotocol.h"
#include "protocol/vovromprotocol.h"
#include "protocol/rosprotocol.h"
#include "protocol/standbyprotocol.h"
#include "protocol/standbyu2rbridgeprotocol.h"
#include "protocol/standbyu2rprotocol.h"
#include "protocol/standbyu2rqnv7pprotocol.h"
#include "protocol/u2rfalcor2protocol.h"
#include "protocol/u2rj7c2protocol.h"
#include "protocol/u2rprotocol.h"
#include "protocol/u2rqnv7pprotocol.h"
#include "protocol/vovbootprotocol.h"

namespace {

const char *const kConnectTypeNames[] = {
    "Serial",        "I2C",           "Parallel I2C",  "KZN Proxy I2C", "Simulation",
    "FTDI(I2C)",     "USB(UVC_EX)",   "DDC",           "HOST IF",       "Network",
    "Modbus(RS232)", "Modbus(RS485)", "USB(KVX_VCOM)",
};

}  // namespace

const char *connectTypeName(uint32_t type)
{
    return type < 13 ? kConnectTypeNames[type] : "Unknown";
}

ProtocolClass protocolClassFor(int32_t protocolId, int32_t chipId, uint32_t romVariant)
{
    switch (protocolId) {
    case 0:
        return ProtocolClass::Ros;
    case 1:
        return ProtocolClass::Boot;
    case 2:
        if (chipId == 1 && romVariant != 0)
            return ProtocolClass::CoralinRom;
        if (chipId == 14)
            return ProtocolClass::RiridaridozuRom;
        return ProtocolClass::Rom;
    case 4:
        return ProtocolClass::VovBoot;
    case 5:
        return ProtocolClass::VovRomPhysical;
    case 7:
        return ProtocolClass::Ros2Run;
    case 8:
        return ProtocolClass::Ros2StopRun;
    case 9:
        return ProtocolClass::Ros4Stop2Run;
    case 10:
    case 11:
    case 12:
        return ProtocolClass::VovRom;
    case 13:
        return ProtocolClass::VovBootKvr;
    case 14:
        return ProtocolClass::RosCmdV2;
    case 15:
        return ProtocolClass::HIF;
    case 16:
        return ProtocolClass::VovRomPhysical;
    case 21:
        return ProtocolClass::VovBootFalcor;
    case 22:
        return ProtocolClass::VovRom;
    case 23:
        return ProtocolClass::Console;
    case 24:
        return ProtocolClass::Standby;
    case 25:
        if (chipId == 52)
            return ProtocolClass::U2RJ7c2;
        if (chipId >= 47)
            return ProtocolClass::U2RQnv7p;
        if (chipId == 30)
            return ProtocolClass::U2RFalcor2;
        return ProtocolClass::U2R;
    case 29:
        return chipId < 47 ? ProtocolClass::StandbyU2R : ProtocolClass::StandbyU2RQnv7p;
    case 30:
        return ProtocolClass::RosBridge;
    case 31:
    case 33:
        return ProtocolClass::StandbyU2RBridge;
    case 32:
        return ProtocolClass::U2RQnv7p;
    case 36:
        return ProtocolClass::RosKVQ5116;
    default:
        return ProtocolClass::None;
    }
}

const char *protocolClassName(ProtocolClass cls)
{
    switch (cls) {
    case ProtocolClass::None:
        return "";
    case ProtocolClass::Ros:
        return "CRosProtocol";
    case ProtocolClass::Boot:
        return "CBootProtocol";
    case ProtocolClass::Rom:
        return "CRomProtocol";
    case ProtocolClass::CoralinRom:
        return "CCoralinRomProtocol";
    case ProtocolClass::RiridaridozuRom:
        return "CRiridaridozuRomProtocol";
    case ProtocolClass::VovBoot:
        return "CVovBootProtocol";
    case ProtocolClass::VovRomPhysical:
        return "CVovRomProtocol(romPhyAddr)";
    case ProtocolClass::VovRom:
        return "CVovRomProtocol";
    case ProtocolClass::Ros2Run:
        return "CRos2RunProtocol";
    case ProtocolClass::Ros2StopRun:
        return "CRos2StopRunProtocol";
    case ProtocolClass::Ros4Stop2Run:
        return "CRos4Stop2RunProtocol";
    case ProtocolClass::VovBootKvr:
        return "CVovBootKvrProtocol";
    case ProtocolClass::RosCmdV2:
        return "CRosCmdV2Protocol";
    case ProtocolClass::HIF:
        return "CHIFProtocol";
    case ProtocolClass::VovBootFalcor:
        return "CVovBootFalcorProtocol";
    case ProtocolClass::Console:
        return "CConsoleProtocol";
    case ProtocolClass::Standby:
        return "CStandbyProtocol";
    case ProtocolClass::U2R:
        return "CU2RProtocol";
    case ProtocolClass::U2RFalcor2:
        return "CU2RFalcor2Protocol";
    case ProtocolClass::U2RQnv7p:
        return "CU2RQnv7pProtocol";
    case ProtocolClass::U2RJ7c2:
        return "CU2RJ7c2Protocol";
    case ProtocolClass::StandbyU2R:
        return "CStandbyU2RProtocol";
    case ProtocolClass::StandbyU2RQnv7p:
        return "CStandbyU2RQnv7pProtocol";
    case ProtocolClass::RosBridge:
        return "CRosBridgeProtocol";
    case ProtocolClass::StandbyU2RBridge:
        return "CStandbyU2RBridgeProtocol";
    case ProtocolClass::RosKVQ5116:
        return "CRosKVQ5116Protocol";
    }
    return "";
}

CProtocol *CIoInstance::protocolFactory(uint32_t protocolType)
{
    CProtocol *protocol = protocolMaker ? protocolMaker(protocolType) : nullptr;
    switch (protocol ? ProtocolClass::None
                     : protocolClassFor(static_cast<int32_t>(protocolType), m_chipId, m_romVariant)) {
    case ProtocolClass::Ros:
        protocol = new CRosProtocol(m_port);
        break;
    case ProtocolClass::Ros2Run:
        protocol = new CRos2RunProtocol(m_port);
        break;
    case ProtocolClass::Ros2StopRun:
        protocol = new CRos2StopRunProtocol(m_port);
        break;
    case ProtocolClass::Ros4Stop2Run:
        protocol = new CRos4Stop2RunProtocol(m_port);
        break;
    case ProtocolClass::RosCmdV2:
        protocol = new CRosCmdV2Protocol(m_port);
        break;
    case ProtocolClass::RosKVQ5116:
        protocol = new CRosKVQ5116Protocol(m_port);
        break;
    case ProtocolClass::U2R:
        protocol = new CU2RProtocol(m_port);
        break;
    case ProtocolClass::U2RFalcor2:
        protocol = new CU2RFalcor2Protocol(m_port);
        break;
    case ProtocolClass::U2RQnv7p:
        protocol = new CU2RQnv7pProtocol(m_port);
        break;
    case ProtocolClass::U2RJ7c2:
        protocol = new CU2RJ7c2Protocol(m_port);
        break;
    case ProtocolClass::StandbyU2R:
        protocol = new CStandbyU2RProtocol(m_port);
        break;
    case ProtocolClass::StandbyU2RQnv7p:
        protocol = new CStandbyU2RQnv7pProtocol(m_port);
        break;
    case ProtocolClass::StandbyU2RBridge:
        protocol = new CStandbyU2RBridgeProtocol(m_port);
        break;
    case ProtocolClass::RosBridge:
        protocol = new CRosBridgeProtocol(m_port);
        break;
    case ProtocolClass::Standby:
        protocol = new CStandbyProtocol(m_port);
        break;
    case ProtocolClass::Rom:
        protocol = new CRomProtocol(m_port);
        break;
    case ProtocolClass::CoralinRom:
        protocol = new CCoralinRomProtocol(m_port);
        break;
    case ProtocolClass::RiridaridozuRom:
        protocol = new CRiridaridozuRomProtocol(m_port);
        break;
    case ProtocolClass::HIF:
        protocol = new CHIFProtocol(m_port);
        break;
    case ProtocolClass::Boot:
        protocol = new CBootProtocol(m_port);
        break;
    case ProtocolClass::VovBoot:
        protocol = new CVovBootProtocol(m_port);
        break;
    case ProtocolClass::VovBootKvr:
        protocol = new CVovBootKvrProtocol(m_port);
        break;
    case ProtocolClass::VovBootFalcor:
        protocol = new CVovBootFalcorProtocol(m_port);
        break;
    case ProtocolClass::VovRomPhysical:
        protocol = new CVovRomProtocol(m_port, true);
        break;
    case ProtocolClass::VovRom:
        protocol = new CVovRomProtocol(m_port, false);
        break;
    case ProtocolClass::Console:
        protocol = new CConsoleProtocol(m_port);
        break;
    default:
        // Classes not in this build are answered as unknown types.
        break;
    }
    if (!protocol) {
        logCritical(QStringLiteral("[CIoInstance::protocolFactory] Unimplemented!(type:%1)")
                        .arg(static_cast<int32_t>(protocolType)));
        return nullptr;
    }
    // A settings value of the wrong kind makes configure throw; the protocol keeps what it
    // could take.
    try {
        protocol->configure(m_settings);
    } catch (const char *what) {
        logCritical(QStringLiteral("[CIoInstance::protocolFactory] Bad settings: %1")
                        .arg(QString::fromUtf8(what)));
    } catch (...) {
        logCritical(QStringLiteral("[CIoInstance::protocolFactory] Bad settings"));
    }
    protocol->setProgressCallback(&CIoInstance::ignoreProgress, 0.0, 1.0);
    return protocol;
}

CPort *CIoInstance::portFactory(int32_t connectType)
{
    CPort *port = nullptr;
    switch (connectType) {
    case CONNECT_TYPE_SERIAL:
        port = new CSerialPort;
        break;
    case CONNECT_TYPE_USB_UVC_EX:
        port = new CUVCExtensionPort;
        break;
    case CONNECT_TYPE_USB_KVX_VCOM:
        port = new CSerialKvxPort;
        break;
    default:
        break;
    }
    if (!port) {
        logCritical(
            QStringLiteral("[CIoInstance::portFactory] Unimplemented!(type:%1)").arg(connectType));
        return nullptr;
    }
    if (m_protocol)
        m_protocol->setPort(port);
    return port;
}

void CIoInstance::updateProtocol()
{
    if (!requireConfig())
        return;
    const int32_t t = static_cast<int32_t>(m_pIoConfig->currentProtocolType());
    if (m_port && m_protocol)
        m_protocol->setPort(m_port);
    if (t > 36)
        return;
    if (static_cast<uint32_t>(t) == m_protocolType && m_protocol)
        return;
    if (static_cast<uint32_t>(t) != m_protocolType) {
        m_protocolType = static_cast<uint32_t>(t);
        deleteProtocol();
    }
    m_protocol = protocolFactory(static_cast<uint32_t>(t));
    if (!m_protocol)
        return;
    m_protocol->setPort(m_port);
    applySettingsGuarded("updateProtocol", nullptr);
}

EProtocolType CIoInstance::getConfigProtocolType(int32_t chipId, uint32_t chipStatus)
{
    if (!requireConfig())
        return PROTOCOL_TYPE_NONE;
    return EProtocolType(
        m_pIoConfig->protocolType(chipId, EConnectType(m_connectType), EChipStatus(chipStatus)));
}

void CIoInstance::setChipId(int32_t chipId)
{
    if (chipId == m_chipId)
        return;
    m_chipId = chipId;
    if (!requireConfig())
        return;
    m_pIoConfig->setChip(chipId);
    refreshLbusWidths();
    updateProtocol();
}

void CIoInstance::setChipStatus(EChipStatus status)
{
    if (status == m_chipStatus)
        return;
    m_chipStatus = status;
    putSetting(nullptr, "chip_status", AArray::Value(static_cast<int>(status)));
    if (!requireConfig())
        return;
    m_pIoConfig->setConnectStatus(status);
    updateProtocol();
    if (m_protocol)
        m_protocol->m_chipStatus = m_chipStatus;
}

void CIoInstance::setConnectType(EConnectType type)
{
    if (type == m_connectType)
        return;
    m_connectType = type;
    putSetting(nullptr, "connect", AArray::Value(static_cast<int>(type)));
    if (!requireConfig())
        return;
    m_pIoConfig->setConnectType(type);
    deletePort();
    m_port = portFactory(static_cast<int32_t>(type));
    if (m_protocol)
        m_protocol->setPort(m_port);
    updateProtocol();
}

void CIoInstance::setProtocolType(EProtocolType type)
{
    if (type == m_protocolType)
        return;
    m_protocolType = type;
    deleteProtocol();
    m_protocol = protocolFactory(type);
}

std::string CIoInstance::getConnectTypeName() { return connectTypeName(m_connectType); }

int CIoInstance::getConnectTypeNames(QStringList &names)
{
    names.clear();
    if (!m_pIoConfig)
        return 0;
    for (uint32_t type = 0; type < 13; ++type) {
        if (m_pIoConfig->isConnectTypeSupported(m_chipId, EConnectType(type)))
            names.append(QString::fromLatin1(kConnectTypeNames[type]));
    }
    return names.size();
}

int CIoInstance::getChipStatusNames(QStringList &names)
{
    names.clear();
    if (!m_pIoConfig)
        return 0;
    for (uint32_t status = 0; status < 15; ++status) {
        if (m_pIoConfig->isConnectStatusSupported(m_chipId, EChipStatus(status))
            && m_pIoConfig->protocolType(m_chipId, EConnectType(m_connectType), EChipStatus(status))
                   != PROTOCOL_TYPE_NONE)
            names.append(QString::fromLatin1(chipStatusName(status)));
    }
    return names.size();
}
