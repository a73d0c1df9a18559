#include "protocol/roskvq5116protocol.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <QtGlobal>

#include "platform/clock.h"

namespace {

// Per channel: the operation's name and the prefix of its texts.
struct ChannelNames {
    const char *operation;
    const char *prefix;
    const char *sendFailed;
    const char *sendOperation;
};

const ChannelNames kNames[3] = {
    {"_SendAndAcceptBytes", "", "Send AT command failed!", "sendATCommand"},
    {"_extraSendAndAcceptBytes",
     "extraSendAndAcceptBytes:", "sendI2CATCommand:Send AT command failed!", "sendI2CATCommand"},
    {"_extraI2CSendAndAcceptBytes", "extraI2CSendAndAcceptBytes:",
     "sendI2CExtraATCommand:Send AT command failed!", "sendI2CExtraATCommand"},
};

// Fixed frame size of each channel; 0: sent as built.
const uint32_t kBlockSize[3] = {0, 150, 525};

}  // namespace

CRosKVQ5116Protocol::CRosKVQ5116Protocol(CPort *port) : CRosCmdV2Protocol(port) {}

CRosKVQ5116Protocol::~CRosKVQ5116Protocol() = default;

void CRosKVQ5116Protocol::setPort(CPort *port) { CRosCmdV2Protocol::setPort(port); }

bool CRosKVQ5116Protocol::sendBytes(const uint8_t *bytes, uint32_t length)
{
    return CProtocol::sendBytes(bytes, length);
}

bool CRosKVQ5116Protocol::_SendAndAcceptBytes(uint8_t cmd, unsigned char *reply, uint32_t *length,
                                              uint32_t extraMs, bool chunked)
{
    return CRosCmdV2Protocol::_SendAndAcceptBytes(cmd, reply, length, extraMs, chunked);
}

bool CRosKVQ5116Protocol::_SendAndAcceptBytes(uint8_t typeByte, CFrameBuffer &replyFrame,
                                              uint32_t extraMs, bool whole)
{
    return exchange(CommandChannel, typeByte, replyFrame, extraMs, whole);
}

bool CRosKVQ5116Protocol::_extraSendAndAcceptBytes(uint8_t typeByte, CFrameBuffer &replyFrame,
                                                   uint32_t extraMs, bool whole)
{
    return exchange(ExtraChannel, typeByte, replyFrame, extraMs, whole);
}

bool CRosKVQ5116Protocol::_extraI2CSendAndAcceptBytes(uint8_t typeByte, CFrameBuffer &replyFrame,
                                                      uint32_t extraMs, bool whole)
{
    return exchange(ExtraI2CChannel, typeByte, replyFrame, extraMs, whole);
}

