#pragma once
// Register access to a chip design running in an FPGA. The FPGA side has an address register
// and a data register: every 32-bit access writes the address first, then writes or reads the
// data. The subclasses choose the route (a bridge chip or the proxy bridge tool); this class
// halts and resumes the FPGA's processor core with fixed frames and drives the word loops.
#include <cstdint>

#include "protocol/byteprotocol.h"

class CFPGAProtocol : public CByteProtocol {
public:
    explicit CFPGAProtocol(CPort *port);
    ~CFPGAProtocol() override;

    // Halts the core: two stop frames 50 ms apart at most; the mode plays no part in the frame.
    bool stop(uint32_t mode) override;
    // Resumes the core; the stopped flag stays as it is.
    bool run() override;
    // One stop frame and the check of its reply.
    bool stopCore(uint32_t mode);

    // Word-wise accesses over the subclass's route; the width plays no part. Register access
    // must be allowed first (length 0 then succeeds without sending), each frame is preceded by
    // a purge, words travel little-endian, bytes go most significant first into the buffer and
    // missing bytes of a write count as 0.
    bool readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t width) override;
    bool writeBytes(uint32_t address, const void *bytes, uint32_t length, uint8_t width) override;

protected:
    // The route, which the subclasses give: the frames of one word access and their replies.
    virtual bool setAddress(uint32_t address) = 0;
    virtual bool writeData(uint32_t word) = 0;
    virtual bool readData(uint32_t &word) = 0;

    // Purges and sends a command byte or prefix followed by a 32-bit value little-endian.
    bool sendFrame(const uint8_t *head, uint32_t headLength, const uint32_t *value);

private:
    // A core frame and its one-byte reply; a wrong byte is recorded with code 12.
    bool coreExchange(const uint8_t *frame, uint8_t expected, uint32_t extraMs, const char *message,
                      const char *operation, const KvxSourcePlace &place);
};
