#include "protocol/u2rqnv7pprotocol.h"

CU2RQnv7pProtocol::CU2RQnv7pProtocol(CPort *port) : CU2RProtocol(port) {}

CU2RQnv7pProtocol::~CU2RQnv7pProtocol() = default;

bool CU2RQnv7pProtocol::stop(uint32_t) { return stopObeyingSwitch({KVX_SOURCE_PLACE(), "stop"}); }

bool CU2RQnv7pProtocol::run()
{
    return runObeyingSwitch(100, {KVX_SOURCE_PLACE(), "run"});
}
