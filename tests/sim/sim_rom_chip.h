#pragma once
// Simulated chip in its ROM code behind the fake port. Idle, it answers its control code with
// 'n' (or 'y'); requests 26 38, mode, count, address (and data), decoded by its own code, read
// its byte memory (replied raw) or write it (replied by the XOR of the bytes after 26 38). The
// set-up frame (mode 0A, 8 bytes) is recorded and not answered.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class FakePort;

namespace kvx::sim {

class SimRomChip {
public:
    // Attaches to the port's writes; the chip answers through the port's deliver().
    explicit SimRomChip(FakePort &port);

    // --- knobs ---
    uint8_t controlCode = 0xFF;
    bool silent = false;          // answers nothing at all
    bool answersY = false;        // catches with 'y' instead of 'n'
    bool wrongCheckByte = false;  // write replies carry a wrong check byte
    // Width of the address in the requests of modes 06, 07 and 00 (the 16-bit forms share
    // those modes): 4 or 2 bytes.
    int addressBytes = 4;

    // --- memory and what happened ---
    std::map<uint32_t, uint8_t> memory;
    void setBytes(uint32_t address, const std::vector<uint8_t> &bytes);
    std::vector<uint8_t> bytes(uint32_t address, size_t count) const;
    struct Request {
        uint8_t mode = 0;
        uint32_t count = 0;
        uint32_t address = 0;
        std::vector<uint8_t> data;
    };
    std::vector<Request> requests;
    int controlCodes = 0;  // control codes received while idle
    int setUpFrames = 0;
    std::vector<std::string> errors;

private:
    void take(const std::string &bytes);
    // Carries out a complete request at the front of the input; false when more bytes are
    // needed. A write request whose data falls short of its word count by 1 to 3 bytes ends
    // with the host's write (the host sends its bytes, not whole words).
    bool decode();
    void reply(const std::string &bytes);

    FakePort &m_port;
    std::string m_input;
};

}  // namespace kvx::sim
