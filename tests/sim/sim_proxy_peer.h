#pragma once
// Simulated proxy bridge tool behind a FakePort: it takes register writes (address prefix and
// data, one request per write) and answers reads through the port's combined write-and-read,
// from a byte-addressed register memory. Its own decoder: the prefix is 4 bytes big-endian, or
// the single byte 00 for address 0; a request of 1 + 4k bytes carries the short prefix, so tests
// write whole words.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/fake_port.h"

namespace kvx::sim {

class SimProxyPeer {
public:
    explicit SimProxyPeer(FakePort &port);
    ~SimProxyPeer();
    SimProxyPeer(const SimProxyPeer &) = delete;
    SimProxyPeer &operator=(const SimProxyPeer &) = delete;

    void setBytes(uint32_t address, const std::string &bytes);
    std::string bytes(uint32_t address, uint32_t count) const;

    struct Request {
        bool read = false;
        uint32_t address = 0;
        std::string data;  // written bytes; empty for a read
        uint32_t replyLength = 0;
    };
    std::vector<Request> requests;
    // Requests whose prefix the decoder could not read.
    uint32_t badRequests = 0;

    // ---- knobs ----
    // When set, a read answers this count instead of the reply length (the bytes are filled
    // all the same).
    std::optional<int> readResult;

private:
    bool decodePrefix(const std::string &request, size_t prefixLength, uint32_t &address);

    FakePort &m_port;
    std::map<uint32_t, uint8_t> m_memory;
};

}  // namespace kvx::sim
