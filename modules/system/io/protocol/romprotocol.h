#pragma once
// The chip's ROM code (chip state 2): a control byte, repeated until the ROM answers 'n' or 'y',
// catches it; then requests 26 38, mode, count, address (and data) read bytes raw or write
// them, a write being answered by the XOR of the request bytes after 26 38.
#include <cstdint>

#include "protocol/byteprotocol.h"

class CRomProtocol : public CByteProtocol {
public:
    explicit CRomProtocol(CPort *port);
    ~CRomProtocol() override;

    // The protocol settings, then "control-code" from the table "rom" (or from the settings
    // themselves when there is none); the code in force is kept as "rom"/"control-code".
    void configure(const AArray &settings) override;
    // Catches the ROM within 50 ms ('n' or 'y'); the stopped flag takes the result.
    bool connect() override;
    // The same within 10 ms and without pauses.
    bool isConnect(uint8_t flag) override;
    bool readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t width) override;
    bool writeBytes(uint32_t address, const void *bytes, uint32_t length, uint8_t width) override;

    uint8_t m_controlCode = 0xFF;

protected:
    // Sends the control code until an accepted answer comes or limitMs pass (code 10), pausing
    // pauseMs between rounds; false at once when a send fails.
    bool catchRom(bool acceptY, double limitMs, double pauseMs);
    // One request of the frame buffer with a reply of exactly length bytes; try_count 0 sends
    // nothing and fails with code 2.
    bool exchange(uint8_t *reply, uint32_t length, const char *operation);
};
