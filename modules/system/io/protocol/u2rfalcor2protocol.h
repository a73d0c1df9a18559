#pragma once
// The U2R protocol of a chip that is halted by connecting once: the first stop connects (up to
// three tries), later ones send nothing, run does nothing. Reads outside the register window
// 0x18000000-0x181FFFFF are framed by writes of 0x1F and then 0 to register 0x1801A138.
#include <cstdint>

#include "protocol/u2rprotocol.h"

class CU2RFalcor2Protocol : public CU2RProtocol {
public:
    explicit CU2RFalcor2Protocol(CPort *port);
    ~CU2RFalcor2Protocol() override;

    bool stop(uint32_t mode) override;
    bool run() override;
    bool readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t width) override;

    // Set by the first successful stop and never cleared.
    bool m_connected = false;
};
