#pragma once
// The U2R protocol of the standby state of the newer chips: the standby patterns halt and
// resume the firmware, both acknowledged, whatever the run/stop switch says.
#include <cstdint>

#include "protocol/u2rprotocol.h"

class CStandbyU2RQnv7pProtocol : public CU2RProtocol {
public:
    explicit CStandbyU2RQnv7pProtocol(CPort *port);
    ~CStandbyU2RQnv7pProtocol() override;

    bool stop(uint32_t mode) override;
    bool run() override;
};
