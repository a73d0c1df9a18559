#include "protocol/fpgaviakznproxyprotocol.h"

#include "port/port.h"
#include "protocol/wordbytes.h"

CFPGAviaKznproxyProtocol::CFPGAviaKznproxyProtocol(CPort *port) : CFPGAProtocol(port)
{
    m_name = g_protocolNames.at(6);
}

CFPGAviaKznproxyProtocol::~CFPGAviaKznproxyProtocol() = default;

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
