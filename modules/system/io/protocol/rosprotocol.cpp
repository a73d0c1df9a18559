#include "protocol/rosprotocol.h"

CRosProtocol::CRosProtocol(CPort *port) : CRosCmdV1Protocol(port) {}

CRosProtocol::~CRosProtocol() = default;

bool CRosProtocol::stop(uint32_t mode) { return stopRepeat(2, 0, uint8_t(mode)); }

bool CRosProtocol::run() { return _run(); }
