#pragma once
// Register access through the chip's in-system-programming (ISP) interface, reached over I2C
// through an FTDI USB bridge in MPSSE mode. The protocol builds the MPSSE command bytes itself
// and writes them to whatever port it is given.
#include <cstdint>

#include "protocol/byteprotocol.h"

class CRosFTDIProtocol : public CByteProtocol {
public:
    explicit CRosFTDIProtocol(CPort *port);
    ~CRosFTDIProtocol() override;

    // Enables the ISP interface; true at once when it already is. Fails with code 2, sending
    // nothing, until the enable bytes have been given.
    bool stop(uint32_t mode) override;
    // Forgets that the ISP interface was enabled; nothing is sent.
    bool run() override;
    // Word-wise ISP transfers at the mapped address; the width plays no part. Neither checks the
    // port or the stopped flag first: the sends are not checked, the replies decide.
    bool readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t width) override;
    bool writeBytes(uint32_t address, const void *bytes, uint32_t length, uint8_t width) override;

    // The fixed bytes that registers 0x78 and 0x79 take (and read back) to enable the ISP
    // interface; they belong to the chip and have no default.
    void setIspEnableBytes(uint8_t first, uint8_t second);
    // The address the ISP interface sees (hides the chip-state mapping of the base).
    uint32_t mapAddress(uint32_t address) const;

private:
    class Commands;
    // Writes the buffer out and empties it; the result of the send is not looked at.
    void send(Commands &commands);
    // One I2C write of the bytes to the ISP interface.
    void i2cWrite(const uint8_t *bytes, uint32_t length);
    // Reads k bytes (1 to 4) back from ISP register reg.
    bool readBack(uint8_t reg, uint8_t *out, uint32_t k);
    bool ispRead(uint32_t address, uint32_t &word);
    bool ispWrite(uint32_t address, uint32_t word);

    bool m_haveEnableBytes = false;
    uint8_t m_enableBytes[2] = {0, 0};
};
