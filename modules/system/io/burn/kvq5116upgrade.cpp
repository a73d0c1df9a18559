// The device upgrade protocol of the bridge's burn method: control frames naming a command word,
// data frames carrying 4096 bytes of a package, a CRC-16 in each, and short replies whose first
// byte acknowledges. Everything travels as raw bytes through the facade.
#include "burn/kvq5116burnimagemethod.h"

#include <algorithm>
#include <cstring>

#include "burn/upgradeimage.h"
#include "facade/iobase.h"
#include "platform/clock.h"

using namespace kvx::image;

namespace {

// Offsets inside a control frame.
constexpr int kWordOffset = 8;
constexpr int kFieldOffset = 16;
constexpr int kCrcOffset = 136;
// Offsets inside a data frame.
constexpr int kDataOffset = 8;
constexpr int kDataCrcOffset = 4104;
// Reply length of the acknowledged frames and of "regrd".
constexpr int kAckReplyLength = 3;
constexpr int kRegisterReplyLength = 12;
// Tries and pause of each frame kind.
constexpr int kUpgradeTries = 3;
constexpr int kRegisterWriteTries = 1;
constexpr int kDataTries = 5;
constexpr int kTryPauseMs = 50;

void putU16(unsigned char *p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v & 0xff);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void putU32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xff);
}

// A count the facade returned, as bytes that arrived: a failed read (zero or a negative sum
// carried in the unsigned result) adds nothing, and no read adds more than was asked for.
int arrived(uint32_t result, int asked)
{
    const auto count = static_cast<int32_t>(result);
    return count <= 0 ? 0 : std::min(count, asked);
}

}  // namespace

