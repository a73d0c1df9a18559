#pragma once
// The U2R protocol of the bridge chip's transmit and standby states: stop and run only move the
// stopped flag.
#include <cstdint>

#include "protocol/u2rprotocol.h"

class CStandbyU2RBridgeProtocol : public CU2RProtocol {
public:
    explicit CStandbyU2RBridgeProtocol(CPort *port);
    ~CStandbyU2RBridgeProtocol() override;

    bool stop(uint32_t mode) override;
    bool run() override;
};
