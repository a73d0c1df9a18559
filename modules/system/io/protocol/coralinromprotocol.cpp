#include "protocol/coralinromprotocol.h"

CCoralinRomProtocol::CCoralinRomProtocol(CPort *port) : CRomProtocol(port) {}

CCoralinRomProtocol::~CCoralinRomProtocol() = default;

bool CCoralinRomProtocol::connect()
{
    m_stopped = false;
    if (!portIsOk())
        return false;
    if (!CRomProtocol::connect())
        return false;
    static const uint8_t kSetUp[] = {0x26, 0x38, 0x0A, 0x00, 0x00, 0x01, 0x9A, 0x28};
    m_frame.clear();
    m_frame.append(kSetUp, sizeof kSetUp);
    m_stopped = exchange(nullptr, 0, "connect");
    return m_stopped;
}
