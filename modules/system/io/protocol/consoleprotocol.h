#pragma once
// Register access through the shell of the embedded Linux on the chip: the register node
// "/sys/crt/register" selects a register when an address is written into it, prints it with
// "cat", writes it when an address and a value are written, and stops or resumes the firmware
// on two fixed values. Every access is a 32-bit word; addresses are mapped by chip state.
#include <cstdint>

#include "protocol/streamprotocol.h"

class CConsoleProtocol : public CStreamProtocol {
public:
    explicit CConsoleProtocol(CPort *port);
    ~CConsoleProtocol() override;

    // Probes for the prompt (up to four times; goes on without it), then writes the two stop
    // lines; true when both were written.
    bool stop(uint32_t mode) override;
    // Writes the run line.
    bool run() override;
    // Per word up to try_count + 1 attempts of select, "cat" and a wait for the register line;
    // no register line in time ends the call at once.
    bool readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t width) override;
    // One write line and a CR per word; false when any write failed (the rest is still sent).
    bool writeBytes(uint32_t address, const void *bytes, uint32_t length, uint8_t width) override;

    // A CR, then the prompt pattern within 100 ms.
    bool waitPrompt();
    // The run and stop texts ended by waitPrompt's CR instead of a line feed.
    bool runAndWait();
    bool stopAndWait();

private:
    bool sendText(const char *text);
    // The prompt probes of stop: false only when the prompt came at the fourth probe alone.
    bool probePrompt();
};
