#include "protocol/standbyu2rprotocol.h"

CStandbyU2RProtocol::CStandbyU2RProtocol(CPort *port) : CU2RProtocol(port)
{
    m_name = "Standby U2R";
}

CStandbyU2RProtocol::~CStandbyU2RProtocol() = default;

bool CStandbyU2RProtocol::stop(uint32_t)
{
    return acknowledgedStop(Pattern::StandbyStop, 0, {KVX_SOURCE_PLACE(), "stop"});
}

bool CStandbyU2RProtocol::run()
{
    const bool ok = sendPattern(Pattern::StandbyRun);
    m_stopped = !ok;
    return ok;
}
