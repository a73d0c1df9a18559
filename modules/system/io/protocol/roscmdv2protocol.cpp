#include "protocol/roscmdv2protocol.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <QtGlobal>

#include "platform/clock.h"
#include "port/port.h"
#include "protocol/iodmastatus.h"
#include "protocol/roscmdv2protocolparser.h"

namespace {

// Receive buffer of an exchange before the reply's length is known.
constexpr uint32_t kFirstRead = 16;

uint32_t be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

}  // namespace

CRosCmdV2Protocol::CRosCmdV2Protocol(CPort *port) : CBaseROSProtocol(port)
{
    m_parser = new CRosCmdV2ProtocolParser;
    if (m_port)
        m_port->setParser(m_parser);
}

CRosCmdV2Protocol::~CRosCmdV2Protocol()
{
    if (m_port && m_port->parser() == m_parser)
        m_port->setParser(nullptr);
    delete m_parser;
    m_parser = nullptr;
    delete m_dmaStatus;
    m_dmaStatus = nullptr;
}

void CRosCmdV2Protocol::setPort(CPort *port)
{
    // The port being replaced must not keep a pointer to a parser it will outlive.
    if (m_port && m_port != port && m_port->parser() == m_parser)
        m_port->setParser(nullptr);
    CProtocol::setPort(port);
    if (port)
        port->setParser(m_parser);
}

void CRosCmdV2Protocol::appendWord(uint32_t value) { m_frame.append(value, 1); }

void CRosCmdV2Protocol::reportSlow(const char *operation, double startMs)
{
    const double elapsed = kvx::platform::monotonicMs() - startMs;
    if (elapsed > 2000.0)
        qCritical("[%s]Elapsed: %lld ms", operation, static_cast<long long>(elapsed));
}

// ---------------------------------------------------------------- exchange A

bool CRosCmdV2Protocol::_SendAndAcceptBytes(uint8_t cmd, unsigned char *reply, uint32_t *length,
                                            uint32_t extraMs, bool chunked)
{
    if (m_frame.length() == 0)
        return false;
    if (m_tryCount == 0)
        return refuseWithoutTry("_SendAndAcceptBytes", KVX_SOURCE_PLACE());
    const uint32_t capacity = length ? *length : 0;
    if (reply && capacity)
        std::memset(reply, 0, capacity);

    // Kept for the whole call, across tries.
    uint32_t expected = kFirstRead;
    // The receive area is kept across calls, so repeated exchanges reuse its storage.
    std::vector<uint8_t> &buffer = m_exchangeBytes;
    buffer.assign(expected, 0);
    uint32_t limit = extraMs + 500;
    uint32_t header = 2;
    bool restarted = false;
    uint32_t received = 0;
    const uint8_t complement = uint8_t(~cmd);

    auto fail = [&]() {
        m_error.setSendCommands(m_frame.data(), m_frame.length());
        m_error.setIcResponse(buffer.data(), std::min<uint32_t>(received, uint32_t(buffer.size())));
        return false;
    };

    for (uint32_t attempt = 0; attempt < m_tryCount; ++attempt) {
        received = 0;
        if (!purgePort(0))
            continue;
        if (chunked) {
            const uint32_t total = m_frame.length();
            const uint32_t piece = m_writeSize ? m_writeSize : total;
            for (uint32_t at = 0; at < total; at += piece) {
                sendBytes(m_frame.data() + at, std::min(piece, total - at));
                kvx::platform::sleepMs(m_delay);
            }
        } else if (!sendBytes(m_frame.data(), m_frame.length())) {
            return fail();
        }

        std::fill(buffer.begin(), buffer.end(), 0);
        startTimer();
        bool parsed = false;
        bool complete = false;
        bool wrongFirst = false;
        for (;;) {
            received += acceptBytes(buffer.data() + received, expected - received);
            received = std::min<uint32_t>(received, uint32_t(buffer.size()));
            if (received >= 3 && !parsed) {
                if (buffer[0] != cmd && buffer[0] != complement) {
                    wrongFirst = true;
                    break;
                }
                uint32_t total;
                frameShape(buffer.data(), total, header);
                if (total > buffer.size())
                    buffer.resize(total, 0);
                expected = total;
                limit = m_timeout * total + extraMs;
                parsed = true;
            }
            if (expected <= received) {
                complete = true;
                break;
            }
            const double elapsed = elapsedMs();
            if (elapsed >= limit) {
                std::cout << "used:" << static_cast<long long>(elapsed) << "ms,timeout:" << limit
                          << "ms" << std::endl;
                if (restarted || limit > 2999)
                    break;
                kvx::platform::sleepMs(100);
                limit *= 2;
                restarted = true;
                startTimer();
            }
            kvx::platform::sleepMs(m_revInterval / 1000);
        }

        if (complete) {
            if (restarted) {
                // Late bytes of the restarted wait must not reach the next request.
                uint8_t scratch[256];
                for (int i = 0; i < 51; ++i) {
                    acceptBytes(scratch, sizeof scratch);
                    kvx::platform::sleepMs(10);
                }
            }
            const uint32_t total = expected;
            if (!judgeReply(buffer.data(), total, cmd, std::string(), "_SendAndAcceptBytes",
                            KVX_SOURCE_PLACE()))
                return fail();
            const uint32_t n = std::min(total - 1 - header, capacity);
            if (reply && n)
                std::memcpy(reply, buffer.data() + header, n);
            if (length)
                *length = n;
            return true;
        }
        if (wrongFirst) {
            m_error.m_code = 12;
            m_error.m_detail = "The repsonse byte 0 is wrong";
        } else {
            m_error.clear();
            m_error.m_code = 10;
            m_error.m_message = "Accept response timeout!";
            m_error.m_detail = "A total of " + std::to_string(capacity)
                               + " bytes needs to be received, but only " + std::to_string(received)
                               + " are received";
        }
        m_error.setSourceCode(kvxSourceText(KVX_SOURCE_PLACE(), "_SendAndAcceptBytes"));
        kvx::platform::sleepMs(150);
    }
    return fail();
}

