#pragma once
// Version-1 ROS protocol that always stops four times and runs with two stops first.
#include "protocol/roscmdv1protocol.h"

class CRos4Stop2RunProtocol : public CRosCmdV1Protocol {
public:
    explicit CRos4Stop2RunProtocol(CPort *port);
    ~CRos4Stop2RunProtocol() override;

    bool stop(uint32_t mode) override;
    bool run() override;
};
