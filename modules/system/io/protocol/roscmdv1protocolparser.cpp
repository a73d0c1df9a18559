#include "protocol/roscmdv1protocolparser.h"

namespace {
uint32_t wordAt(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
}  // namespace

CRosCmdV1ProtocolParser::~CRosCmdV1ProtocolParser() = default;

void CRosCmdV1ProtocolParser::parseRequest(const uint8_t *frame, uint32_t length)
{
    reset();
    if (!frame || length == 0)
        return;
    switch (frame[0]) {
    case 0xD8:
    case 0xE8:
        if (length >= 5)
            m_addresses.push_back(wordAt(frame + 1));
        m_state = frame[0] == 0xD8 ? Read : Write;
        if (frame[0] == 0xE8 && length >= 9)
            m_values.push_back(wordAt(frame + 5));
        break;
    case 0xC0:
        m_state = Stop;
        break;
    case 0xC1:
        m_state = Run;
        break;
    default:
        break;
    }
}

bool CRosCmdV1ProtocolParser::buildReply(const std::vector<uint32_t> &values, uint8_t *out,
                                         uint32_t *outLength)
{
    if (!out)
        return false;
    uint32_t n = 0;
    switch (m_state) {
    case Stop:
        out[n++] = 0x10;
        break;
    case Run:
        out[n++] = 0x11;
        break;
    case Read:
        if (values.empty())
            return false;
        for (uint32_t v : values) {
            out[n++] = uint8_t(v >> 24);
            out[n++] = uint8_t(v >> 16);
            out[n++] = uint8_t(v >> 8);
            out[n++] = uint8_t(v);
        }
        break;
    case Write:
        out[n++] = uint8_t(4 * values.size());
        break;
    default:
        break;
    }
    if (outLength)
        *outLength = n;
    return true;
}
