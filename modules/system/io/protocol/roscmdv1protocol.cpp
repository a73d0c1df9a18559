#include "protocol/roscmdv1protocol.h"

#include <algorithm>
#include <vector>

#include "platform/clock.h"
#include "port/port.h"
#include "protocol/roscmdv1protocolparser.h"

namespace {
uint32_t wordAt(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
}  // namespace

CRosCmdV1Protocol::CRosCmdV1Protocol(CPort *port) : CBaseROSProtocol(port)
{
    m_parser = new CRosCmdV1ProtocolParser();
    if (m_port)
        m_port->setParser(m_parser);
}

CRosCmdV1Protocol::~CRosCmdV1Protocol()
{
    delete m_parser;
    m_parser = nullptr;
}

void CRosCmdV1Protocol::setPort(CPort *port)
{
    CProtocol::setPort(port);
    if (m_port)
        m_port->setParser(m_parser);
}

bool CRosCmdV1Protocol::refuse(const std::string &detail)
{
    m_error.clear();
    m_error.m_code = 2;
    m_error.m_message = "Invalid Param";
    m_error.m_detail = detail;
    m_error.setSourceCode(KVX_SOURCE_CODE());
    return false;
}

void CRosCmdV1Protocol::recordExchange(const uint8_t *reply, uint32_t length)
{
    m_error.setSendCommands(m_frame.data(), m_frame.length());
    m_error.setIcResponse(reply, length);
}

bool CRosCmdV1Protocol::readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t width)
{
    if (!canReadWrite())
        return false;
    const uint32_t mapped = mapAddress(address);
    m_error.clear();
    m_frame.clear();
    const uint32_t words = length / 4 + (length % 4 ? 1 : 0);
    if (width & 0x40) {
        if (!(width & 0x04)) {
            m_error.m_code = 11;
            m_error.m_message = "Only support read 32bits data with this address!";
            return false;
        }
        if (length > 1020)
            return refuse("At most 1020 bytes (255 words) fit one read request");
        m_frame.append(uint8_t(0xD8));
        m_frame.append(mapped, 1);
        m_frame.append(uint8_t(words));
        m_frame.append(uint8_t((width & 0x01) ? 1 : 0));
    } else if (width & 0x20) {
        if (width & 0x01) {
            if (length == 0 || length > 256)
                return refuse("A 8bits read request carries 1 to 256 bytes");
            m_frame.append(uint8_t(0xD0));
            m_frame.append(uint16_t(mapped), 1);
            m_frame.append(uint8_t(length - 1));
            m_frame.append(uint8_t(0x01));
        } else if (width & 0x04) {
            if (length > 1020)
                return refuse("At most 1020 bytes (255 words) fit one read request");
            m_frame.append(uint8_t(0xDC));
            m_frame.append(uint16_t(mapped), 1);
            m_frame.append(uint8_t(words));
            m_frame.append(uint8_t(0x00));
        } else {
            m_error.m_code = 11;
            m_error.m_message = "Not Support 16 bits data!";
            return false;
        }
    } else if (width & 0x10) {
        m_error.m_code = 11;
        m_error.m_message = "Not Support 8 bits address!";
        return false;
    }
    // Without an address flag no frame was built and the exchange refuses the empty frame.
    return SendAndGetResponse(static_cast<uint8_t *>(buffer), length, 0);
}