// ---------------------------------------------------------------- exchange B

bool CRosCmdV2Protocol::_SendAndAcceptBytes(uint8_t cmd, CFrameBuffer &reply, uint32_t extraMs,
                                            bool whole)
{
    return exchangeFrame(cmd, reply, extraMs, whole,
                         {KVX_SOURCE_PLACE(), "_SendAndAcceptBytes", false, false});
}

// ---------------------------------------------------------------- register and memory access

bool CRosCmdV2Protocol::readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t width)
{
    const double start = kvx::platform::monotonicMs();
    if (!canReadWrite())
        return false;
    if (length == 0)
        return true;
    if (!(width & 0x60)) {
        // Without an address width the frame would lose its length byte and address.
        m_error.clear();
        m_error.m_code = 11;
        m_error.m_detail = "Only support read of 32 bits or 16 bits address";
        m_error.setSourceCode(KVX_SOURCE_CODE());
        return false;
    }
    if (length > 1020 || !buffer) {
        // The word count travels in one byte.
        m_error.clear();
        m_error.m_code = 2;
        m_error.m_detail = buffer
                               ? "Read of " + std::to_string(length) + " bytes exceeds 1020 bytes"
                               : std::string("Invalid Param");
        m_error.setSourceCode(KVX_SOURCE_CODE());
        return false;
    }
    const uint32_t mapped = mapAddress(address);
    const uint8_t words = uint8_t((length + 3) / 4);
    m_frame.clear();
    m_frame.append(uint8_t(0xD0));
    if (width & 0x40) {
        m_frame.append(uint8_t(5));
        appendWord(mapped);
    } else {
        m_frame.append(uint8_t(3));
        m_frame.append(uint16_t(mapped & 0xFFFF), 1);
    }
    m_frame.append(words);
    appendLRC();

    const bool ok = _SendAndAcceptBytes(0xD0, m_reply, 0, false);
    if (ok) {
        // An empty reply may have no storage at all.
        if (m_reply.length())
            std::memcpy(buffer, m_reply.data(), std::min(m_reply.length(), length));
    } else
        m_error.m_message = "Read failed!";
    reportSlow("readBytes", start);
    return ok;
}

bool CRosCmdV2Protocol::writeBytes(uint32_t address, const void *bytes, uint32_t length,
                                   uint8_t width)
{
    const double start = kvx::platform::monotonicMs();
    if (!canReadWrite())
        return false;
    // The chip has only word writes: a tail would read past the caller's data or zero the
    // register's other bytes.
    if ((width & 0x44) != 0x44 || length % 4 != 0) {
        m_error.clear();
        m_error.m_code = 11;
        m_error.m_detail = "Only support write 32 bits data of 32 bits address";
        m_error.setSourceCode(kvxSourceText(KVX_SOURCE_PLACE(), "writeBytes"));
        return false;
    }
    if (length && !bytes) {
        m_error.clear();
        m_error.m_code = 2;
        m_error.m_detail = "Invalid Param";
        m_error.setSourceCode(kvxSourceText(KVX_SOURCE_PLACE(), "writeBytes"));
        return false;
    }
    const uint8_t *data = static_cast<const uint8_t *>(bytes);
    const uint32_t mapped = mapAddress(address);
    bool all = true;
    for (uint32_t o = 0; o < length; o += 4) {
        m_frame.clear();
        m_frame.append(uint8_t(0xD1));
        m_frame.append(uint8_t(8));
        appendWord(mapped + o);
        m_frame.append(data + o, 4);
        appendLRC();
        if (!_SendAndAcceptBytes(0xD1, m_reply, 0, false)) {
            m_error.m_message = "Write failed!";
            all = false;
            if (m_error.m_code == 10)
                break;
        }
    }
    reportSlow("writeBytes", start);
    return all;
}

