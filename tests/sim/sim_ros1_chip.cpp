/*
 * Turns a byte stream into requests and answers them from a byte map. Bytes from the port's main
 * channel or from hear() gather in m_stream; onBytes() asks requestLength() where the first
 * request ends, cuts it off, records it and passes it to handle(). That builds the whole answer,
 * and reply() alone decides whether, when and in how many pieces it goes out. The knobs are read
 * as each request is handled, so a change applies from the next request on.
 */
#include "sim/sim_ros1_chip.h"

#include "platform/clock.h"

namespace kvx::sim {

namespace {
// The cast makes the byte unsigned before it is widened, so 0x80 and above don't spread sign bits
// into the shifted words.
uint8_t u8(const std::string &s, size_t i) { return uint8_t(s[i]); }
uint32_t be32(const std::string &s, size_t i)
{
    return (uint32_t(u8(s, i)) << 24) | (uint32_t(u8(s, i + 1)) << 16)
           | (uint32_t(u8(s, i + 2)) << 8) | u8(s, i + 3);
}
uint32_t be16(const std::string &s, size_t i) { return (uint32_t(u8(s, i)) << 8) | u8(s, i + 1); }
void putBe32(std::string &s, uint32_t v)
{
    s += char(v >> 24);
    s += char(v >> 16);
    s += char(v >> 8);
    s += char(v);
}
}  // namespace

SimRos1Chip::SimRos1Chip(FakePort &port) : m_port(&port)
{
    m_port->onWrite = [this](int channel, const std::string &bytes) {
        if (channel == FakePort::Main)
            onBytes(bytes);
    };
}

SimRos1Chip::SimRos1Chip(Sender send) : m_send(std::move(send)) {}

SimRos1Chip::~SimRos1Chip()
{
    // The hook holds this and must not outlive the chip, so the port has to live longer. With a
    // sender there is no port to unhook.
    if (m_port)
        m_port->onWrite = nullptr;
}

void SimRos1Chip::hear(const std::string &bytes)
{
    // The lock stays held while replies are sent, so the sender must not call hear() on the same
    // thread: the mutex is not recursive.
    std::lock_guard<std::mutex> guard(m_hearing);
    onBytes(bytes);
}

void SimRos1Chip::setWord(uint32_t address, uint32_t value)
{
    // Most significant byte first: 0x11223344 at 0x100 puts 0x11 at 0x100 and 0x44 at 0x103.
    for (int i = 0; i < 4; ++i)
        m_memory[address + uint32_t(i)] = uint8_t(value >> (24 - 8 * i));
}

uint32_t SimRos1Chip::word(uint32_t address) const
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | byte(address + uint32_t(i));
    return v;
}

uint8_t SimRos1Chip::byte(uint32_t address) const
{
    auto it = m_memory.find(address);
    return it == m_memory.end() ? 0 : it->second;
}

std::vector<uint8_t> SimRos1Chip::commands() const
{
    std::vector<uint8_t> out;
    for (const Request &r : requests)
        out.push_back(r.command);
    return out;
}

long SimRos1Chip::requestLength() const
{
    // Needs a stream that isn't empty, since the first byte is read at once; onBytes() sees to
    // that.
    const std::string &s = m_stream;
    auto need = [&](size_t n) -> long { return s.size() >= n ? long(n) : 0; };
    switch (u8(s, 0)) {
    case 0xD8:
        return need(7);
    case 0xD0:
    case 0xDC:
    case 0xC0:
    case 0xC1:
        return need(5);
    case 0xD4:
    case 0xD5:
        return need(3);
    case 0xE8:
        return need(9);
    case 0xE0:
        return need(4);
    case 0xEC:
        return need(7);
    case 0xE9:
        // Variable-length requests need their count byte before the length is known; until then
        // the answer is 0, meaning wait. FB with count 2 is 2 + 8 * 2 = 18 bytes.
        return s.size() < 2 ? 0 : need(6 + size_t(u8(s, 1)) + 1);
    case 0xFD:
    case 0xDB:
        return s.size() < 2 ? 0 : need(2 + 4 * size_t(u8(s, 1)));
    case 0xFB:
        return s.size() < 2 ? 0 : need(2 + 8 * size_t(u8(s, 1)));
    case 0xE2:
        return s.size() < 9 ? 0 : need(9 + size_t(u8(s, 8)));
    default:
        return -1;
    }
}

void SimRos1Chip::onBytes(const std::string &bytes)
{
    m_stream += bytes;
    while (!m_stream.empty()) {
        const long n = requestLength();
        if (n < 0) {
            // Drops a single byte, so a request that starts right after a stray byte is still
            // found.
            m_stream.erase(0, 1);  // not the start of a request: resynchronise
            continue;
        }
        if (n == 0)
            return;
        const std::string r = m_stream.substr(0, size_t(n));
        m_stream.erase(0, size_t(n));
        // Recorded before it is carried out, so requests show up here even when the chip stays
        // silent.
        requests.push_back({u8(r, 0), r, kvx::platform::monotonicMs()});
        handle(r);
    }
}

