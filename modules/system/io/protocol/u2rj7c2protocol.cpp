#include "protocol/u2rj7c2protocol.h"

CU2RJ7c2Protocol::CU2RJ7c2Protocol(CPort *port) : CU2RProtocol(port) {}

CU2RJ7c2Protocol::~CU2RJ7c2Protocol() = default;

bool CU2RJ7c2Protocol::stop(uint32_t)
{
    m_stopped = true;
    return true;
}

bool CU2RJ7c2Protocol::run()
{
    m_stopped = false;
    return true;
}
