#pragma once
// Register access through the chip's host interface, driven bit by bit over the modem lines
// of a serial port: RTS is the clock, the break condition the data line to the chip, DSR the
// data line from it, DTR frames a transaction and CTS reports that the chip is busy. Every
// line change is one setSettings call of the port; 1 ms sleeps make the timing.
#include <cstdint>

#include "protocol/protocol.h"

class CHIFProtocol : public CProtocol {
public:
    explicit CHIFProtocol(CPort *port);
    ~CHIFProtocol() override;

    // Transactions of 4 bytes, then one of the remaining 1 to 3; true only when all succeeded.
    bool readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t width) override;
    bool writeBytes(uint32_t address, const void *bytes, uint32_t length, uint8_t width) override;

private:
    // One transaction of n bytes: a write sends source, a read (source null) fills target.
    bool transaction(uint32_t address, const uint8_t *source, uint8_t *target, uint32_t n);
    // The transactions of 4 bytes and the last of 1 to 3 that cover length bytes.
    bool transactions(uint32_t address, const uint8_t *source, uint8_t *target, uint32_t length);
    void setLine(const char *key, bool on);
    // A line the port reports, at the top level of its settings or in its "serialport" group;
    // false when it reports none.
    bool line(const char *key);
    bool busyWait(bool pauses);
    void sendByte(uint8_t value);
    uint8_t readByte();
    void clockCycle();
};