bool CRosCmdV2Protocol::portRead(uint32_t address, uint32_t *words, uint32_t count)
{
    if (!canReadWrite() || !words)
        return false;
    if (count == 0)
        return true;
    const uint32_t bytes = 4 * count;
    m_frame.clear();
    m_frame.append(uint8_t(0xD2));
    m_frame.append(uint8_t(5));
    // From 32 words on the byte count goes out as two bytes while the length stays 5: the
    // form the chip expects for such counts is not known, so it is kept as the chip had it.
    if (count < 32)
        m_frame.append(uint8_t(bytes - 1));
    else
        m_frame.append(uint16_t(bytes - 1), 1);
    appendWord(mapAddress(address));
    appendLRC();

    std::vector<uint8_t> reply(bytes, 0);
    uint32_t got = bytes;
    const bool ok = _SendAndAcceptBytes(0xD2, reply.data(), &got, 0, false);
    if (ok) {
        std::fill(words, words + count, 0u);
        // Whole words only; a partial last group leaves its word 0.
        for (uint32_t i = 0; i < count && 4 * i + 4 <= got; ++i)
            words[i] = be32(reply.data() + 4 * i);
    } else {
        m_error.m_message = "Port Read Failed";
    }
    return ok;
}

bool CRosCmdV2Protocol::portWrite(uint32_t address, const uint32_t *words, uint32_t count)
{
    if (!canReadWrite())
        return false;
    if (!words || count == 0)
        return false;
    const uint32_t n = std::min<uint32_t>(count, 64);
    m_frame.clear();
    m_frame.append(uint8_t(0xD3));
    appendLength(4 * n + 5);
    m_frame.append(uint8_t(4 * n - 1));
    appendWord(address);
    for (uint32_t i = 0; i < n; ++i)
        appendWord(words[i]);
    appendLRC();
    uint32_t none = 0;
    const bool ok = _SendAndAcceptBytes(0xD3, nullptr, &none, 0, false);
    if (!ok)
        m_error.m_message = "Port write failed.";
    return ok;
}

bool CRosCmdV2Protocol::MultiRead(const uint32_t *addresses, uint32_t *values, uint32_t count)
{
    if (!canReadWrite())
        return false;
    if (!addresses || !values || count == 0)
        return false;
    std::vector<uint8_t> reply(1020);
    for (uint32_t done = 0; done < count;) {
        const uint32_t m = std::min<uint32_t>(count - done, 255);
        m_frame.clear();
        m_frame.append(uint8_t(0xD4));
        appendLength(4 * m + 1);
        m_frame.append(uint8_t(m));
        for (uint32_t i = 0; i < m; ++i)
            appendWord(mapAddress(addresses[done + i]));
        appendLRC();
        std::fill(reply.begin(), reply.end(), 0);
        uint32_t got = 4 * m;
        if (!_SendAndAcceptBytes(0xD4, reply.data(), &got, 0, false)) {
            m_error.m_message = "MultiRead failed.";
            return false;
        }
        for (uint32_t i = 0; i < m; ++i)
            values[done + i] = be32(reply.data() + 4 * i);
        done += m;
    }
    return true;
}

bool CRosCmdV2Protocol::MultiWrite(const uint32_t *addresses, const uint32_t *values,
                                   uint32_t count)
{
    if (!canReadWrite())
        return false;
    if (!addresses || !values || count == 0)
        return false;
    for (uint32_t done = 0; done < count;) {
        const uint32_t m = std::min<uint32_t>(count - done, 255);
        m_frame.clear();
        m_frame.append(uint8_t(0xD5));
        appendLength(8 * m + 1);
        m_frame.append(uint8_t(m));
        for (uint32_t i = 0; i < m; ++i) {
            appendWord(mapAddress(addresses[done + i]));
            appendWord(values[done + i]);
        }
        appendLRC();
        uint32_t none = 0;
        if (!_SendAndAcceptBytes(0xD5, nullptr, &none, 0, false)) {
            m_error.m_message = "MultiWrite failed.";
            return false;
        }
        done += m;
    }
    return true;
}

