#pragma once
// Simulated FPGA design behind a FakePort, reached either through a bridge chip or through the
// proxy bridge tool. Its own decoder cuts the written bytes into frames by their first byte:
// core stop C0 and run C1 (5 bytes, one reply byte); via the bridge chip E2 04 30 00/10 and a
// word (8 bytes, one reply byte) and the data read D1 30 08 04 (six reply bytes, the word in
// bytes 1 to 4); via the proxy 00 and 10 with a word (5 bytes, no reply) and the data read 08
// through the combined write-and-read (the word, 4 bytes). Words travel little-endian and go
// through an address register and a data register onto a word memory.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/fake_port.h"

namespace kvx::sim {

class SimFpgaPeer {
public:
    explicit SimFpgaPeer(FakePort &port);
    ~SimFpgaPeer();
    SimFpgaPeer(const SimFpgaPeer &) = delete;
    SimFpgaPeer &operator=(const SimFpgaPeer &) = delete;

    void setWord(uint32_t address, uint32_t value) { m_memory[address] = value; }
    uint32_t word(uint32_t address) const;

    struct Frame {
        std::string bytes;
        double atMs = 0.0;  // platform clock when it was complete
    };
    // Every decoded frame, the data reads through write-and-read included.
    std::vector<Frame> frames;
    // Bytes that start no frame (dropped one by one).
    uint32_t badBytes = 0;
    bool coreRunning = true;
    uint32_t addressRegister = 0;

    // ---- knobs ----
    bool silent = false;             // nothing is answered (write-and-read answers 0)
    bool wrongCoreByte = false;      // the core answers stop and run with 0x00
    uint8_t bridgeReplyByte = 0xA5;  // the bridge chip's answer to address and data frames

private:
    void onBytes(const std::string &bytes);
    void handle(const std::string &frame);
    void reply(const std::string &bytes);

    FakePort &m_port;
    std::string m_stream;
    std::map<uint32_t, uint32_t> m_memory;
};

}  // namespace kvx::sim