bool CRosKVQ5116Protocol::exchange(Channel channel, uint8_t t, CFrameBuffer &replyFrame,
                                   uint32_t extraMs, bool whole)
{
    if (m_frame.length() == 0)
        return false;
    if (m_tryCount == 0) {
        replyFrame.clear();
        return refuseWithoutTry(kNames[channel].operation, KVX_SOURCE_PLACE());
    }
    const ChannelNames &names = kNames[channel];
    const std::string prefix = names.prefix;
    const uint32_t limit = extraMs + 2000;
    const uint8_t complement = uint8_t(~t);

    auto send = [&](const uint8_t *bytes, uint32_t n) {
        switch (channel) {
        case ExtraChannel:
            return extraSendBytes(bytes, n);
        case ExtraI2CChannel:
            return extraI2CSendBytes(bytes, n);
        default:
            return sendBytes(bytes, n);
        }
    };
    auto accept = [&](uint8_t *buffer, uint32_t n) {
        switch (channel) {
        case ExtraChannel:
            return extraAcceptBytes(buffer, n);
        case ExtraI2CChannel:
            return extraI2CAcceptBytes(buffer, n);
        default:
            return acceptBytes(buffer, n);
        }
    };

    std::vector<uint8_t> &buffer = m_replyBytes;
    uint32_t received = 0;
    auto fail = [&]() {
        replyFrame.clear();
        m_error.setSendCommands(m_frame.data(), m_frame.length());
        m_error.setIcResponse(buffer.data(), std::min<uint32_t>(received, uint32_t(buffer.size())));
        return false;
    };
    auto source = [&](int line) {
        m_error.setSourceCode(kvxSourceText({line, __FILE__, __DATE__, __TIME__}, names.operation));
    };

    // Reads the channel empty: stops after 20 empty reads in a row or past 499 ms, then says
    // how long it took. pause: 1 ms before each read.
    auto drain = [&](bool pause) {
        const double drainStart = kvx::platform::monotonicMs();
        uint8_t scratch[1024];
        const uint32_t size = channel == CommandChannel ? 256 : 1024;
        int empty = 0;
        for (;;) {
            if (pause)
                kvx::platform::sleepMs(1);
            empty = accept(scratch, size) ? 0 : empty + 1;
            if (empty >= 20 || kvx::platform::monotonicMs() - drainStart > 499)
                break;
        }
        qCritical("%s[Pure]Elpased:%lldms", names.prefix,
                  static_cast<long long>(kvx::platform::monotonicMs() - drainStart));
    };

    // A try that timed out may still be answered; that answer must not become the reply of the
    // next request.
    bool timedOut = false;
    for (uint32_t attempt = 0; attempt < m_tryCount; ++attempt) {
        const bool last = attempt + 1 == m_tryCount;
        buffer.assign(16, 0);
        uint32_t expected = 16;
        uint32_t header = 2;
        received = 0;
        if (attempt > 0)
            qCritical("%s[%s]Retry count...[%u]", names.prefix, names.operation, attempt + 1);
        purgePort(0);
        if (!send(m_frame.data(), m_frame.length()))
            return fail();

        const double start = kvx::platform::monotonicMs();
        double elapsed = 0;
        bool parsed = false;
        bool complete = false;
        bool wrongFirst = false;
        for (;;) {
            if (channel == CommandChannel)
                kvx::platform::sleepMs(0.5);
            received += accept(buffer.data() + received, expected - received);
            received = std::min<uint32_t>(received, uint32_t(buffer.size()));
            if (received > 2 && !parsed) {
                if (buffer[0] != t && buffer[0] != complement) {
                    wrongFirst = true;
                    break;
                }
                uint32_t total;
                if (!(buffer[1] & 0x80)) {
                    total = uint32_t(buffer[1]) + 3;
                    header = 2;
                } else {
                    total = ((uint32_t(buffer[1] & 0x7F) << 8) | buffer[2]) + 4;
                    header = 3;
                }
                // Exactly the frame; bytes read beyond it are not part of this reply.
                received = std::min(received, total);
                buffer.resize(total);
                std::fill(buffer.begin() + received, buffer.end(), uint8_t(0));
                expected = total;
                parsed = true;
            }
            if (expected <= received) {
                complete = true;
                break;
            }
            elapsed = kvx::platform::monotonicMs() - start;
            if (elapsed >= limit)
                break;
        }

        if (complete) {
            // A reply after a timed-out try: the late answer to that try may still come. The
            // pause gives it at least 20 ms, on every channel.
            if (timedOut)
                drain(true);
            const uint32_t total = expected;
            if (!judgeReply(buffer.data(), total, t, prefix, names.operation, KVX_SOURCE_PLACE()))
                return fail();
            replyFrame.clear();
            if (whole)
                replyFrame.append(buffer.data(), total);
            else
                replyFrame.append(buffer.data() + header, total - 1 - header);
            return true;
        }

        if (wrongFirst) {
            m_error.m_code = 12;
            m_error.m_detail = prefix + "The repsonse byte 0 is wrong";
            source(__LINE__);
            if (last)
                return fail();
            // Let whatever the bridge still sends run out before the next try.
            drain(channel == CommandChannel);
            continue;
        }

        std::cout << "*[used]:" << static_cast<long long>(elapsed) << ",[timeout]:" << limit
                  << std::endl;
        m_error.clear();
        m_error.m_code = 10;
        m_error.m_message = prefix + "Accept response timeout!";
        m_error.m_detail = prefix + "A total of " + std::to_string(expected)
                           + " bytes needs to be received, but only " + std::to_string(received)
                           + " are received";
        source(__LINE__);
        timedOut = true;
        if (last)
            return fail();
    }
    return fail();
}

void CRosKVQ5116Protocol::buildDeviceCommandFrame(CFrameBuffer &frame, uint8_t typeByte,
                                                  const uint8_t *data, uint16_t length)
{
    frame.clear();
    frame.append(typeByte);
    if (length <= 125) {
        frame.append(uint8_t(length + 2));
        frame.append(uint8_t(0));
        frame.append(uint8_t(0));
    } else {
        frame.append(uint16_t(0x8000 | (length + 1)), 1);
        frame.append(uint8_t(0));
    }
    if (length)
        frame.append(data, length);
    frame.append(calcLRC(frame.data(), frame.length()));
}