void SimRos1Chip::reply(const std::string &bytes)
{
    // The budget in silentAfter is used up per reply, not per request: E9 and E2 return from
    // handle() without coming here. 0xFFFFFFFF means no limit and is never counted down.
    if (silent || silentAfter == 0)
        return;
    if (silentAfter != 0xFFFFFFFFu)
        --silentAfter;
    size_t from = 0;
    double at = delayMs;
    std::vector<size_t> cuts = splitAt;
    // The end of the reply is the last cut, so without offsets it goes out whole. 5 bytes with
    // splitAt {2}, delayMs 10 and gapMs 5 send bytes 0 to 1 at 10 ms and bytes 2 to 4 at 15 ms.
    cuts.push_back(bytes.size());
    for (size_t cut : cuts) {
        if (cut > bytes.size())
            cut = bytes.size();
        // Offsets that repeat, go backwards or lie past the end make no empty piece and add no
        // gap.
        if (cut <= from)
            continue;
        if (m_port)
            m_port->deliver(bytes.substr(from, cut - from), at);
        else if (m_send)
            m_send(bytes.substr(from, cut - from), at);
        from = cut;
        at += gapMs;
    }
}

void SimRos1Chip::handle(const std::string &r)
{
    std::string out;
    const uint8_t cmd = u8(r, 0);
    switch (cmd) {
    case 0xD8: {
        const uint32_t address = be32(r, 1);
        for (uint32_t i = 0; i < 4u * u8(r, 5); ++i)
            out += char(byte(address + i));
        break;
    }
    case 0xD0: {
        const uint32_t address = be16(r, 1);
        // The count byte is one less than the number of bytes, so 0 reads one byte; D8 and DC
        // count whole words instead.
        for (uint32_t i = 0; i <= u8(r, 3); ++i)
            out += char(byte(address + i));
        break;
    }
    case 0xDC: {
        // These four bytes after DC mark a stop, not an address, so they must be tested before the
        // normal read.
        if (r.substr(1) == std::string("\x11\x22\x33\x44", 4)) {
            // Bus monitor stop.
            out += ',';
            out += char(monitorWords.size() + (wrongCount ? 1 : 0));
            for (uint32_t w : monitorWords)
                putBe32(out, w);
            break;
        }
        const uint32_t address = be16(r, 1);
        for (uint32_t i = 0; i < 4u * u8(r, 3); ++i)
            out += char(byte(address + i));
        break;
    }
    case 0xE8:
    case 0xEC: {
        // E8 has a 4-byte address and its data at offset 5; EC has a 2-byte address and its data
        // at offset 3.
        const size_t at = cmd == 0xE8 ? 5 : 3;
        const uint32_t address = cmd == 0xE8 ? be32(r, 1) : be16(r, 1);
        for (uint32_t i = 0; i < 4; ++i)
            m_memory[address + i] = u8(r, at + i);
        out += char(0x4B);
        break;
    }
    case 0xE0:
        m_memory[be16(r, 1)] = u8(r, 3);
        out += char(0x4B);
        break;
    case 0xE9:
        // Takes whole words from offset 6 on: a count byte of 7 makes a 14-byte request, which
        // yields two words.
        for (size_t i = 6; i + 4 <= r.size(); i += 4)
            portWords.push_back(be32(r, i));
        return;
    case 0xFD: {
        const uint8_t count = u8(r, 1);
        out += echoRequest ? char(0xFD) : 'M';
        out += char(count + (wrongCount ? 1 : 0));
        for (uint32_t i = 0; i < count; ++i)
            putBe32(out, word(be32(r, 2 + 4 * i)));
        break;
    }
    case 0xFB: {
        const uint8_t count = u8(r, 1);
        for (uint32_t i = 0; i < count; ++i)
            setWord(be32(r, 2 + 8 * i), be32(r, 6 + 8 * i));
        out += echoRequest ? char(0xFB) : 'K';
        out += char(count + (wrongCount ? 1 : 0));
        break;
    }
    case 0xE2:
        i2cAddresses.push_back(be32(r, 3));
        i2cWrites.push_back(r.substr(9));
        return;
    case 0xDB:
        out = std::string("+\0\0\0\0", 5);
        out += char(u8(r, 1) + (wrongCount ? 1 : 0));
        break;
    case 0xD4:
        out.assign(reinterpret_cast<const char *>(icmInfo), 4);
        break;
    case 0xD5: {
        uint8_t sum = 0;
        for (uint32_t w : icmSram)
            putBe32(out, w);
        for (char c : out)
            sum = uint8_t(sum + uint8_t(c));
        // All bytes of the reply, this one included, add up to 0 modulo 256. The single word
        // 0x01020304 sums to 0x0A, so the last byte is 0xF6, or 0xF7 with badLrc.
        out += char(uint8_t(0x100 - sum) + (badLrc ? 1 : 0));
        break;
    }
    case 0xC0:
        // A refused stop leaves stopped as it was and uses up one failure; C1 does the same with
        // its own counter.
        if (stopFailures) {
            --stopFailures;
            out += char(0x00);
        } else {
            stopped = true;
            out += char(0x10);
        }
        break;
    case 0xC1:
        if (runFailures) {
            --runFailures;
            out += char(0x00);
        } else {
            stopped = false;
            out += char(0x11);
        }
        break;
    default:
        return;
    }
    reply(out);
}

}  // namespace kvx::sim
