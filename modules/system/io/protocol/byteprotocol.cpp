#include "protocol/byteprotocol.h"

#include <cstring>
#include <string>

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

bool CByteProtocol::refuseWithoutTry(const char *operation)
{
    m_error.clear();
    m_error.m_code = 2;
    m_error.m_detail = "try_count is 0: the request was not sent";
    m_error.setSourceCode(kvxSourceText(__LINE__, __FILE__, operation));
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
