#include "protocol/fpgaprotocol.h"

#include "platform/clock.h"
#include "protocol/wordbytes.h"

CFPGAProtocol::CFPGAProtocol(CPort *port) : CByteProtocol(port) {}

CFPGAProtocol::~CFPGAProtocol() = default;

bool CFPGAProtocol::coreExchange(const uint8_t *frame, uint8_t expected, uint32_t extraMs,
                                 const char *message, const char *operation,
                                 const KvxSourcePlace &place)
{
    // With no try the exchange would send nothing and hand back a zeroed reply.
    if (m_tryCount == 0)
        return refuseWithoutTry(operation, place);
    m_frame.clear();
    m_frame.append(frame, 5);
    uint8_t reply = 0;
    if (!SendAndGetResponse(&reply, 1, extraMs))
        return false;
    if (reply == expected)
        return true;
    m_error.clear();
    m_error.m_code = 12;
    m_error.m_message = message;
    m_error.m_detail = "First bytes of response is wrong!";
    m_error.setSourceCode(kvxSourceText(place, operation));
    m_error.setSendCommands(m_frame.data(), m_frame.length());
    m_error.setIcResponse(&reply, 1);
    return false;
}

bool CFPGAProtocol::run()
{
    const uint8_t frame[5] = {0xC1, 0x04, 0x03, 0x02, 0x01};
    return coreExchange(frame, 0x11, 0, "Run failed!", "run", KVX_SOURCE_PLACE());
}

bool CFPGAProtocol::stopCore(uint32_t)
{
    const uint8_t frame[5] = {0xC0, 0x01, 0x02, 0x03, 0x04};
    return coreExchange(frame, 0x10, 100, "Stop failed!", "stopCore", KVX_SOURCE_PLACE());
}

bool CFPGAProtocol::stop(uint32_t mode)
{
    if (!portIsOk())
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (stopCore(mode)) {
            m_stopped = true;
            return true;
        }
        kvx::platform::sleepMs(50);
    }
    return false;
}

bool CFPGAProtocol::sendFrame(const uint8_t *head, uint32_t headLength, const uint32_t *value)
{
    uint8_t frame[8] = {};
    uint32_t n = 0;
    for (; n < headLength && n < 4; ++n)
        frame[n] = head[n];
    if (value) {
        putWordLittleEndian(*value, frame + n);
        n += 4;
    }
    if (!purgePort(0))
        return false;
    return sendBytes(frame, n);
}

bool CFPGAProtocol::readBytes(uint32_t address, void *out, uint32_t length, uint8_t)
{
    uint8_t *buffer = static_cast<uint8_t *>(out);
    if (!canReadWrite())
        return false;
    if (length && !buffer)
        return refuseNullBuffer("readBytes", KVX_SOURCE_PLACE());
    for (uint32_t k = 0; k < length; k += 4) {
        uint32_t word = 0;
        if (!setAddress(address + k) || !readData(word))
            return false;
        putWordMsbFirst(word, buffer + k, length - k);
    }
    return true;
}

bool CFPGAProtocol::writeBytes(uint32_t address, const void *in, uint32_t length, uint8_t)
{
    const uint8_t *bytes = static_cast<const uint8_t *>(in);
    if (!canReadWrite())
        return false;
    if (length && !bytes)
        return refuseNullBuffer("writeBytes", KVX_SOURCE_PLACE());
    for (uint32_t k = 0; k < length; k += 4) {
        if (!setAddress(address + k) || !writeData(wordMsbFirst(bytes + k, length - k)))
            return false;
    }
    return true;
}
