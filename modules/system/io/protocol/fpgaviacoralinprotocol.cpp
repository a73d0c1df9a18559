#include "protocol/fpgaviacoralinprotocol.h"

#include "protocol/wordbytes.h"

CFPGAviaCoralinProtocol::CFPGAviaCoralinProtocol(CPort *port) : CFPGAProtocol(port)
{
    // Spelled so: the name also selects the settings group.
    m_name = g_protocolNames.at(3);
}

CFPGAviaCoralinProtocol::~CFPGAviaCoralinProtocol() = default;

bool CFPGAviaCoralinProtocol::setAddress(uint32_t address)
{
    const uint8_t head[4] = {0xE2, 0x04, 0x30, 0x00};
    uint8_t reply = 0;  // any value
    return sendFrame(head, 4, &address) && _GetResponse(&reply, 1, 0);
}

bool CFPGAviaCoralinProtocol::writeData(uint32_t word)
{
    const uint8_t head[4] = {0xE2, 0x04, 0x30, 0x10};
    uint8_t reply = 0;  // any value
    return sendFrame(head, 4, &word) && _GetResponse(&reply, 1, 0);
}

bool CFPGAviaCoralinProtocol::readData(uint32_t &word)
{
    const uint8_t frame[4] = {0xD1, 0x30, 0x08, 0x04};
    uint8_t reply[6] = {};
    if (!sendFrame(frame, 4, nullptr) || !_GetResponse(reply, 6, 0))
        return false;
    // Bytes 1 to 4 hold the word, little-endian.
    word = wordLittleEndian(reply + 1);
    return true;
}
