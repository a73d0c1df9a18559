#include "protocol/roskznproxyprotocol.h"

#include "port/port.h"

CRosKznproxyProtocol::CRosKznproxyProtocol(CPort *port) : CByteProtocol(port)
{
    m_name = g_protocolNames.at(0);
}

CRosKznproxyProtocol::~CRosKznproxyProtocol() = default;

std::string CRosKznproxyProtocol::addressPrefix(uint32_t address)
{
    if (address == 0)
        return std::string(1, '\0');
    std::string prefix;
    for (int shift = 24; shift >= 0; shift -= 8)
        prefix += char(uint8_t(address >> shift));
    return prefix;
}

bool CRosKznproxyProtocol::readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t)
{
    if (!portIsOk())
        return false;
    if (length == 0)
        return true;
    if (!buffer)
        return refuseNullBuffer("readBytes", KVX_SOURCE_PLACE());
    const std::string prefix = addressPrefix(address);
    // Anything but the whole reply fails the read; a port without the operation answers 0.
    const int got = m_port->writeAndRead(prefix.data(), uint32_t(prefix.size()),
                                         static_cast<char *>(buffer), length);
    return got >= 0 && uint32_t(got) == length;
}

bool CRosKznproxyProtocol::writeBytes(uint32_t address, const void *bytes, uint32_t length, uint8_t)
{
    if (!portIsOk())
        return false;
    if (!bytes && length)
        return refuseNullBuffer("writeBytes", KVX_SOURCE_PLACE());
    std::string request = addressPrefix(address);
    if (length)
        request.append(static_cast<const char *>(bytes), length);
    return sendBytes(reinterpret_cast<const uint8_t *>(request.data()), uint32_t(request.size()));
}
