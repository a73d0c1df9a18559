#pragma once
// FPGA register access relayed by a bridge chip: every address and data frame is answered by
// one byte, a data read by six.
#include "protocol/fpgaprotocol.h"

class CFPGAviaCoralinProtocol : public CFPGAProtocol {
public:
    explicit CFPGAviaCoralinProtocol(CPort *port);
    ~CFPGAviaCoralinProtocol() override;

    // Word-wise accesses; the width plays no part.
    bool readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t width) override;
    bool writeBytes(uint32_t address, const void *bytes, uint32_t length, uint8_t width) override;

protected:
    bool setAddress(uint32_t address) override;
    bool writeData(uint32_t word) override;
    bool readData(uint32_t &word) override;
};
