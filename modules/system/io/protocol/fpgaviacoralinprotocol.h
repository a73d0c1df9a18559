#pragma once
// FPGA register access relayed by a bridge chip: every address and data frame is answered by
// one byte, a data read by six.
#include "protocol/fpgaprotocol.h"

class CFPGAviaCoralinProtocol : public CFPGAProtocol {
public:
    explicit CFPGAviaCoralinProtocol(CPort *port);
    ~CFPGAviaCoralinProtocol() override;

protected:
    bool setAddress(uint32_t address) override;
    bool writeData(uint32_t word) override;
    bool readData(uint32_t &word) override;
};
