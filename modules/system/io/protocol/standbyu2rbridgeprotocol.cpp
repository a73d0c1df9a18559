#include "protocol/standbyu2rbridgeprotocol.h"

CStandbyU2RBridgeProtocol::CStandbyU2RBridgeProtocol(CPort *port) : CU2RProtocol(port)
{
    m_name = "Standby U2R";
}

CStandbyU2RBridgeProtocol::~CStandbyU2RBridgeProtocol() = default;

bool CStandbyU2RBridgeProtocol::stop(uint32_t)
{
    m_stopped = true;
    return true;
}

bool CStandbyU2RBridgeProtocol::run()
{
    m_stopped = false;
    return true;
}
