#pragma once
// Simulated FTDI bridge in MPSSE mode with a chip's ISP interface on its I2C bus, behind a
// FakePort. Its own decoder takes the MPSSE commands the protocol uses: 85 (loop-back off),
// 86 (clock divisor), 80 (low pins: a falling SDA while SCL is high is a start, a rising one a
// stop), 11 (bytes clocked out), 13 (bits clocked out: the acknowledge), 20 (bytes clocked in)
// and 87 (send immediately: the bytes clocked in so far go to the host). The ISP interface
// answers at I2C address A6 (write) and A7 (read); a write sets the register pointer with its
// first byte and fills registers from there on, a read reads from the pointer on. Registers:
// 0x50 address and 0x54 value (little-endian), 0x70 write command / status, 0x71 read command /
// status, 0x58 read data, 0x78 and 0x79 the enable registers.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/fake_port.h"

namespace kvx::sim {

class SimFtdiPeer {
public:
    explicit SimFtdiPeer(FakePort &port);
    ~SimFtdiPeer();
    SimFtdiPeer(const SimFtdiPeer &) = delete;
    SimFtdiPeer &operator=(const SimFtdiPeer &) = delete;

    // Word memory behind the ISP interface.
    void setWord(uint32_t address, uint32_t value) { m_memory[address] = value; }
    uint32_t word(uint32_t address) const;

    // The chip's enable bytes: an enable register reads back the byte written to it only when
    // it is this one; both written right enable the ISP interface.
    uint8_t enableKey[2] = {0x5A, 0xC3};
    bool ispEnabled = false;

    // One I2C transaction: the address byte, then the bytes written or read.
    struct Transaction {
        uint8_t address = 0;
        std::string bytes;
    };
    std::vector<Transaction> transactions;
    // ISP commands carried out, by address.
    std::vector<uint32_t> readCommands;
    std::vector<uint32_t> writeCommands;
    bool loopBackOff = false;
    int clockDivisor = -1;
    // Commands the decoder does not know, and I2C bytes outside a transaction.
    uint32_t badCommands = 0;

    // ---- knobs ----
    uint8_t readStatus = 0;     // what register 0x71 reads after a read command
    uint8_t writeStatus = 0;    // what register 0x70 reads after a write command
    double replyDelayMs = 0.0;  // the bytes of the first send-immediately arrive this late ...
    double replyGapMs = 0.0;    // ... those of each later one in the same write this much later
    bool dropReplies = false;   // the bytes clocked in never reach the host

private:
    void onBytes(const std::string &bytes);
    // Length of the command at the front of the stream, 0 when more bytes are needed, -1 when
    // the byte starts no command.
    long commandLength() const;
    void handle(const std::string &command);
    void setPins(uint8_t value);
    void i2cByteOut(uint8_t value);
    uint8_t i2cByteIn();
    void writeRegister(uint8_t reg, uint8_t value);
    void flush();

    FakePort &m_port;
    std::string m_stream;
    std::map<uint32_t, uint32_t> m_memory;
    uint8_t m_registers[256] = {};
    uint8_t m_pointer = 0;
    bool m_scl = true;
    bool m_sda = true;
    bool m_inTransaction = false;
    std::string m_toHost;
    uint32_t m_flushes = 0;  // send-immediately commands in the current write
};

}  // namespace kvx::sim
