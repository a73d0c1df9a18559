#include "sim/sim_ftdi_peer.h"

namespace kvx::sim {

namespace {
uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void putLe32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
}  // namespace

SimFtdiPeer::SimFtdiPeer(FakePort &port) : m_port(port)
{
    m_port.onWrite = [this](int channel, const std::string &bytes) {
        if (channel == FakePort::Main)
            onBytes(bytes);
    };
}

SimFtdiPeer::~SimFtdiPeer() { m_port.onWrite = nullptr; }

uint32_t SimFtdiPeer::word(uint32_t address) const
{
    auto it = m_memory.find(address);
    return it == m_memory.end() ? 0 : it->second;
}

long SimFtdiPeer::commandLength() const
{
    const std::string &s = m_stream;
    auto need = [&](size_t n) -> long { return s.size() >= n ? long(n) : 0; };
    switch (uint8_t(s[0])) {
    case 0x85:
    case 0x87:
        return 1;
    case 0x86:
    case 0x80:
    case 0x13:
    case 0x20:
        return need(3);
    case 0x11: {
        if (s.size() < 3)
            return 0;
        const size_t count = (size_t(uint8_t(s[1])) | (size_t(uint8_t(s[2])) << 8)) + 1;
        return need(3 + count);
    }
    default:
        return -1;
    }
}

void SimFtdiPeer::onBytes(const std::string &bytes)
{
    m_stream += bytes;
    m_flushes = 0;
    while (!m_stream.empty()) {
        const long n = commandLength();
        if (n < 0) {
            ++badCommands;
            m_stream.erase(0, 1);
            continue;
        }
        if (n == 0)
            return;
        const std::string command = m_stream.substr(0, size_t(n));
        m_stream.erase(0, size_t(n));
        handle(command);
    }
}

void SimFtdiPeer::handle(const std::string &c)
{
    const uint8_t op = uint8_t(c[0]);
    switch (op) {
    case 0x85:
        loopBackOff = true;
        break;
    case 0x86:
        clockDivisor = int(uint8_t(c[1])) | (int(uint8_t(c[2])) << 8);
        break;
    case 0x80:
        // Direction (byte 2) must keep both lines outputs for the pins to count.
        if ((uint8_t(c[2]) & 3) == 3)
            setPins(uint8_t(c[1]));
        else
            ++badCommands;
        break;
    case 0x11:
        for (size_t i = 3; i < c.size(); ++i)
            i2cByteOut(uint8_t(c[i]));
        break;
    case 0x13:
        // The acknowledge bit: the host releases SDA after a byte out, or acknowledges a byte in.
        break;
    case 0x20: {
        const size_t count = (size_t(uint8_t(c[1])) | (size_t(uint8_t(c[2])) << 8)) + 1;
        for (size_t i = 0; i < count; ++i)
            m_toHost += char(i2cByteIn());
        break;
    }
    case 0x87:
        flush();
        break;
    }
}

void SimFtdiPeer::setPins(uint8_t value)
{
    const bool scl = value & 1;
    const bool sda = value & 2;
    if (m_scl && scl && m_sda != sda) {
        if (!sda) {
            // Start (or repeated start): the next byte out is the address.
            m_inTransaction = true;
            transactions.push_back(Transaction{});
            transactions.back().address = 0xFF;
        } else {
            m_inTransaction = false;
        }
    }
    m_scl = scl;
    m_sda = sda;
}

void SimFtdiPeer::i2cByteOut(uint8_t value)
{
    if (!m_inTransaction) {
        ++badCommands;
        return;
    }
    Transaction &t = transactions.back();
    if (t.address == 0xFF) {
        t.address = value;
        return;
    }
    if (t.address != 0xA6) {
        ++badCommands;
        return;
    }
    if (t.bytes.empty())
        m_pointer = value;
    else
        writeRegister(m_pointer++, value);
    t.bytes += char(value);
}

uint8_t SimFtdiPeer::i2cByteIn()
{
    if (!m_inTransaction || transactions.back().address != 0xA7) {
        ++badCommands;
        return 0xFF;
    }
    const uint8_t value = m_registers[m_pointer++];
    transactions.back().bytes += char(value);
    return value;
}

void SimFtdiPeer::writeRegister(uint8_t reg, uint8_t value)
{
    if (reg == 0x78 || reg == 0x79) {
        const bool right = value == enableKey[reg - 0x78];
        m_registers[reg] = right ? value : 0;
        ispEnabled = m_registers[0x78] == enableKey[0] && m_registers[0x79] == enableKey[1];
        return;
    }
    m_registers[reg] = value;
    if (value != 0x01 || (reg != 0x70 && reg != 0x71))
        return;
    const uint32_t address = le32(m_registers + 0x50);
    if (!ispEnabled) {
        m_registers[reg] = 0x01;  // never done
        return;
    }
    if (reg == 0x70) {
        writeCommands.push_back(address);
        m_memory[address] = le32(m_registers + 0x54);
        m_registers[0x70] = writeStatus;
    } else {
        readCommands.push_back(address);
        putLe32(m_registers + 0x58, word(address));
        m_registers[0x71] = readStatus;
    }
}

void SimFtdiPeer::flush()
{
    if (m_toHost.empty())
        return;
    if (!dropReplies)
        m_port.deliver(m_toHost, replyDelayMs + replyGapMs * double(m_flushes));
    ++m_flushes;
    m_toHost.clear();
}

}  // namespace kvx::sim
