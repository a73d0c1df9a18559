#include "protocol/byteprotocol.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/clock.h"

CByteProtocol::CByteProtocol(CPort *port) : CProtocol(port) {}

CByteProtocol::~CByteProtocol()
{
    m_frame.clear();
    m_frame.setCapacity(0);
}

void CByteProtocol::appendLRC() { m_frame.append(calcLRC(m_frame.data(), m_frame.length())); }

bool CByteProtocol::SendAndGetResponse(uint8_t *reply, uint32_t length, uint32_t extraMs)
{
    if (m_frame.length() == 0)
        return false;
    if (reply)
        std::memset(reply, 0, length);
    if (m_tryCount == 0)
        return true;
    for (uint32_t attempt = 0; attempt < m_tryCount; ++attempt) {
        if (!purgePort(0))
            continue;
        // A failed write is not retried.
        if (!sendBytes(m_frame.data(), m_frame.length()))
            return false;
        if (length == 0)
            return true;
        if (_GetResponse(reply, length, extraMs))
            return true;
    }
    return false;
}

bool CByteProtocol::_GetResponse(uint8_t *reply, uint32_t length, uint32_t extraMs)
{
    const double deadline = double(m_timeout) * double(length) + double(extraMs);
    startTimer();
    uint32_t received = 0;
    for (;;) {
        // The first read always happens, so a reply that is already waiting is taken even
        // with a deadline of 0.
        if (reply && received < length)
            received += acceptBytes(reply + received, length - received);
        if (received >= length)
            return true;
        if (elapsedMs() >= deadline)
            break;
        kvx::platform::sleepMs(double(m_revInterval / 1000));
    }
    m_error.m_code = 10;
    m_error.m_message = "Accept response timeout!";
    m_error.m_detail = "A total of " + std::to_string(length)
                       + " bytes needs to be received, but only " + std::to_string(received)
                       + " are received\n";
    m_error.setSourceCode(KVX_SOURCE_CODE());
    m_error.setSendCommands(m_frame.data(), m_frame.length());
    m_error.setIcResponse(reply, received);
    return false;
}

// ---------------------------------------------------------------- frame exchange

namespace {

// Receive buffer of an exchange before the reply's length is known.
constexpr uint32_t kFirstRead = 16;

// Elapsed milliseconds as a stream would print a double (six significant digits), without
// depending on the process locale.
std::string fractionalMs(double ms)
{
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, ms, std::chars_format::general, 6);
    return std::string(buf, res.ptr);
}

}  // namespace

void CByteProtocol::frameShape(const uint8_t *b, uint32_t &total, uint32_t &header)
{
    if (!(b[1] & 0x80)) {
        total = uint32_t(b[1]) + 3;
        header = 2;
    } else {
        total = ((uint32_t(b[1] & 0x7F) << 8) | b[2]) + 4;
        header = 3;
    }
}

void CByteProtocol::appendLength(uint32_t length)
{
    if (length <= 0x7F)
        m_frame.append(uint8_t(length));
    else
        m_frame.append(uint16_t(0x8000 | (length & 0x7FFF)), 1);
}

std::string CByteProtocol::hexByte(uint8_t v)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s += digits[v >> 4];
    s += digits[v & 0x0F];
    return s;
}

bool CByteProtocol::refuse(const char *detail, const char *operation, const KvxSourcePlace &place)
{
    m_error.clear();
    m_error.m_code = 2;
    m_error.m_detail = detail;
    m_error.setSourceCode(kvxSourceText(place, operation));
    return false;
}

bool CByteProtocol::refuseWithoutTry(const char *operation, const KvxSourcePlace &place)
{
    return refuse("try_count is 0: the request was not sent", operation, place);
}

bool CByteProtocol::refuseNullBuffer(const char *operation, const KvxSourcePlace &place)
{
    return refuse("Invalid Param", operation, place);
}

bool CByteProtocol::judgeReply(const uint8_t *frame, uint32_t total, uint8_t cmd,
                               const std::string &prefix, const char *operation,
                               const KvxSourcePlace &place)
{
    if (frame[0] == uint8_t(~cmd)) {
        // A refusal carries the kernel's code; its LRC is not looked at.
        m_error.clear();
        m_error.m_code = 15;
        m_error.m_detail = prefix + "Kernel error. Error code:0x" + hexByte(frame[2]);
        m_error.setSourceCode(kvxSourceText(place, operation));
        return false;
    }
    const uint8_t lrc = calcLRC(frame, total - 1);
    if (lrc != frame[total - 1]) {
        m_error.clear();
        m_error.m_code = 16;
        m_error.m_detail = prefix + "LRC wrong. The response lrc is 0x" + hexByte(frame[total - 1])
                           + ". But calculate lrc is 0x" + hexByte(lrc);
        m_error.setSourceCode(kvxSourceText(place, operation));
        return false;
    }
    return true;
}

