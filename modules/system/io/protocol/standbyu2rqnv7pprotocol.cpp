#include "protocol/standbyu2rqnv7pprotocol.h"

CStandbyU2RQnv7pProtocol::CStandbyU2RQnv7pProtocol(CPort *port) : CU2RProtocol(port)
{
    m_name = "Standby U2R";
}

CStandbyU2RQnv7pProtocol::~CStandbyU2RQnv7pProtocol() = default;

bool CStandbyU2RQnv7pProtocol::stop(uint32_t)
{
    return acknowledgedStop(Pattern::StandbyStop, 0, {__FILE__, __LINE__, "stop"});
}

bool CStandbyU2RQnv7pProtocol::run()
{
    return acknowledgedRun(Pattern::StandbyRun, 10, {__FILE__, __LINE__, "run"});
}