bool CRosCmdV1Protocol::writeBytes(uint32_t address, const void *bytes, uint32_t length,
                                   uint8_t width)
{
    if (!canReadWrite())
        return false;
    uint32_t mapped = mapAddress(address);
    m_error.clear();
    const uint8_t *data = static_cast<const uint8_t *>(bytes);
    uint32_t count = length / 4 + (length % 4 ? 1 : 0);
    bool byteFrames = false;
    if (width & 0x40) {
        if (!(width & 0x04)) {
            m_error.m_code = 11;
            m_error.m_message = "Only support write 32bits data with this address!";
            return false;
        }
    } else if (width & 0x20) {
        if (width & 0x01) {
            byteFrames = true;
            count = length;
        } else if (!(width & 0x04)) {
            m_error.m_code = 11;
            m_error.m_message = "Not support write 16bits data with this address!";
            return false;
        }
    } else {
        m_error.m_code = 11;
        m_error.m_message = "Not support write 8bits address!";
        return false;
    }
    // The chip has only whole-word writes: a tail shorter than a word would either read past
    // the caller's bytes or zero the register's other bytes, both reported as success.
    if (!byteFrames && length % 4 != 0) {
        m_error.m_code = 11;
        m_error.m_message = "Only support write whole 32bits words!";
        m_error.m_detail = "The length " + std::to_string(length) + " is not a multiple of 4";
        m_error.setSourceCode(KVX_SOURCE_CODE());
        return false;
    }
    if (count < 1)
        return true;
    if (!data)
        return refuse("No bytes to write");
    for (uint32_t i = 0; i < count; ++i) {
        m_frame.clear();
        if (width & 0x40) {
            m_frame.append(uint8_t(0xE8));
            m_frame.append(mapped, 1);
            m_frame.append(data + 4 * i, 4);
        } else if (byteFrames) {
            m_frame.append(uint8_t(0xE0));
            m_frame.append(uint16_t(mapped), 1);
            m_frame.append(data[i]);
        } else {
            m_frame.append(uint8_t(0xEC));
            m_frame.append(uint16_t(mapped), 1);
            m_frame.append(data + 4 * i, 4);
        }
        uint8_t ack = 0;
        if (!SendAndGetResponse(&ack, 1, 0))
            return false;
        // Also after a one-byte frame the address moves on by a word.
        mapped += 4;
    }
    return true;
}

