// Device commands of the facade: one request (little-endian command number, then the payload)
// handed to the protocol, under the interprocess lock named after the capture device when the
// port is the UVC extension port; and the composite operations built on it.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/globalmutex.h"
#include "base/regex.h"
#include "facade/ioinstance.h"
#include "port/qextuvcport.h"
#include "port/uvcextensionport.h"
#include "protocol/protocol.h"
#include "protocol/roskvq5116protocol.h"

namespace {

constexpr uint32_t kCommandDeviceText = 0;
constexpr uint32_t kCommandDeviceTextAlt = 80;
constexpr uint32_t kCommandText = 100;
constexpr uint32_t kCommandDataRead = 101;
constexpr uint32_t kDataPiece = 128;
constexpr uint32_t kTextReply = 512;
// The device text keeps what a 64-byte reply held after its length word.
constexpr uint32_t kDeviceTextMax = 60;

const char *channelTag(int channel)
{
    switch (channel) {
    case 1:
        return "[I2C]";
    case 2:
        return "[I2C Extra]";
    default:
        return "[AT]";
    }
}

// The selected capture device when the port is the UVC extension port.
bool uvcDeviceOf(CPort *port, QextUVCDeviceInfo *info)
{
    auto *uvc = dynamic_cast<CUVCExtensionPort *>(port);
    if (!uvc)
        return false;
    *info = uvc->deviceInfo();
    return true;
}

void putLe32(uint8_t *b, uint32_t v)
{
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
    b[2] = uint8_t(v >> 16);
    b[3] = uint8_t(v >> 24);
}

uint32_t le32(const uint8_t *b)
{
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

}  // namespace

QString CIoInstance::deviceLockName(const QString &serial, int pid, int vid)
{
    // Every run of characters outside letters, digits and underscore is removed.
    static const CRegex outside("[^0-9a-zA-Z_]+");
    const std::string text = serial.toUtf8().toStdString();
    std::string cleaned;
    std::vector<std::string> match;
    size_t offset = 0;
    for (;;) {
        const size_t from = offset;
        if (!outside.findAndConsume(text, offset, &match)) {
            cleaned.append(text, from, std::string::npos);
            break;
        }
        cleaned.append(text, from, offset - match[0].size() - from);
    }
    return QStringLiteral("Global\\wqlnbrxeyotgha_%1_%2_%3")
        .arg(QString::fromLatin1(cleaned.data(), int(cleaned.size())))
        .arg(pid, 4, 16, QLatin1Char('0'))
        .arg(vid, 4, 16, QLatin1Char('0'));
}

int32_t CIoInstance::deviceCommand(int channel, bool locked, uint32_t command,
                                   const uint8_t *payload, uint8_t *reply, uint16_t payloadLength,
                                   uint32_t commandClass, uint32_t replyCapacity)
{
    if (!requireProtocol())
        return -1;
    // The request length travels as 16 bits, and a payload length needs its bytes.
    if (payloadLength > 0xFFFF - 4 || (payloadLength > 0 && !payload))
        return -1;

    const QString tag = QLatin1String(channelTag(channel));
    QString lockName;
    bool haveLock = false;
    QextUVCDeviceInfo info;
    if (locked && uvcDeviceOf(m_port, &info)) {
        lockName = deviceLockName(info.serialNum, info.pid, info.vid);
        CGlobalMutex *mutex = CGlobalMutex::instance(lockName);
        haveLock = mutex && mutex->lock();
        // A failed lock is reported and the command goes out unprotected.
        if (!haveLock)
            logCritical(tag + QStringLiteral("Fail to lock mutex.Err:") + lockName);
    }

    std::vector<uint8_t> request(size_t(payloadLength) + 4);
    putLe32(request.data(), command);
    if (payloadLength > 0)
        std::memcpy(request.data() + 4, payload, payloadLength);
    const uint16_t requestLength = static_cast<uint16_t>(payloadLength + 4);

    int32_t result = -1;
    switch (channel) {
    case 1:
        result = m_protocol->sendI2CATCommand(request.data(), requestLength, reply, replyCapacity,
                                              commandClass);
        break;
    case 2:
        result = m_protocol->sendI2CExtraATCommand(request.data(), requestLength, reply,
                                                   replyCapacity, commandClass);
        break;
    default:
        result = m_protocol->sendATCommand(request.data(), requestLength, reply, replyCapacity,
                                           commandClass);
        break;
    }

    if (haveLock) {
        CGlobalMutex *mutex = CGlobalMutex::instance(lockName);
        if (!mutex || !mutex->unlock())
            logCritical(tag + QStringLiteral("Fail to unlock mutex.Err:") + lockName);
    }
    return result;
}

int32_t CIoInstance::sendATCommand(uint32_t command, const uint8_t *payload, uint8_t *reply,
                                   uint16_t payloadLength, uint32_t commandClass,
                                   uint32_t replyCapacity)
{
    return deviceCommand(0, true, command, payload, reply, payloadLength, commandClass,
                         replyCapacity);
}

int32_t CIoInstance::sendI2CATCommand(uint32_t command, const uint8_t *payload, uint8_t *reply,
                                      uint16_t payloadLength, uint32_t commandClass,
                                      uint32_t replyCapacity)
{
    return deviceCommand(1, true, command, payload, reply, payloadLength, commandClass,
                         replyCapacity);
}

int32_t CIoInstance::sendI2CExtraATCommand(uint32_t command, const uint8_t *payload, uint8_t *reply,
                                           uint16_t payloadLength, uint32_t commandClass,
                                           uint32_t replyCapacity)
{
    return deviceCommand(2, true, command, payload, reply, payloadLength, commandClass,
                         replyCapacity);
}

int32_t CIoInstance::transactAT(uint32_t command, const uint8_t *payload, uint8_t *reply,
                                uint16_t payloadLength, uint32_t commandClass,
                                uint32_t replyCapacity)
{
    return sendATCommand(command, payload, reply, payloadLength, commandClass, replyCapacity);
}

int32_t CIoInstance::sendATCommandUnlocked(uint32_t command, const uint8_t *payload, uint8_t *reply,
                                           uint16_t payloadLength, uint32_t commandClass,
                                           uint32_t replyCapacity)
{
    return deviceCommand(0, false, command, payload, reply, payloadLength, commandClass,
                         replyCapacity);
}

int32_t CIoInstance::sendATCommandOnce(uint32_t command, const uint8_t *payload, uint8_t *reply,
                                       uint16_t payloadLength, uint32_t commandClass,
                                       uint32_t replyCapacity)
{
    // The protocol's try count is 1 for this command only (0 stays 0: nothing is sent).
    struct SingleTry {
        CProtocol *protocol;
        uint32_t tries;
        explicit SingleTry(CProtocol *p) : protocol(p), tries(p ? p->m_tryCount : 0)
        {
            if (protocol)
                protocol->m_tryCount = std::min<uint32_t>(tries, 1);
        }
        ~SingleTry()
        {
            if (protocol)
                protocol->m_tryCount = tries;
        }
    } once(m_protocol);
    return deviceCommand(0, true, command, payload, reply, payloadLength, commandClass,
                         replyCapacity);
}

bool CIoInstance::readATData(uint32_t offset, uint32_t length, uint8_t *buffer)
{
    if (!buffer && length > 0)
        return false;
    if (g_progressCallback)
        g_progressCallback(0.0f);
    if (length > 0)
        std::memset(buffer, 0, length);
    for (uint32_t start = 0; start < length; start += kDataPiece) {
        const uint32_t size = std::min(kDataPiece, length - start);
        uint8_t payload[8];
        putLe32(payload, offset + start);
        putLe32(payload + 4, size);
        uint8_t reply[kDataPiece];
        std::memset(reply, 0, sizeof reply);
        const int32_t result =
            sendATCommand(kCommandDataRead, payload, reply, sizeof payload, 0, sizeof reply);
        // Every negative result is a failed exchange, the carrier's -1 included.
        if (result < 0)
            return false;
        std::memcpy(buffer + start, reply, size);
        if (g_progressCallback)
            g_progressCallback(static_cast<float>(double(start + size) / double(length)));
    }
    if (g_progressCallback)
        g_progressCallback(1.0f);
    return true;
}

bool CIoInstance::runATTextCommand(const char *text, int32_t *first, uint32_t *second)
{
    if (!text)
        return false;
    // The device takes the text's bytes (UTF-8) and a terminating zero.
    const size_t bytes = std::strlen(text) + 1;
    if (bytes > 0xFFFF - 4)
        return false;
    uint8_t reply[kTextReply];
    std::memset(reply, 0, sizeof reply);
    const int32_t result = sendATCommand(kCommandText, reinterpret_cast<const uint8_t *>(text),
                                         reply, static_cast<uint16_t>(bytes), 0, sizeof reply);
    if (result == -2 || result == -22)
        return false;
    const uint32_t secondWord = le32(reply + 4);
    if (first)
        *first = static_cast<int32_t>(le32(reply));
    if (second)
        *second = secondWord;
    return secondWord != 0;
}

std::string CIoInstance::queryDeviceText(int flag)
{
    if (!dynamic_cast<CRosKVQ5116Protocol *>(m_protocol))
        return std::string();
    uint8_t reply[kTextReply];
    std::memset(reply, 0, sizeof reply);
    const int32_t received = sendATCommand(flag ? kCommandDeviceText : kCommandDeviceTextAlt,
                                           nullptr, reply, 0, 1, sizeof reply);
    if (received < 0)
        return std::string();
    const uint32_t textBytes = received > 4 ? uint32_t(received) - 4 : 0;
    const uint32_t n = std::min({le32(reply), kDeviceTextMax, textBytes});
    return std::string(reinterpret_cast<const char *>(reply + 4), n);
}

CIoDeviceInfoRecord CIoInstance::getDeviceInfoRecord() { return CIoDeviceInfoRecord(); }
