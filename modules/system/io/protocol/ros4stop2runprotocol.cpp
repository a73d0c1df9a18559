#include "protocol/ros4stop2runprotocol.h"

CRos4Stop2RunProtocol::CRos4Stop2RunProtocol(CPort *port) : CRosCmdV1Protocol(port) {}

CRos4Stop2RunProtocol::~CRos4Stop2RunProtocol() = default;

bool CRos4Stop2RunProtocol::stop(uint32_t mode)
{
    m_stopMode = uint8_t(mode);
    return stopRepeat(4, 1, uint8_t(mode));
}

bool CRos4Stop2RunProtocol::run() { return stopStopRun(); }