bool CRosCmdV2Protocol::beginI2CFrame(uint8_t cmd, uint32_t address, const void *data,
                                      int32_t length, uint32_t &count)
{
    if (!canReadWrite())
        return false;
    if (!m_masterId || !m_deviceId || !m_subAddressLen) {
        m_error.m_code = 2;
        m_error.m_message = "The parameters of i2c not setted properly.";
        return false;
    }
    if (length < 0 || (length > 0 && !data)) {
        m_error.clear();
        m_error.m_code = 2;
        m_error.m_detail = "Invalid Param";
        m_error.setSourceCode(
            kvxSourceText(KVX_SOURCE_PLACE(), cmd == 0xE0 ? "readBytesI2C" : "writeBytesI2C"));
        return false;
    }
    // One count byte: more than 255 bytes are cut to the first 255.
    count = std::min<uint32_t>(uint32_t(length), 255);
    m_frame.clear();
    m_frame.append(cmd);
    appendLength(cmd == 0xE0 ? 8 : count + 8);
    m_frame.append(uint8_t(m_masterId));
    m_frame.append(uint8_t(m_deviceId));
    appendWord(mapAddress(address));
    m_frame.append(uint8_t(m_subAddressLen));
    m_frame.append(uint8_t(count));
    return true;
}

bool CRosCmdV2Protocol::readBytesI2C(uint32_t address, uint8_t *buffer, int32_t length)
{
    uint32_t n = 0;
    if (!beginI2CFrame(0xE0, address, buffer, length, n))
        return false;
    appendLRC();
    std::vector<uint8_t> reply(std::max<uint32_t>(n, 1), 0);
    uint32_t got = n;
    const bool ok = _SendAndAcceptBytes(0xE0, reply.data(), &got, 0, false);
    if (!ok)
        m_error.m_message = "Read bytes I2C failed!";
    else if (n)
        std::memcpy(buffer, reply.data(),
                    n);  // the requested count, zero where the reply was short
    return ok;
}

bool CRosCmdV2Protocol::writeBytesI2C(uint32_t address, const uint8_t *bytes, int32_t length)
{
    uint32_t n = 0;
    if (!beginI2CFrame(0xE1, address, bytes, length, n))
        return false;
    if (n)
        m_frame.append(bytes, n);
    appendLRC();
    uint32_t none = 0;
    const bool ok = _SendAndAcceptBytes(0xE1, nullptr, &none, 0, false);
    if (!ok)
        m_error.m_message = "Write bytes I2C failed!";
    return ok;
}

// ---------------------------------------------------------------- stop and run

bool CRosCmdV2Protocol::stop(uint32_t mode)
{
    const double start = kvx::platform::monotonicMs();
    m_stopped = false;
    if (!portIsOk())
        return false;
    m_frame.clear();
    m_frame.append(uint8_t(0xC0));
    m_frame.append(uint8_t(1));
    m_frame.append(uint8_t((mode ^ 1) & 0xFF));
    appendLRC();
    CFrameBuffer reply;
    const bool ok = _SendAndAcceptBytes(0xC0, reply, 0, false);
    if (!ok)
        m_error.m_message = "stop failed!";
    m_stopped = ok;
    reportSlow("stop", start);
    return ok;
}

bool CRosCmdV2Protocol::run()
{
    const double start = kvx::platform::monotonicMs();
    if (!portIsOk())
        return false;
    m_frame.clear();
    m_frame.append(uint8_t(0xC1));
    m_frame.append(uint8_t(0));
    appendLRC();
    const bool ok = sendBytes(m_frame.data(), m_frame.length());
    // The chip answers C1 00 3F; it is read and dropped so it does not meet the next request.
    const double readStart = kvx::platform::monotonicMs();
    uint8_t scratch[4];
    while (acceptBytes(scratch, sizeof scratch) <= 2
           && kvx::platform::monotonicMs() - readStart <= 19.0) {
    }
    if (!ok)
        m_error.m_message = "run failed!";
    m_stopped = !ok;
    reportSlow("run", start);
    return ok;
}

// ---------------------------------------------------------------- trace file

namespace {

template <typename T>
void traceLine(bool sent, const T *items, int64_t count, const char *text, int digits)
{
    std::ofstream out("D:/io_test.txt", std::ios::out | std::ios::app | std::ios::binary);
    out << "[QT_IO]";
    if (!text) {
        out.setstate(std::ios::badbit);
        return;
    }
    out << text << ' ' << (sent ? "Send" : "Accept") << ' ';
    static const char hex[] = "0123456789abcdef";
    for (int64_t i = 0; items && i < count; ++i) {
        std::string item = "0x";
        for (int d = digits - 1; d >= 0; --d)
            item += hex[(uint64_t(items[i]) >> (4 * d)) & 0xF];
        out << item << ' ';
    }
    out << "\r\n";
}

}  // namespace

void CRosCmdV2Protocol::traceToFile(bool sent, const uint8_t *bytes, int64_t count,
                                    const char *text)
{
    traceLine(sent, bytes, count, text, 2);
}

void CRosCmdV2Protocol::traceToFile(bool sent, const uint32_t *words, int64_t count,
                                    const char *text)
{
    traceLine(sent, words, count, text, 8);
}
