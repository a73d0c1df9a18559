#include "protocol/standbyu2rqnv7pprotocol.h"

CStandbyU2RQnv7pProtocol::CStandbyU2RQnv7pProtocol(CPort *port) : CU2RProtocol(port)
{
    m_name = "Standby U2R";
}

CStandbyU2RQnv7pProtocol::~CStandbyU2RQnv7pProtocol() = default;

bool CStandbyU2RQnv7pProtocol::stop(uint32_t)
{
    return acknowledgedStop(Pattern::StandbyStop, 0, {KVX_SOURCE_PLACE(), "stop"});
}

bool CStandbyU2RQnv7pProtocol::run()
{
    return acknowledgedRun(Pattern::StandbyRun, 10, {KVX_SOURCE_PLACE(), "run"});
}
