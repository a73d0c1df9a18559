#pragma once
// FPGA register access through the proxy bridge tool: the address and data frames get no
// reply, a data read comes back through the port's combined write-and-read (a port without
// that operation fails every read).
#include "protocol/fpgaprotocol.h"

class CFPGAviaKznproxyProtocol : public CFPGAProtocol {
public:
    explicit CFPGAviaKznproxyProtocol(CPort *port);
    ~CFPGAviaKznproxyProtocol() override;

protected:
    bool setAddress(uint32_t address) override;
    bool writeData(uint32_t word) override;
    bool readData(uint32_t &word) override;
};
