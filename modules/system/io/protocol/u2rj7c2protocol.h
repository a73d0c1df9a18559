#pragma once
// The U2R protocol of a chip whose firmware is never halted over the bridge: stop and run only
// move the stopped flag.
#include <cstdint>

#include "protocol/u2rprotocol.h"

class CU2RJ7c2Protocol : public CU2RProtocol {
public:
    explicit CU2RJ7c2Protocol(CPort *port);
    ~CU2RJ7c2Protocol() override;

    bool stop(uint32_t mode) override;
    bool run() override;
};
