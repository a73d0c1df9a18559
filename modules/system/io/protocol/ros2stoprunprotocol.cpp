#include "protocol/ros2stoprunprotocol.h"

CRos2StopRunProtocol::CRos2StopRunProtocol(CPort *port) : CRosCmdV1Protocol(port) {}

CRos2StopRunProtocol::~CRos2StopRunProtocol() = default;

bool CRos2StopRunProtocol::stop(uint32_t mode) { return stopRepeat(2, 1, uint8_t(mode)); }

bool CRos2StopRunProtocol::run() { return stopStopRun(); }
