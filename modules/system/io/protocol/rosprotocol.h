#pragma once
// Version-1 ROS protocol: two stop attempts until the first success, one run.
#include "protocol/roscmdv1protocol.h"

class CRosProtocol : public CRosCmdV1Protocol {
public:
    explicit CRosProtocol(CPort *port);
    ~CRosProtocol() override;

    bool stop(uint32_t mode) override;
    bool run() override;
};