int32_t CRosKVQ5116Protocol::sendDeviceCommand(Channel channel, const uint8_t *data,
                                               uint16_t length, uint8_t *reply,
                                               uint32_t replyCapacity, uint32_t commandClass)
{
    const ChannelNames &names = kNames[channel];
    if (!canReadWrite())
        return -1;
    auto refuse = [&](const std::string &text, int line) {
        m_error.clear();
        m_error.m_code = 2;
        m_error.m_message = text;
        m_error.setSourceCode(
            kvxSourceText({line, __FILE__, __DATE__, __TIME__}, names.sendOperation));
        return -1;
    };
    if (length && !data)
        return refuse(std::string(names.sendOperation) + ":Invalid Param", __LINE__);
    // 126 bytes fit neither length form; above 32766 the length spills into bit 15.
    if (length == 126)
        return refuse("A data block of 126 bytes cannot be framed as a device command", __LINE__);
    if (length > 32766)
        return refuse("A data block of " + std::to_string(length)
                          + " bytes is longer than a device command holds",
                      __LINE__);

    const uint8_t typeByte = uint8_t(commandClass - 0x60);
    buildDeviceCommandFrame(m_frame, typeByte, data, length);

    if (const uint32_t block = kBlockSize[channel]) {
        // Cutting would drop the LRC and send a corrupt command.
        if (m_frame.length() > block) {
            const int32_t result = refuse(
                "A device-command frame of " + std::to_string(m_frame.length())
                    + " bytes is longer than the channel's " + std::to_string(block) + " bytes",
                __LINE__);
            m_error.setSendCommands(m_frame.data(), m_frame.length());
            return result;
        }
        while (m_frame.length() < block)
            m_frame.append(uint8_t(0));
    }

    CFrameBuffer payload;
    bool ok;
    switch (channel) {
    case ExtraChannel:
        ok = _extraSendAndAcceptBytes(typeByte, payload, 0, false);
        break;
    case ExtraI2CChannel:
        ok = _extraI2CSendAndAcceptBytes(typeByte, payload, 0, false);
        break;
    default:
        ok = _SendAndAcceptBytes(typeByte, payload, 0, false);
        break;
    }
    if (!ok) {
        m_error.m_message = names.sendFailed;
        return -1;
    }

    // The payload starts with fill bytes that put the reply data at offset 4 of the frame.
    const uint32_t n = payload.length();
    if (n == 1)
        return -1;
    if (n == 0 || n == 2)
        return 0;
    const uint32_t fill = n > 127 ? 1 : 2;
    const uint32_t count = n - fill;
    if (count > replyCapacity || !reply) {
        const int32_t result =
            refuse("Reply data of " + std::to_string(count) + " bytes exceeds the reply buffer of "
                       + std::to_string(reply ? replyCapacity : 0) + " bytes",
                   __LINE__);
        // The reply as it arrived (the exchange checked its LRC, so it is rebuilt exactly).
        CFrameBuffer received;
        received.append(typeByte);
        if (n <= 0x7F)
            received.append(uint8_t(n));
        else
            received.append(uint16_t(0x8000 | n), 1);
        received.append(payload.data(), n);
        received.append(calcLRC(received.data(), received.length()));
        m_error.setSendCommands(m_frame.data(), m_frame.length());
        m_error.setIcResponse(received.data(), received.length());
        return result;
    }
    std::memcpy(reply, payload.data() + fill, count);
    return int32_t(count);
}

int32_t CRosKVQ5116Protocol::sendATCommand(const uint8_t *data, uint16_t length, uint8_t *reply,
                                           uint32_t replyCapacity, uint32_t commandClass)
{
    return sendDeviceCommand(CommandChannel, data, length, reply, replyCapacity, commandClass);
}

int32_t CRosKVQ5116Protocol::sendI2CATCommand(const uint8_t *data, uint16_t length, uint8_t *reply,
                                              uint32_t replyCapacity, uint32_t commandClass)
{
    return sendDeviceCommand(ExtraChannel, data, length, reply, replyCapacity, commandClass);
}

int32_t CRosKVQ5116Protocol::sendI2CExtraATCommand(const uint8_t *data, uint16_t length,
                                                   uint8_t *reply, uint32_t replyCapacity,
                                                   uint32_t commandClass)
{
    return sendDeviceCommand(ExtraI2CChannel, data, length, reply, replyCapacity, commandClass);
}
