#include "sim/sim_fpga_peer.h"

#include "platform/clock.h"

namespace kvx::sim {

namespace {
uint32_t le32(const std::string &s, size_t i)
{
    uint32_t v = 0;
    for (size_t k = 4; k-- > 0;)
        v = (v << 8) | uint8_t(s[i + k]);
    return v;
}
std::string putLe32(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += char(uint8_t(v >> (8 * i)));
    return s;
}
}  // namespace

SimFpgaPeer::SimFpgaPeer(FakePort &port) : m_port(port)
{
    m_port.onWrite = [this](int channel, const std::string &bytes) {
        if (channel == FakePort::Main)
            onBytes(bytes);
    };
    m_port.onWriteAndRead = [this](const std::string &request, char *out, uint32_t length) {
        frames.push_back(Frame{request, kvx::platform::monotonicMs()});
        if (silent || request != std::string(1, '\x08'))
            return 0;
        const std::string data = putLe32(word(addressRegister));
        const uint32_t n = length < 4 ? length : 4;
        data.copy(out, n);
        return int(n);
    };
}

SimFpgaPeer::~SimFpgaPeer()
{
    m_port.onWrite = nullptr;
    m_port.onWriteAndRead = nullptr;
}

uint32_t SimFpgaPeer::word(uint32_t address) const
{
    auto it = m_memory.find(address);
    return it == m_memory.end() ? 0 : it->second;
}

void SimFpgaPeer::onBytes(const std::string &bytes)
{
    m_stream += bytes;
    while (!m_stream.empty()) {
        size_t length = 0;
        switch (uint8_t(m_stream[0])) {
        case 0xC0:
        case 0xC1:
        case 0x00:
        case 0x10:
            length = 5;
            break;
        case 0xE2:
            length = 8;
            break;
        case 0xD1:
            length = 4;
            break;
        default:
            ++badBytes;
            m_stream.erase(0, 1);
            continue;
        }
        if (m_stream.size() < length)
            return;
        const std::string frame = m_stream.substr(0, length);
        m_stream.erase(0, length);
        frames.push_back(Frame{frame, kvx::platform::monotonicMs()});
        handle(frame);
    }
}

void SimFpgaPeer::handle(const std::string &f)
{
    const uint8_t first = uint8_t(f[0]);
    if (first == 0xC0 || first == 0xC1) {
        const bool stop = f == std::string("\xC0\x01\x02\x03\x04", 5);
        const bool run = f == std::string("\xC1\x04\x03\x02\x01", 5);
        if (stop)
            coreRunning = false;
        if (run)
            coreRunning = true;
        const char answer = wrongCoreByte || (!stop && !run) ? '\0' : stop ? '\x10' : '\x11';
        reply(std::string(1, answer));
        return;
    }
    if (first == 0x00) {
        addressRegister = le32(f, 1);
        return;
    }
    if (first == 0x10) {
        m_memory[addressRegister] = le32(f, 1);
        return;
    }
    if (first == 0xD1) {
        if (f == std::string("\xD1\x30\x08\x04", 4))
            reply("\x5A" + putLe32(word(addressRegister)) + "\xC3");
        return;
    }
    // E2 04 30 00: address register; E2 04 30 10: data register.
    if (f.compare(0, 3, "\xE2\x04\x30") == 0) {
        if (f[3] == '\x00')
            addressRegister = le32(f, 4);
        else if (f[3] == '\x10')
            m_memory[addressRegister] = le32(f, 4);
        else
            return;
        reply(std::string(1, char(bridgeReplyByte)));
    }
}

void SimFpgaPeer::reply(const std::string &bytes)
{
    if (!silent)
        m_port.deliver(bytes);
}

}  // namespace kvx::sim
