#pragma once
// The U2R protocol of the standby state of the older chips: the standby patterns halt and
// resume the firmware, whatever the run/stop switch says; the resume is not acknowledged.
#include <cstdint>

#include "protocol/u2rprotocol.h"

class CStandbyU2RProtocol : public CU2RProtocol {
public:
    explicit CStandbyU2RProtocol(CPort *port);
    ~CStandbyU2RProtocol() override;

    bool stop(uint32_t mode) override;
    bool run() override;
};
