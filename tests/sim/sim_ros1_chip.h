#pragma once
// Simulated chip that speaks version 1 of the ROS debug-command protocol. It hooks a FakePort's
// writes, or hears any other byte peer (the simulated serial device, a pty master), cuts the
// byte stream into requests with its own small decoder (the request layouts fix each length;
// nothing of the library's frame code is used), carries them out against a byte-addressed
// register memory and answers through the port or the peer's sender.
#include <cstdint>
#include <functional>
#include <mutex>
#include <map>
#include <string>
#include <vector>

#include "sim/fake_port.h"

namespace kvx::sim {

class SimRos1Chip {
public:
    explicit SimRos1Chip(FakePort &port);
    // Over another byte peer: the peer hands what the line carries to hear(), and the chip
    // answers through send (each piece with the delay asked; the peer decides how to wait).
    using Sender = std::function<void(const std::string &bytes, double delayMs)>;
    explicit SimRos1Chip(Sender send);
    // Bytes from the line (any thread; one at a time).
    void hear(const std::string &bytes);
    ~SimRos1Chip();
    SimRos1Chip(const SimRos1Chip &) = delete;
    SimRos1Chip &operator=(const SimRos1Chip &) = delete;

    // Register memory (bytes in bus order; words big-endian).
    void setWord(uint32_t address, uint32_t value);
    uint32_t word(uint32_t address) const;
    uint8_t byte(uint32_t address) const;

    // One decoded request.
    struct Request {
        uint8_t command = 0;
        std::string bytes;
        double atMs = 0.0;  // platform clock when it was complete
    };
    std::vector<Request> requests;
    std::vector<uint8_t> commands() const;

    // ---- knobs ----
    bool silent = false;          // answers nothing
    uint32_t stopFailures = 0;    // the next stop requests are answered with 0x00
    uint32_t runFailures = 0;     // the next run requests are answered with 0x00
    bool echoRequest = false;     // scattered reads and writes answer with the request's byte 0
    bool wrongCount = false;      // scattered, bus monitor replies carry count + 1
    bool badLrc = false;          // the ICM SRAM reply's LRC is off by one
    double delayMs = 0.0;         // every reply arrives this late
    std::vector<size_t> splitAt;  // every reply is cut at these offsets ...
    double gapMs = 0.0;           // ... with this pause between its pieces
    uint32_t silentAfter = 0xFFFFFFFFu;  // answers only this many more requests

    std::vector<uint32_t> icmSram;       // words of the D5 reply
    uint8_t icmInfo[4] = {1, 2, 3, 4};   // the D4 reply
    std::vector<uint32_t> monitorWords;  // words of the bus-monitor stop reply
    std::vector<std::string> i2cWrites;  // data of every E2 request
    std::vector<uint32_t> i2cAddresses;
    std::vector<uint32_t> portWords;  // words of every E9 request
    bool stopped = false;

private:
    void onBytes(const std::string &bytes);
    // Length of the request that starts the buffer, 0 when more bytes are needed, -1 when the
    // first byte starts no request.
    long requestLength() const;
    void handle(const std::string &r);
    void reply(const std::string &bytes);

    FakePort *m_port = nullptr;
    Sender m_send;
    std::mutex m_hearing;
    std::string m_stream;
    std::map<uint32_t, uint8_t> m_memory;
};

}  // namespace kvx::sim