bool CByteProtocol::exchangeFrame(uint8_t cmd, CFrameBuffer &reply, uint32_t extraMs, bool whole,
                                  const FrameExchangeStyle &style)
{
    if (m_frame.length() == 0)
        return false;
    if (m_tryCount == 0) {
        reply.clear();
        return refuseWithoutTry(style.operation, style.place);
    }
    const auto source = [&]() { return kvxSourceText(style.place, style.operation); };

    // Kept over all attempts: neither the limit nor the expected length starts afresh.
    uint32_t expected = kFirstRead;
    std::vector<uint8_t> buffer(expected, 0);
    uint32_t limit = extraMs + 500;
    uint32_t header = 2;
    uint32_t received = 0;
    const uint8_t complement = uint8_t(~cmd);

    auto fail = [&]() {
        reply.clear();
        m_error.setSendCommands(m_frame.data(), m_frame.length());
        m_error.setIcResponse(buffer.data(), std::min<uint32_t>(received, uint32_t(buffer.size())));
        return false;
    };
    auto drain = [&]() {
        uint8_t scratch[256];
        for (int i = 0; i < 501; ++i) {
            acceptBytes(scratch, sizeof scratch);
            purgePort(0);
            kvx::platform::sleepMs(1);
        }
    };

    for (uint32_t attempt = 0; attempt < m_tryCount; ++attempt) {
        received = 0;
        if (!purgePort(0))
            continue;
        if (!sendBytes(m_frame.data(), m_frame.length()))
            return fail();

        std::fill(buffer.begin(), buffer.end(), 0);
        startTimer();
        bool parsed = false;
        bool complete = false;
        bool wrongFirst = false;
        for (;;) {
            const uint32_t before = received;
            received += acceptBytes(buffer.data() + received, expected - received);
            received = std::min<uint32_t>(received, uint32_t(buffer.size()));
            if (before <= 2 && received >= 3 && !parsed) {
                if (buffer[0] != cmd && buffer[0] != complement) {
                    wrongFirst = true;
                    break;
                }
                uint32_t total;
                frameShape(buffer.data(), total, header);
                // Exactly the frame: bytes beyond it (trailing or stale) are dropped.
                std::vector<uint8_t> exact(total, 0);
                received = std::min(received, total);
                std::copy(buffer.begin(), buffer.begin() + received, exact.begin());
                buffer.swap(exact);
                expected = total;
                limit = std::max(limit, m_timeout * total + extraMs);
                parsed = true;
            }
            if (expected <= received) {
                complete = true;
                break;
            }
            const double elapsed = elapsedMs();
            if (elapsed >= limit) {
                std::cout << "*[used]:"
                          << (style.wholeMs ? std::to_string(static_cast<long long>(elapsed))
                                            : fractionalMs(elapsed))
                          << ",[timeout]:" << limit << std::endl;
                bool resend;
                if (received == 0) {
                    limit /= 2;
                    resend = true;
                } else {
                    limit *= 2;
                    resend = limit > 1999;
                }
                if (style.reportResend)
                    std::cout << "fReSend: " << (resend ? 1 : 0) << std::endl;
                if (resend)
                    break;
            }
            kvx::platform::sleepMs(m_revInterval / 1000);
        }

        if (complete) {
            // A late answer to an earlier attempt must not be taken for the next reply.
            if (attempt > 0)
                drain();
            const uint32_t total = expected;
            if (!judgeReply(buffer.data(), total, cmd, std::string(), style.operation, style.place))
                return fail();
            reply.clear();
            if (whole)
                reply.append(buffer.data(), total);
            else
                reply.append(buffer.data() + header, total - 1 - header);
            return true;
        }
        if (wrongFirst) {
            m_error.m_code = 12;
            m_error.m_detail = "The repsonse byte 0 is wrong";
            m_error.setSourceCode(source());
            if (attempt + 1 < m_tryCount)
                drain();
        } else {
            m_error.clear();
            m_error.m_code = 10;
            m_error.m_message = "Accept response timeout!";
            m_error.m_detail = "A total of " + std::to_string(expected)
                               + " bytes needs to be received, but only " + std::to_string(received)
                               + " are received";
            m_error.setSourceCode(source());
        }
    }
    return fail();
}
