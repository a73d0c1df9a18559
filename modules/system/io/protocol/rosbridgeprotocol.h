#pragma once
// The text console of the capture bridge's running firmware (prompt "p/s/c>"): debug mode is
// entered with a burst of 0x11 and left with four 0x1A; registers are read with "p" and written
// with "s", one 32-bit word per command, and every answer must echo what was sent.
#include <cstdint>

#include "protocol/streamprotocol.h"

class CRosBridgeProtocol : public CStreamProtocol {
public:
    explicit CRosBridgeProtocol(CPort *port);
    ~CRosBridgeProtocol() override;

    bool stop(uint32_t mode) override;
    bool run() override;
    bool readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t width) override;
    bool writeBytes(uint32_t address, const void *bytes, uint32_t length, uint8_t width) override;

    // An address with both top bits set is used unchanged; any other loses its top three bits.
    // (Hides the chip-state mapping of the base.)
    uint32_t mapAddress(uint32_t address) const;

private:
    // One attempt of the debug-mode entry; the first attempt sends ten more bytes.
    bool stopAttempt(bool first);
    // The word walk of readBytes (readBuffer given) and writeBytes (writeBuffer given).
    bool walk(uint32_t address, void *readBuffer, const void *writeBuffer, uint32_t length);
};
