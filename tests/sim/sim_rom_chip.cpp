/*
 * Collects what the host writes on the main channel in one input buffer and works it off from the
 * front. While the front byte is not 26 the chip counts as idle and checks for its control code;
 * from a 26 on, decode() waits for a whole request, acts on the byte memory and replies. Bytes of
 * an unfinished request stay buffered until the next write.
 */
#include "sim/sim_rom_chip.h"

#include "sim/fake_port.h"
#include "sim/sim_memory.h"

namespace kvx::sim {

SimRomChip::SimRomChip(FakePort &port) : m_port(port)
{
    m_port.onWrite = [this](int channel, const std::string &bytes) {
        if (channel == FakePort::Main)
            take(bytes);
    };
}

void SimRomChip::setBytes(uint32_t address, const std::vector<uint8_t> &bytes)
{
    putMemoryBytes(memory, address, bytes);
}

std::vector<uint8_t> SimRomChip::bytes(uint32_t address, size_t count) const
{
    return memoryBytes(memory, address, count);
}

void SimRomChip::reply(const std::string &bytes)
{
    if (!silent)
        m_port.deliver(bytes);
}

void SimRomChip::take(const std::string &bytes)
{
    m_input += bytes;
    // One write may hold several requests, or part of one. Each round that goes on removes at
    // least one byte, so the loop ends.
    for (;;) {
        if (m_input.empty())
            return;
        const uint8_t first = uint8_t(m_input[0]);
        if (first != 0x26) {
            // The control code counts only at the front of the input; the same value inside a
            // request is plain address or data.
            if (first == controlCode) {
                ++controlCodes;
                reply(answersY ? "y" : "n");
            } else {
                errors.push_back("stray byte " + std::to_string(first));
            }
            m_input.erase(0, 1);
            continue;
        }
        if (!decode())
            return;
    }
}

bool SimRomChip::decode()
{
    auto at = [this](size_t i) { return uint8_t(m_input[i]); };
    if (m_input.size() < 4)
        return false;
    if (at(1) != 0x38) {
        errors.push_back("26 without 38");
        // Dropping just the 26 lets take() look at the following byte afresh.
        m_input.erase(0, 1);
        return true;
    }
    const uint8_t mode = at(2);
    const uint32_t count = at(3);
    if (mode == 0x0A) {
        if (m_input.size() < 8)
            return false;
        // The explicit length 8 is needed because the frame contains zero bytes, at which a plain
        // C string would end.
        if (m_input.compare(0, 8, std::string("\x26\x38\x0A\x00\x00\x01\x9A\x28", 8)) != 0)
            errors.push_back("a set-up frame of other bytes");
        ++setUpFrames;
        m_input.erase(0, 8);
        return true;
    }
    // 0D and 0E carry a 16-bit address and a byte count less one; 06, 07 and 00 a word count
    // (less one with a 16-bit address).
    const bool byteMode = mode == 0x0D || mode == 0x0E;
    const size_t addressLength = byteMode || mode == 0x00 ? 2 : size_t(addressBytes);
    const size_t head = 4 + addressLength;
    if (m_input.size() < head)
        return false;
    uint32_t address = 0;
    for (size_t i = 0; i < addressLength; ++i)
        address = address << 8 | at(4 + i);
    // A count of 3 means 4 bytes in the byte modes, 12 bytes with a 4-byte address and 16 bytes
    // with a 2-byte address.
    uint32_t length;
    if (byteMode)
        length = count + 1;
    else
        length = 4 * (addressLength == 4 ? count : count + 1);
    const bool write = mode == 0x07 || mode == 0x0E;
    if (mode != 0x06 && mode != 0x00 && mode != 0x0D && !write) {
        errors.push_back("unknown mode " + std::to_string(mode));
        // The length of an unknown request can't be told, so there is no next request to find and
        // the whole input goes.
        m_input.clear();
        return true;
    }
    Request r;
    r.mode = mode;
    r.count = count;
    r.address = address;
    if (!write) {
        requests.push_back(r);
        const std::vector<uint8_t> data = bytes(address, length);
        m_input.erase(0, head);
        reply(std::string(data.begin(), data.end()));
        return true;
    }
    size_t available = m_input.size() - head;
    // With a 4-byte address and count 2 the length is 8, and 5 to 8 data bytes complete the
    // request. The host must therefore send the last bytes of a word write together with the rest.
    // Mode 0E has an exact byte count and waits for all of it.
    if (available < length) {
        if (length - available > 3 || mode == 0x0E)
            return false;
    } else {
        available = length;
    }
    r.data.assign(m_input.begin() + long(head), m_input.begin() + long(head + available));
    uint8_t check = 0;
    // Starts at the mode byte. 07 01 00 00 10 00 with data 01 02 03 04 gives 0x12, or 0x48 when
    // wrongCheckByte is set.
    for (size_t i = 2; i < head + available; ++i)
        check ^= at(i);
    setBytes(address, r.data);
    requests.push_back(r);
    m_input.erase(0, head + available);
    reply(std::string(1, char(wrongCheckByte ? uint8_t(check ^ 0x5A) : check)));
    return true;
}

}  // namespace kvx::sim