uint16_t CKVQ5116BurnImageMethod::crc16(const unsigned char *bytes, size_t length)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= static_cast<uint16_t>(bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

void CKVQ5116BurnImageMethod::beginControlFrame(const char *word)
{
    std::memset(m_controlFrame + 2, 0, kControlFrameSize - 2);
    m_controlFrame[0] = 0x05;
    m_controlFrame[1] = 0x80;
    m_controlFrame[2] = 1;
    std::memcpy(m_controlFrame + kWordOffset, word, std::strlen(word));
}

void CKVQ5116BurnImageMethod::sealControlFrame()
{
    putU16(m_controlFrame + kCrcOffset,
           crc16(m_controlFrame + kWordOffset, kCrcOffset - kWordOffset));
}

void CKVQ5116BurnImageMethod::beginUpgradeFrame(uint16_t subCommand)
{
    beginControlFrame("upgrade");
    putU16(m_controlFrame + kFieldOffset, subCommand);
}

void CKVQ5116BurnImageMethod::logErrno(const unsigned char *reply, int received)
{
    const unsigned errorNumber = received >= 3   ? unsigned(reply[1] | reply[2] << 8)
                                 : received == 2 ? unsigned(reply[1])
                                                 : 0u;
    log(QStringLiteral("errno is 0x%1.").arg(errorNumber, 4, 16, QLatin1Char('0')));
}

bool CKVQ5116BurnImageMethod::waitAck(uint8_t code, int length)
{
    if (!m_io || length <= 0)
        return false;
    const double start = kvx::platform::monotonicMs();
    unsigned char reply[16] = {};
    length = std::min<int>(length, sizeof(reply));
    int received = 0;
    for (;;) {
        received += arrived(m_io->acceptBytes(reply + received, uint32_t(length - received)),
                            length - received);
        if (reply[0] == code)
            return true;
        if (received == length)
            break;
        kvx::platform::sleepMs(m_pollIntervalMs);
        if (kvx::platform::monotonicMs() - start >= m_replyTimeoutMs)
            break;
    }
    logErrno(reply, received);
    return false;
}

bool CKVQ5116BurnImageMethod::sendFrame(const unsigned char *frame, int length, uint8_t code,
                                        int tries, int pauseMs)
{
    if (!m_io)
        return false;
    for (int i = 0; i < tries; ++i) {
        m_io->purgePort();
        m_io->sendBytes(frame, uint32_t(length));
        if (waitAck(code, kAckReplyLength))
            return true;
        kvx::platform::sleepMs(pauseMs);
    }
    return false;
}

bool CKVQ5116BurnImageMethod::enterRescue(int timeoutMs)
{
    if (!m_io)
        return false;
    beginControlFrame("enter_rescue");
    sealControlFrame();
    m_io->purgePort();
    m_io->sendBytes(m_controlFrame, kControlFrameSize);
    const double start = kvx::platform::monotonicMs();
    do {
        unsigned char byte = 0;
        if (arrived(m_io->acceptBytes(&byte, 1), 1) == 1 && byte == kAck)
            return true;
        kvx::platform::sleepMs(m_pollIntervalMs);
    } while (kvx::platform::monotonicMs() - start < timeoutMs);
    return false;
}

bool CKVQ5116BurnImageMethod::sendAndAcceptFrame(const unsigned char *frame, int length,
                                                 uint8_t code, uint32_t *value, int replyLength)
{
    if (!m_io || replyLength < kRegisterReplyLength)
        return false;
    unsigned char reply[kRegisterReplyLength] = {};
    replyLength = kRegisterReplyLength;
    m_io->purgePort();
    m_io->sendBytes(frame, uint32_t(length));
    const double start = kvx::platform::monotonicMs();
    int received = 0;
    for (;;) {
        received += arrived(m_io->acceptBytes(reply + received, uint32_t(replyLength - received)),
                            replyLength - received);
        if (received == replyLength)
            break;
        kvx::platform::sleepMs(m_pollIntervalMs);
        if (kvx::platform::monotonicMs() - start >= m_replyTimeoutMs)
            return false;
    }
    if (value)
        *value = uint32_t(reply[8]) | uint32_t(reply[9]) << 8 | uint32_t(reply[10]) << 16
                 | uint32_t(reply[11]) << 24;
    if (reply[0] == code)
        return true;
    logErrno(reply, received);
    return false;
}

bool CKVQ5116BurnImageMethod::readRegister(uint32_t address, uint32_t *value)
{
    if (!m_io)
        return false;
    beginControlFrame("regrd");
    putU32(m_controlFrame + kFieldOffset, address);
    sealControlFrame();
    return sendAndAcceptFrame(m_controlFrame, kControlFrameSize, kAck, value, kRegisterReplyLength);
}

bool CKVQ5116BurnImageMethod::writeRegister(uint32_t address, uint32_t value)
{
    if (!m_io)
        return false;
    beginControlFrame("regwr");
    putU32(m_controlFrame + kFieldOffset, address);
    putU32(m_controlFrame + kFieldOffset + 4, value);
    sealControlFrame();
    return sendFrame(m_controlFrame, kControlFrameSize, kAck, kRegisterWriteTries, kTryPauseMs);
}

bool CKVQ5116BurnImageMethod::sendControlInfos(uint16_t chunkLength, uint16_t chunkCrc,
                                               uint32_t offset)
{
    beginUpgradeFrame(kControlInfos);
    unsigned char *f = m_controlFrame + 24;
    putU16(f, chunkLength);
    putU16(f + 2, chunkCrc);
    putU32(f + 4, offset);
    putU16(f + 10, crc16(f, 10));
    sealControlFrame();
    return sendFrame(m_controlFrame, kControlFrameSize, kAck, kUpgradeTries, kTryPauseMs);
}

bool CKVQ5116BurnImageMethod::sendPackageData(const unsigned char *chunk, uint16_t crc)
{
    std::memset(m_dataFrame, 0, kDataFrameSize);
    m_dataFrame[0] = 3;
    std::memcpy(m_dataFrame + kDataOffset, chunk, kChunkSize);
    putU16(m_dataFrame + kDataCrcOffset, crc);
    return sendFrame(m_dataFrame, kDataFrameSize, kAck, kDataTries, kTryPauseMs);
}

bool CKVQ5116BurnImageMethod::sendUpgradeCommand(uint16_t subCommand)
{
    beginUpgradeFrame(subCommand);
    sealControlFrame();
    return sendFrame(m_controlFrame, kControlFrameSize, kAck, kUpgradeTries, kTryPauseMs);
}

bool CKVQ5116BurnImageMethod::verifyPublicKey(const QByteArray &image)
{
    bool ok = false;
    if (image.size() >= kImageSizeOffset + 4) {
        const uint64_t keyBlock =
            uint64_t(readU32(image, kImageSizeOffset)) + kKeyBlockOffsetFromEnd;
        if (keyBlock + kKeyBlockLength <= uint64_t(image.size())) {
            beginUpgradeFrame(kKeyCheck);
            const QByteArray digest = sha256(image, int(keyBlock), kKeyBlockLength);
            std::memcpy(m_controlFrame + 24, digest.constData(), kDigestLength);
            sealControlFrame();
            ok = sendFrame(m_controlFrame, kControlFrameSize, kAck, kUpgradeTries, kTryPauseMs);
        }
    }
    if (!ok)
        log(QStringLiteral("Verify salve public key fail."));
    return ok;
}

bool CKVQ5116BurnImageMethod::forceUpgradeCheck(const QByteArray &image)
{
    if (image.size() < kForceMarkOffset + 4
        || readU32(image, kForceMarkOffset) != kForceUpgradeMark)
        return true;
    if (sendUpgradeCommand(kForceCheck))
        return true;
    log(QStringLiteral("Force Upgrade Check fail."));
    return false;
}

bool CKVQ5116BurnImageMethod::finishUpgrade()
{
    beginUpgradeFrame(kFinish);
    sealControlFrame();
    if (m_io) {
        m_io->purgePort();
        m_io->sendBytes(m_controlFrame, kControlFrameSize);
    }
    return true;
}

bool CKVQ5116BurnImageMethod::sendPackageStart(uint16_t subCommand, const AArray &package,
                                               const QByteArray &data, bool withSpiOffset)
{
    beginUpgradeFrame(subCommand);
    unsigned char *f = m_controlFrame + 24;
    const QByteArray name = package.get("name").toQString().toLatin1().left(kEntryNameLength);
    std::memcpy(f, name.constData(), size_t(name.size()));
    putU32(f + 16, package.get("size").toUInt());
    putU32(f + 20, package.get("spi_max_size").toUInt());
    const QByteArray digest = sha256(data.constData(), data.size());
    std::memcpy(f + 24, digest.constData(), kDigestLength);
    if (withSpiOffset)
        putU32(f + 56, package.get("spi_offset").toUInt());
    putU16(f + 62, crc16(f, 62));
    sealControlFrame();
    return sendFrame(m_controlFrame, kControlFrameSize, kAck, kUpgradeTries, kTryPauseMs);
}

struct CKVQ5116BurnImageMethod::Transfer {
    const char *name;
    uint16_t start;
    uint16_t done;
    bool withName;       // the start frame names the package (file and impdata)
    bool withSpiOffset;  // the start frame carries the flash offset (impdata)
    const char *startFailure;
    const char *doneFailure;
};

bool CKVQ5116BurnImageMethod::transferPackage(const Transfer &t, const AArray &package,
                                              const QByteArray &data)
{
    const QString name = package.get("name").toQString();
    const uint32_t size = package.get("size").toUInt();
    if (uint64_t(size) != uint64_t(data.size())) {
        log(QStringLiteral("Invalid bin file(missing data of '%1')!").arg(name));
        return false;
    }
    setProgress(0.01f);
    const bool started = t.withName ? sendPackageStart(t.start, package, data, t.withSpiOffset)
                                    : sendUpgradeCommand(t.start);
    if (!started) {
        log(QString::fromLatin1(t.startFailure));
        return false;
    }
    setProgress(0.05f);
    if (size > 0) {
        const uint32_t chunks = (size + kChunkSize - 1) / kChunkSize;
        const double step = (0.98 - 0.05) / double(chunks);
        double p = 0.05;
        const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
        for (uint32_t offset = 0; offset < size; offset += kChunkSize) {
            std::memset(m_chunkBuffer, 0, kChunkSize);
            const uint32_t n = std::min<uint32_t>(kChunkSize, size - offset);
            std::memcpy(m_chunkBuffer, bytes + offset, n);
            if (!sendControlInfos(uint16_t(n), crc16(bytes + offset, n), offset)) {
                log(QStringLiteral("[%1::%2]There is something wrong to send controll infos!")
                        .arg(QLatin1String(t.name))
                        .arg(__LINE__));
                return false;
            }
            p += step * 0.1;
            setProgress(float(p));
            if (!sendPackageData(m_chunkBuffer, crc16(m_chunkBuffer, kChunkSize))) {
                log(QStringLiteral("[%1::%2]There is something wrong to send package datas!")
                        .arg(QLatin1String(t.name))
                        .arg(__LINE__));
                return false;
            }
            p += step * 0.9;
            setProgress(float(p));
        }
    }
    if (!sendUpgradeCommand(t.done)) {
        log(QString::fromLatin1(t.doneFailure));
        return false;
    }
    setProgress(1.0f);
    return true;
}

bool CKVQ5116BurnImageMethod::upgradeFireware(const AArray &package, const QByteArray &data)
{
    static const Transfer t = {"upgradeFireware",
                               kFirmwareStart,
                               kFirmwareDone,
                               false,
                               false,
                               "There is something wrong to entry image start!",
                               "There is something wrong to entry image done!"};
    return transferPackage(t, package, data);
}

bool CKVQ5116BurnImageMethod::upgradeImpData(const AArray &package, const QByteArray &data)
{
    static const Transfer t = {"upgradeImpData",
                               kImpDataStart,
                               kImpDataDone,
                               true,
                               true,
                               "There is something wrong to entry impdata start!",
                               "There is something wrong to entry impdata done!"};
    return transferPackage(t, package, data);
}

bool CKVQ5116BurnImageMethod::upgradeFile(const AArray &package, const QByteArray &data)
{
    static const Transfer t = {"upgradeFile",
                               kFileStart,
                               kFileDone,
                               true,
                               false,
                               "There is something wrong to entry file start!",
                               "There is something wrong to entry file done!"};
    return transferPackage(t, package, data);
}
