/*
 * Plays the chip's end of the protocol: a request frame is turned into a state with its address
 * and value, and a reply frame is encoded from that state. parseRequest has to run first, because
 * buildReply chooses the reply from the state it left behind. Each parse starts from a reset, so
 * nothing carries over from the previous request. The request's LRC is not examined.
 */
#include "protocol/roscmdv2protocolparser.h"

#include "protocol/framebuffer.h"

namespace {

// The casts come before the shifts because a byte of 0x80 or more shifted by 24 would overflow a
// signed int.
uint32_t be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

}  // namespace

CRosCmdV2ProtocolParser::~CRosCmdV2ProtocolParser() = default;

void CRosCmdV2ProtocolParser::parseRequest(const uint8_t *frame, uint32_t length)
{
    reset();
    if (!frame || length == 0)
        return;
    const uint8_t cmd = frame[0];
    if (cmd == 0xD0 || cmd == 0xD1) {
        if (length > 1) {
            // Only the length byte and the frame's real length decide how the address is read: 12
            // 34 in the short form becomes 0x12340000.
            const uint8_t field = frame[1];
            // A 16-bit address lands in the upper half; a frame too short for the 32-bit
            // address it announces is read the 16-bit way.
            if (field >= 5 && length >= 6)
                m_addresses.push_back(be32(frame + 2));
            else if (field >= 3 && length >= 4)
                m_addresses.push_back(uint32_t(frame[2]) << 24 | uint32_t(frame[3]) << 16);
        }
        m_state = cmd == 0xD0 ? Read : Write;
        // Ten bytes are the command, the length, four address bytes and four value bytes; one
        // value is taken, whatever follows.
        if (cmd == 0xD1 && length >= 10)
            m_values.push_back(be32(frame + 6));
    } else if (cmd == 0xC0) {
        m_state = Stop;
    } else if (cmd == 0xC1) {
        m_state = Run;
    }
    m_addressCursor = 0;
    m_valueCursor = 0;
}

// out carries no capacity, so for a read the caller must provide up to 4 bytes per value plus 4
// for command, length and LRC.
bool CRosCmdV2ProtocolParser::buildReply(const std::vector<uint32_t> &values, uint8_t *out,
                                         uint32_t *outLength)
{
    if (!out)
        return false;
    auto fixed = [&](uint8_t a, uint8_t b, uint8_t c) {
        out[0] = a;
        out[1] = b;
        out[2] = c;
        if (outLength)
            *outLength = 3;
        return true;
    };
    switch (m_state) {
    case Stop:
        // The third byte of these fixed replies is their LRC: it brings the sum to a multiple of
        // 256, as in C0 + 00 + 40 = 0x100.
        return fixed(0xC0, 0x00, 0x40);
    case Run:
        return fixed(0xC1, 0x00, 0x3F);
    case Write:
        return fixed(0xD1, 0x00, 0x2F);
    case Read: {
        if (values.empty())
            return false;
        const uint32_t bytes = uint32_t(values.size()) * 4;
        uint32_t n = 0;
        out[n++] = 0xD0;
        // 31 values are 124 bytes and take one length byte; 32 values are 128 bytes and are
        // written as 80 80, the top bit marking the two-byte form.
        if (bytes < 128) {
            out[n++] = uint8_t(bytes);
        } else {
            out[n++] = uint8_t(0x80 | ((bytes >> 8) & 0x7F));
            out[n++] = uint8_t(bytes);
        }
        for (uint32_t v : values) {
            out[n++] = uint8_t(v >> 24);
            out[n++] = uint8_t(v >> 16);
            out[n++] = uint8_t(v >> 8);
            out[n++] = uint8_t(v);
        }
        out[n] = calcLRC(out, n);
        ++n;
        if (outLength)
            *outLength = n;
        return true;
    }
    default:
        return true;
    }
}
