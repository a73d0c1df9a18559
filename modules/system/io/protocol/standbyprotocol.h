#pragma once
// The text console of the chip's standby microcontroller (prompt "emcu>"): "r" reads a run of
// registers, "w" writes one, both by offset into the controller's register space. The console
// echoes every character, so commands are typed one character at a time.
#include <cstdint>
#include <string>

#include "protocol/streamprotocol.h"

class CStandbyProtocol : public CStreamProtocol {
public:
    explicit CStandbyProtocol(CPort *port);
    ~CStandbyProtocol() override;

    bool isConnect(uint8_t flag) override;
    bool readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t width) override;
    bool writeBytes(uint32_t address, const void *bytes, uint32_t length, uint8_t width) override;

    // Whether the address (top three bits dropped) lies in one of the console's two windows.
    bool isAddressInRange(uint32_t address) const;

private:
    // The steps every register operation starts with: port check, liveness probe, window check
    // of the whole run of words, wake-up CR.
    bool prepare(uint32_t masked, uint32_t words);
    // Types the command one character at a time, each awaited as its echo.
    bool typeCommand(const std::string &command);
    bool fail(const char *detail);
};
