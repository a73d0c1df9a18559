/*
 * Plays the receiving end of a YMODEM transfer, driven entirely by the port's write callback.
 * Written bytes collect in a stream buffer that is cut into whole packets, and each packet gets at
 * most one reply. The fault knobs are tested before a packet is parsed, so a packet they catch
 * leaves the transfer state as it was and a resend can still be accepted. The packet index counts
 * those packets and resends too.
 */
#include "sim/sim_ymodem_receiver.h"

#include <cstdlib>

namespace kvx::sim {

namespace {
constexpr char SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18;
}

SimYmodemReceiver::SimYmodemReceiver(FakePort &port) : m_port(port)
{
    m_port.onWrite = [this](int channel, const std::string &bytes) {
        if (channel == FakePort::Main)
            onBytes(bytes);
    };
}

SimYmodemReceiver::~SimYmodemReceiver() { m_port.onWrite = nullptr; }

uint16_t SimYmodemReceiver::crc(const std::string &bytes)
{
    uint32_t c = 0;
    for (unsigned char b : bytes) {
        // Bitwise CRC-16 with polynomial 0x1021, starting from zero, high bit first.
        c ^= uint32_t(b) << 8;
        for (int i = 0; i < 8; ++i)
            c = (c & 0x8000) ? ((c << 1) ^ 0x1021) : (c << 1);
        c &= 0xFFFF;
    }
    return uint16_t(c);
}

void SimYmodemReceiver::say(const std::string &bytes)
{
    m_port.deliver(std::string(noiseBytes, noiseByte) + bytes);
}

void SimYmodemReceiver::start() { say("C"); }

void SimYmodemReceiver::onBytes(const std::string &bytes)
{
    m_stream += bytes;
    while (!m_stream.empty()) {
        size_t need = 0;
        switch (m_stream[0]) {
        case SOH:
            // Marker, number and its complement, 128 data bytes and 2 CRC bytes: 3 + 128 + 2 =
            // 133.
            need = 133;
            break;
        case STX:
            need = 1029;
            break;
        case EOT:
            need = 1;
            break;
        case CAN:
            ++cancels;
            m_stream.erase(0, 1);
            continue;
        default:
            m_stream.erase(0, 1);
            continue;
        }
        // An incomplete packet stays buffered until a later write completes it.
        if (m_stream.size() < need)
            return;
        const std::string p = m_stream.substr(0, need);
        m_stream.erase(0, need);
        packets.push_back(p);
        handlePacket(p);
        ++m_index;
    }
}

void SimYmodemReceiver::handlePacket(const std::string &p)
{
    if (m_index >= silentFrom)
        return;
    if (m_index >= nakFrom && m_index < nakFrom + nakCount) {
        say(std::string(1, NAK));
        return;
    }
    // Replaces replies from replaceAt onwards until the count is used up: replaceAt 3 with
    // replaceCount 2 affects packets 3 and 4.
    if (m_index >= replaceAt && m_replaced < replaceCount) {
        ++m_replaced;
        say(replaceText.empty() ? std::string(1, replaceWith) : replaceText);
        return;
    }
    if (p[0] == EOT) {
        // The first EOT is answered with NAK, the second with ACK and a request for the next
        // header.
        if (++m_eots == 1)
            say(std::string(1, NAK));
        else
            say(std::string(1, ACK) + "C");
        return;
    }
    const size_t size = p[0] == STX ? 1024 : 128;
    const std::string body = p.substr(3, size);
    // The CRC travels high byte first, right after the data.
    const uint16_t sent = uint16_t((uint8_t(p[3 + size]) << 8) | uint8_t(p[4 + size]));
    if (uint8_t(p[1]) != uint8_t(~uint8_t(p[2])) || crc(body) != sent) {
        ++crcErrors;
        say(std::string(1, NAK));
        return;
    }
    const uint8_t number = uint8_t(p[1]);
    if (!m_inFile && number == 0) {
        if (m_eots >= 2 || body[0] == '\0') {
            // The empty closing block ends the batch.
            done = true;
            say(std::string(1, ACK));
            return;
        }
        header = body;
        fileName = body.c_str();
        // The size is decimal text after the name's terminating zero; for "a.bin" it starts at
        // offset 6. Parsing stops at the first non-digit.
        const char *sizeText = body.c_str() + fileName.size() + 1;
        fileSize = std::strtoull(sizeText, nullptr, 10);
        m_inFile = true;
        m_expected = 1;
        say(std::string(1, ACK) + "C");
        return;
    }
    // m_inFile stays set after the file ends, so the EOT count is what tells the closing block
    // from data block 256, whose number has also wrapped to 0.
    if (m_inFile && m_eots >= 2 && number == 0) {
        done = true;
        say(std::string(1, ACK));
        return;
    }
    // The cast keeps this right across the wrap: when m_expected is 0, the repeat is number 255.
    // The data is not appended twice.
    if (number == uint8_t(m_expected - 1)) {
        say(std::string(1, ACK));  // a repeat of the block already taken
        return;
    }
    // Any other number means lost sequence, which is answered with two CANs.
    if (number != m_expected) {
        say(std::string(1, CAN) + std::string(1, CAN));
        return;
    }
    data += body;
    blockNumbers.push_back(number);
    ++m_expected;
    say(std::string(1, ACK));
}

}  // namespace kvx::sim
