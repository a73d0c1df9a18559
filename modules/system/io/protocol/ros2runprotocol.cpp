#include "protocol/ros2runprotocol.h"

CRos2RunProtocol::CRos2RunProtocol(CPort *port) : CRosCmdV1Protocol(port) {}

CRos2RunProtocol::~CRos2RunProtocol() = default;

bool CRos2RunProtocol::stop(uint32_t mode) { return stopRepeat(2, 0, uint8_t(mode)); }

bool CRos2RunProtocol::run() { return runRepeat(2, 1); }