bool CRosCmdV1Protocol::MultiRead(const uint32_t *addresses, uint32_t *values, uint32_t count)
{
    if (!canReadWrite())
        return false;
    if (count > 255)
        return refuse("At most 255 addresses fit one request");
    if (count && (!addresses || !values))
        return refuse("No address or value list");
    m_frame.clear();
    m_frame.append(uint8_t(0xFD));
    m_frame.append(uint8_t(count));
    for (uint32_t i = 0; i < count; ++i)
        m_frame.append(addresses[i], 1);
    const uint32_t n = count * 4 + 2;
    std::vector<uint8_t> reply(n, 0);
    bool ok = SendAndGetResponse(reply.data(), n, 0);
    if (ok) {
        if (reply[0] == 0xFD) {
            m_error.clear();
            m_error.m_code = 12;
            m_error.m_message = "Response from IC is wrong!";
            ok = false;
        } else if (reply[0] != 'M' || reply[1] != uint8_t(count)) {
            m_error.clear();
            m_error.m_code = 13;
            m_error.m_message = "Bytes count of response is wrong!!";
            ok = false;
        }
    }
    if (!ok) {
        recordExchange(reply.data(), n);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
        values[i] = wordAt(reply.data() + 2 + 4 * i);
    return true;
}

bool CRosCmdV1Protocol::MultiWrite(const uint32_t *addresses, const uint32_t *values,
                                   uint32_t count)
{
    if (!canReadWrite())
        return false;
    if (count > 255)
        return refuse("At most 255 address and value pairs fit one request");
    if (count && (!addresses || !values))
        return refuse("No address or value list");
    m_frame.clear();
    m_frame.append(uint8_t(0xFB));
    m_frame.append(uint8_t(count));
    for (uint32_t i = 0; i < count; ++i) {
        m_frame.append(addresses[i], 1);
        m_frame.append(values[i], 1);
    }
    uint8_t reply[2] = {0, 0};
    bool ok = SendAndGetResponse(reply, 2, 0);
    if (ok && (reply[0] != 'K' || reply[1] != uint8_t(count))) {
        m_error.clear();
        if (reply[0] == 0xFB) {
            m_error.m_code = 12;
            m_error.m_message = "Response from IC is wrong!";
        } else {
            m_error.m_code = 13;
            m_error.m_message = "Bytes count of response is wrong!!";
        }
        ok = false;
    }
    if (!ok)
        recordExchange(reply, 2);
    return ok;
}

bool CRosCmdV1Protocol::writeBytesI2C(uint32_t address, const uint8_t *bytes, int32_t length)
{
    if (!canReadWrite())
        return false;
    if (length < 0)
        return true;
    auto sendPiece = [&](uint32_t at, const uint8_t *piece, uint32_t n) {
        m_frame.clear();
        m_frame.append(uint8_t(0xE2));
        m_frame.append(m_masterId);
        m_frame.append(m_deviceId);
        m_frame.append(at, 1);
        m_frame.append(uint8_t(m_subAddressLen));
        m_frame.append(uint8_t(n));
        m_frame.append(piece, n);
        return SendAndGetResponse(nullptr, 0, 0);
    };
    if (length == 0)
        return sendPiece(address, nullptr, 0);
    if (!bytes)
        return refuse("No bytes to write");
    // Every piece goes out even after a failed one; the call fails when any piece failed.
    bool all = true;
    for (uint32_t done = 0; done < uint32_t(length);) {
        const uint32_t n = uint32_t(length) - done < 32 ? uint32_t(length) - done : 32;
        if (!sendPiece(address + done, bytes + done, n))
            all = false;
        done += n;
    }
    return all;
}

bool CRosCmdV1Protocol::readBytesI2C(uint32_t, uint8_t *buffer, int32_t length)
{
    const char *missing = m_masterId == 0        ? "master id"
                          : m_deviceId == 0      ? "device id"
                          : m_subAddressLen == 0 ? "sub address length"
                                                 : nullptr;
    if (missing) {
        m_error.clear();
        m_error.m_code = 2;
        m_error.m_message = std::string("Please fisrt set ") + missing;
        return false;
    }
    if (!buffer || length != 0) {
        m_error.clear();
        m_error.m_code = 2;
        return false;
    }
    m_frame.clear();
    return canReadWrite();
}

bool CRosCmdV1Protocol::portWrite(uint32_t address, const uint32_t *words, uint32_t count)
{
    if (!canReadWrite())
        return false;
    if (count == 0 || count > 64)
        return refuse("A port write carries 1 to 64 words");
    if (!words)
        return refuse("No words to write");
    m_frame.clear();
    m_frame.append(uint8_t(0xE9));
    m_frame.append(uint8_t(count * 4 - 1));
    m_frame.append(mapAddress(address), 1);
    for (uint32_t i = 0; i < count; ++i)
        m_frame.append(words[i], 1);
    if (!SendAndGetResponse(nullptr, 0, 0)) {
        m_error.m_message = "read failed";
        return false;
    }
    return true;
}

bool CRosCmdV1Protocol::StartBusMonitor(const uint32_t *addresses, uint32_t count)
{
    if (!canReadWrite())
        return false;
    if (count > 255)
        return refuse("At most 255 addresses fit one bus monitor request");
    if (count && !addresses)
        return refuse("No address list");
    m_frame.clear();
    m_frame.append(uint8_t(0xDB));
    m_frame.append(uint8_t(count));
    for (uint32_t i = 0; i < count; ++i)
        m_frame.append(addresses[i], 1);
    uint8_t reply[6] = {};
    bool ok = SendAndGetResponse(reply, 6, 0);
    if (ok) {
        const uint8_t expected[6] = {'+', 0, 0, 0, 0, uint8_t(count)};
        if (std::equal(reply, reply + 6, expected))
            return true;
        m_error.m_code = 12;
        m_error.setSourceCode(KVX_SOURCE_CODE());
        recordExchange(reply, 6);
    }
    m_error.m_message = "start bus monitor failed!";
    return false;
}

bool CRosCmdV1Protocol::StopBusMonitor(uint32_t *values, uint32_t count)
{
    if (!canReadWrite())
        return false;
    // The reply carries the count in one byte.
    if (count > 255)
        return refuse("At most 255 monitored words fit one reply");
    if (count && !values)
        return refuse("No value list");
    m_frame.clear();
    const uint8_t request[5] = {0xDC, 0x11, 0x22, 0x33, 0x44};
    m_frame.append(request, 5);
    const uint32_t n = count * 4 + 2;
    std::vector<uint8_t> reply(n, 0);
    bool ok = SendAndGetResponse(reply.data(), n, 0);
    if (ok) {
        if (reply[0] == ',' && reply[1] == uint8_t(count)) {
            for (uint32_t i = 0; i < count; ++i)
                values[i] = wordAt(reply.data() + 2 + 4 * i);
            return true;
        }
        m_error.m_code = 12;
        m_error.setSourceCode(KVX_SOURCE_CODE());
        recordExchange(reply.data(), n);
    }
    m_error.m_message = "Stop Bus Monitor failed!";
    return false;
}

bool CRosCmdV1Protocol::getICMSramInfo(uint8_t *info)
{
    if (!canReadWrite())
        return false;
    m_frame.clear();
    const uint8_t request[3] = {0xD4, 0x00, 0x2C};
    m_frame.append(request, 3);
    uint8_t reply[4] = {};
    const bool ok = SendAndGetResponse(reply, 4, 0);
    if (info) {
        for (int i = 0; i < 4; ++i)
            info[i] = ok ? reply[i] : 0xFF;
    }
    return ok;
}

bool CRosCmdV1Protocol::readICMSram(uint32_t *words, uint8_t selector1, uint8_t selector2,
                                    int32_t count)
{
    if (!canReadWrite())
        return false;
    // The reply length count x 4 + 1 must fit 32 bits.
    if (count < 0 || count > 0x3FFFFFFF)
        return refuse("The word count must be 0 or more");
    if (count && !words)
        return refuse("No word buffer");
    m_frame.clear();
    m_frame.append(uint8_t(0xD5));
    m_frame.append(selector1);
    m_frame.append(selector2);
    const uint32_t data = uint32_t(count) * 4;
    std::vector<uint8_t> reply(data + 1, 0);
    if (!SendAndGetResponse(reply.data(), data + 1, 0)) {
        m_error.m_message = "read failed";
        return false;
    }
    if (reply[data] != calcLRC(reply.data(), data)) {
        for (int32_t i = 0; i < count; ++i)
            words[i] = 0xDEADDEADu;
        m_error.m_code = 16;
        recordExchange(reply.data(), data + 1);
        m_error.setSourceCode(KVX_SOURCE_CODE());
        m_error.m_message = "read failed";
        return false;
    }
    for (int32_t i = 0; i < count; ++i)
        words[i] = wordAt(reply.data() + 4 * i);
    return true;
}

bool CRosCmdV1Protocol::controlExchange(const uint8_t *request, uint8_t expected,
                                        const char *message)
{
    m_frame.clear();
    m_frame.append(request, 5);
    uint8_t reply = 0;
    bool ok = SendAndGetResponse(&reply, 1, 0);
    if (ok && reply != expected) {
        m_error.clear();
        m_error.m_code = 12;
        m_error.m_message = message;
        m_error.m_detail = "First bytes of response is wrong!";
        m_error.setSourceCode(KVX_SOURCE_CODE());
        recordExchange(&reply, 1);
        ok = false;
    }
    return ok;
}

bool CRosCmdV1Protocol::_run()
{
    const uint8_t request[5] = {0xC1, 0x04, 0x03, 0x02, 0x01};
    const bool ok = controlExchange(request, 0x11, "Run failed!");
    // Cleared whatever the chip answered.
    m_stopped = false;
    return ok;
}

bool CRosCmdV1Protocol::_stop(uint8_t mode)
{
    m_stopMode = mode;
    m_stopped = false;
    if (!portIsOk())
        return false;
    const uint8_t mode0[5] = {0xC0, 0x01, 0x02, 0x03, 0x04};
    const uint8_t other[5] = {0xC0, 0x05, 0x06, 0x07, 0x07};
    m_stopped = controlExchange(mode == 0 ? mode0 : other, 0x10, "Stop failed!");
    return m_stopped;
}

bool CRosCmdV1Protocol::runRepeat(uint32_t attempts, uint32_t mode)
{
    bool ok = false;
    for (uint32_t i = 0; i < attempts; ++i) {
        ok = _run();
        if (mode == 0 && ok)
            return true;
        kvx::platform::sleepMs(50);
    }
    return ok;
}

bool CRosCmdV1Protocol::stopRepeat(uint32_t attempts, uint32_t mode, uint8_t stopMode)
{
    bool ok = false;
    for (uint32_t i = 0; i < attempts; ++i) {
        ok = _stop(stopMode);
        if (mode == 0 && ok)
            return true;
        kvx::platform::sleepMs(50);
    }
    return ok;
}

bool CRosCmdV1Protocol::stopStopRun()
{
    const bool first = _stop(m_stopMode);
    kvx::platform::sleepMs(50);
    const bool second = _stop(m_stopMode);
    const bool ran = _run();
    return first && second && ran;
}
