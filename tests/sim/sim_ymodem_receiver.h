#pragma once
// Simulated YMODEM receiver (CRC mode) on a FakePort. It asks for the header with 'C', takes
// block 0, the data blocks, EOT (NAK for the first, ACK and 'C' for the second) and the closing
// block, checks every block with its own CRC, and keeps the file. Fault knobs: NAK blocks,
// cancel, abort letters, noise in front of replies, silence, repeated 'C'.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/fake_port.h"

namespace kvx::sim {

class SimYmodemReceiver {
public:
    explicit SimYmodemReceiver(FakePort &port);
    ~SimYmodemReceiver();
    SimYmodemReceiver(const SimYmodemReceiver &) = delete;
    SimYmodemReceiver &operator=(const SimYmodemReceiver &) = delete;

    // Sends the first 'C' (after the noise knob's bytes).
    void start();

    // What arrived.
    std::vector<std::string> packets;  // every complete packet, as sent
    std::string header;                // block 0's 128 data bytes
    std::string fileName;
    uint64_t fileSize = 0;
    std::string data;                   // data blocks, fill included
    std::vector<uint8_t> blockNumbers;  // of the data blocks, in order of acceptance
    uint32_t crcErrors = 0;
    uint32_t cancels = 0;  // CAN bytes received
    bool done = false;     // the closing block was acknowledged

    // ---- knobs ----
    // NAK this many packets in a row, starting with the packet of this index (0 = block 0).
    uint32_t nakFrom = 0xFFFFFFFFu;
    uint32_t nakCount = 0;
    // Answer the packet of this index with this byte instead (e.g. CAN, 'A', 'a', 'C').
    uint32_t replaceAt = 0xFFFFFFFFu;
    char replaceWith = 0;
    uint32_t replaceCount = 1;
    // When not empty, the reply replaced at replaceAt is this text rather than replaceWith.
    std::string replaceText;
    // This many noise bytes go in front of every reply (and of the first 'C').
    uint32_t noiseBytes = 0;
    char noiseByte = '?';
    // No replies at all from the packet of this index on.
    uint32_t silentFrom = 0xFFFFFFFFu;

private:
    void onBytes(const std::string &bytes);
    void handlePacket(const std::string &p);
    void say(const std::string &bytes);
    static uint16_t crc(const std::string &bytes);

    FakePort &m_port;
    std::string m_stream;
    uint32_t m_index = 0;  // packets seen
    uint32_t m_replaced = 0;
    uint32_t m_eots = 0;
    bool m_inFile = false;
    uint8_t m_expected = 1;
};

}  // namespace kvx::sim
