#pragma once
// A U2R variant whose stop first runs the standby sequence (standby stop, bits 1-0 of a
// control register set to 01, standby run) and then halts with the stop pattern.
#include <cstdint>

#include "protocol/u2rprotocol.h"

class CU2RZDWProtocol : public CU2RProtocol {
public:
    explicit CU2RZDWProtocol(CPort *port);
    ~CU2RZDWProtocol() override;

    bool stop(uint32_t mode) override;
    bool run() override;

    // The standby stop pattern, acknowledged, with the stopped-flag rule of a stop.
    bool stbStop();
    // The standby run pattern, acknowledged, with the stopped-flag rule of a run.
    bool stbRun();
    // stbStop, bits 1-0 of register 0x18062010 made 01 (written only when they differ), stbRun;
    // stops at the first failing step.
    bool stbSequence();
};
