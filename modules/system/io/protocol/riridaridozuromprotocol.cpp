#include "protocol/riridaridozuromprotocol.h"

CRiridaridozuRomProtocol::CRiridaridozuRomProtocol(CPort *port) : CRomProtocol(port) {}

CRiridaridozuRomProtocol::~CRiridaridozuRomProtocol() = default;

bool CRiridaridozuRomProtocol::connect()
{
    m_stopped = false;
    if (!portIsOk())
        return false;
    m_stopped = catchRom(false, 50, 3);
    return m_stopped;
}
