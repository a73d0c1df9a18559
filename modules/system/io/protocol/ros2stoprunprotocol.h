#pragma once
// Version-1 ROS protocol that always stops twice and runs with two more stops first.
#include "protocol/roscmdv1protocol.h"

class CRos2StopRunProtocol : public CRosCmdV1Protocol {
public:
    explicit CRos2StopRunProtocol(CPort *port);
    ~CRos2StopRunProtocol() override;

    bool stop(uint32_t mode) override;
    bool run() override;
};
