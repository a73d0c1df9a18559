#include "protocol/baserosprotocol.h"

#include <QtGlobal>

CBaseROSProtocol::CBaseROSProtocol(CPort *port) : CByteProtocol(port)
{
    m_name = g_protocolNames.at(0);
    AArray i2c;
    i2c.set("master-id", int(m_masterId));
    i2c.set("device-id", int(m_deviceId));
    i2c.set("sub-address-len", int(m_subAddressLen));
    i2c.set("i2c-enable", m_i2cEnable);
    // An Int holds 32 bits: the address keeps its bit pattern and reads back with toUInt.
    i2c.set("i2c-base-addr", int(m_i2cBaseAddr));
    i2c.set("i2c-sum", int(m_i2cSum));
    i2c.set("i2c-start-num", int(m_i2cStartNum));
    m_config.set("serial_i2c", i2c);
}

CBaseROSProtocol::~CBaseROSProtocol() = default;

void CBaseROSProtocol::configure(const AArray &settings)
{
    if (m_name.empty())
        qWarning("Protocol:'ROS' has not been implemented!");
    CProtocol::configure(settings);
    const AArray::Value rosValue = settings.get(m_name);
    const AArray &ros = rosValue.isTable() && rosValue.m_table ? *rosValue.m_table : settings;
    const AArray::Value i2c = ros.get("serial_i2c");
    m_config.set("serial_i2c", i2c.isTable() && i2c.m_table ? *i2c.m_table : AArray());
}
