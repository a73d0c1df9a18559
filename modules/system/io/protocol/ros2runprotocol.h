#pragma once
// Version-1 ROS protocol that always runs twice.
#include "protocol/roscmdv1protocol.h"

class CRos2RunProtocol : public CRosCmdV1Protocol {
public:
    explicit CRos2RunProtocol(CPort *port);
    ~CRos2RunProtocol() override;

    bool stop(uint32_t mode) override;
    bool run() override;
};
