#include "protocol/fpgaviakznproxyprotocol.h"

#include "port/port.h"
#include "protocol/wordbytes.h"

CFPGAviaKznproxyProtocol::CFPGAviaKznproxyProtocol(CPort *port) : CFPGAProtocol(port)
{
    m_name = g_protocolNames.at(6);
}

CFPGAviaKznproxyProtocol::~CFPGAviaKznproxyProtocol() = default;

bool CFPGAviaKznproxyProtocol::readBytes(uint32_t address, void *buffer, uint32_t length,
                                         uint8_t)
{
    return readWords(address, static_cast<uint8_t *>(buffer), length);
}

bool CFPGAviaKznproxyProtocol::writeBytes(uint32_t address, const void *bytes, uint32_t length,
                                          uint8_t)
{
    return writeWords(address, static_cast<const uint8_t *>(bytes), length);
}

bool CFPGAviaKznproxyProtocol::setAddress(uint32_t address)
{
    const uint8_t head[1] = {0x00};
    return sendFrame(head, 1, &address);
}

bool CFPGAviaKznproxyProtocol::writeData(uint32_t word)
{
    const uint8_t head[1] = {0x10};
    return sendFrame(head, 1, &word);
}

bool CFPGAviaKznproxyProtocol::readData(uint32_t &word)
{
    if (!purgePort(0))
        return false;
    const char request = 0x08;
    uint8_t reply[4] = {};
    // Anything but the whole reply fails the read; a port without the operation answers 0.
    if (m_port->writeAndRead(&request, 1, reinterpret_cast<char *>(reply), 4) != 4)
        return false;
    word = wordLittleEndian(reply);
    return true;
}
