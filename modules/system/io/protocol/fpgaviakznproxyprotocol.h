#pragma once
// FPGA register access through the proxy bridge tool: the address and data frames get no
// reply, a data read comes back through the port's combined write-and-read.
#include "protocol/fpgaprotocol.h"

class CFPGAviaKznproxyProtocol : public CFPGAProtocol {
public:
    explicit CFPGAviaKznproxyProtocol(CPort *port);
    ~CFPGAviaKznproxyProtocol() override;

    // Word-wise accesses; the width plays no part. A port without the combined write-and-read
    // fails every read.
    bool readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t width) override;
    bool writeBytes(uint32_t address, const void *bytes, uint32_t length, uint8_t width) override;

protected:
    bool setAddress(uint32_t address) override;
    bool writeData(uint32_t word) override;
    bool readData(uint32_t &word) override;
};
