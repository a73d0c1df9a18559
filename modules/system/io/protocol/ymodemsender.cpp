#include "protocol/ymodemsender.h"

#include <cstring>

#include <QFile>
#include <QFileInfo>

#include "platform/clock.h"
#include "protocol/protocol.h"

namespace {
constexpr uint8_t SOH = 0x01;
constexpr uint8_t STX = 0x02;
constexpr uint8_t EOT = 0x04;
constexpr uint8_t ACK = 0x06;
constexpr uint8_t NAK = 0x15;
constexpr uint8_t CAN = 0x18;
constexpr uint8_t START = 'C';

bool isAbort(uint8_t b) { return b == CAN || b == 'A' || b == 'a'; }
}  // namespace

CYmodemSender::CYmodemSender(CProtocol *protocol) : m_protocol(protocol) {}

uint16_t CYmodemSender::crc16(const uint8_t *data, uint32_t length)
{
    uint16_t crc = 0;
    for (uint32_t i = 0; i < length; ++i) {
        crc = uint16_t(crc ^ (uint16_t(data[i]) << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

uint32_t CYmodemSender::send(const AArray &params)
{
    m_result = ResultHeader;
    AArray time = AArray::fromJson(params.get("timeParam").toQString());
    const QString path = params.get("filePath").toQString();
    // A key missing from the text counts as 0.
    m_timeDivide = time.get("timeDivide").toUInt();
    m_timeMax = time.get("timeMax").toUInt();
    m_errorMax = time.get("errorMax").toUInt();
    m_isBurn = time.get("isBurn").toUInt();
    m_fileSize = loadFile(path);
    m_filePath = path;
    if (m_protocol && m_protocol->portIsOk()) {
        while (m_result < ResultDone)
            step();
    } else {
        cancel();
    }
    return m_result;
}

uint32_t CYmodemSender::loadFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const qint64 size = file.size();
    // Sizes and positions are 32-bit: a file of 4 GiB or more is treated as unreadable, so the
    // transfer ends with outcome 5 before anything is sent.
    if (size <= 0 || size > qint64(0xFFFFFFFFu))
        return 0;
    m_fileData = file.readAll();
    if (qint64(m_fileData.size()) != size) {
        m_fileData.clear();
        return 0;
    }
    m_readPos = 0;
    m_sent = 0;
    return uint32_t(size);
}

void CYmodemSender::clearCounters()
{
    m_oddCount = 0;
    m_errorCount = 0;
    m_blockNumber = 0;
}

uint32_t CYmodemSender::buildPacket(uint32_t kind)
{
    std::memset(m_packet, 0, sizeof m_packet);
    uint32_t answer = 24;
    uint8_t *data = m_packet + 3;
    if (kind == 0) {
        QByteArray header;
        bool fits = false;
        if (!m_fileData.isEmpty() && m_fileSize > 0 && !m_filePath.isEmpty()) {
            header = QFileInfo(m_filePath).fileName().toLocal8Bit();
            if (m_isBurn != 0)
                header.append('\0');
            header.append(QByteArray::number(m_fileSize));
            // A name and size that do not fit the 128 data bytes refuse the transfer as an
            // unreadable file does, rather than overrun the block.
            fits = header.size() <= 128;
        }
        if (fits) {
            std::memcpy(data, header.constData(), size_t(header.size()));
            m_sent = 0;
            m_readPos = 0;
            m_dataSize = 128;
            m_result = ResultHeader;
            answer = 6;
        } else {
            m_result = ResultRefused;
        }
    } else if (kind == 1) {
        m_result = ResultData;
        if (m_sent >= m_fileSize) {
            answer = 4;
        } else {
            const uint32_t remaining = m_fileSize - m_sent;
            const uint32_t n = remaining > 1024 ? 1024 : remaining;
            m_dataSize = remaining > 128 ? 1024 : 128;
            std::memcpy(data, m_fileData.constData() + m_readPos, n);
            m_readPos += n;
            m_sent += n;
            m_progress = double(m_sent) / double(m_fileSize);
            answer = 6;
        }
    } else if (kind >= 2 && kind <= 4) {
        m_result = kind;
        answer = kind == 2 ? 6 : 24;
    } else {
        m_result = ResultRefused;
    }
    if (m_protocol)
        m_protocol->reportProgress(m_progress);
    else if (g_progressCallback)
        g_progressCallback(float(m_progress));
    return answer;
}

uint8_t CYmodemSender::readByte(uint32_t count)
{
    if (count == 0)
        count = 1;
    if (count > sizeof m_rx)
        count = sizeof m_rx;
    std::memset(m_rx, 0, sizeof m_rx);
    m_timerStart = int64_t(kvx::platform::counter());
    m_timerFrequency = int64_t(kvx::platform::counterFrequency());
    for (;;) {
        if (m_protocol->acceptBytes(m_rx, count) > 0)
            return m_rx[0];
        const int64_t now = int64_t(kvx::platform::counter());
        const double elapsed = m_timerFrequency
                                   ? double(now - m_timerStart) / double(m_timerFrequency) * 1000.0
                                   : kByteTimeoutMs;
        if (elapsed >= kByteTimeoutMs)
            return CAN;
    }
}

bool CYmodemSender::sendPacket()
{
    m_protocol->purgePort(0);
    return m_protocol->sendBytes(m_packet, m_packetLength);
}

void CYmodemSender::putCancelBytes()
{
    std::memset(m_packet, CAN, 5);
    m_packetLength = 5;
}

void CYmodemSender::putEot()
{
    m_packet[0] = EOT;
    m_packetLength = 1;
}

void CYmodemSender::putClosingBlock()
{
    std::memset(m_packet, 0, 133);
    m_packet[0] = SOH;
    m_packet[1] = 0x00;
    m_packet[2] = 0xFF;
    const uint16_t crc = crc16(m_packet + 3, 128);
    m_packet[131] = uint8_t(crc >> 8);
    m_packet[132] = uint8_t(crc);
    m_packetLength = 133;
}

void CYmodemSender::completeBlock(uint32_t number)
{
    m_packet[0] = m_dataSize == 1024 ? STX : SOH;
    m_packet[1] = uint8_t(number);
    m_packet[2] = uint8_t(255 - uint8_t(number));
    const uint16_t crc = crc16(m_packet + 3, m_dataSize);
    m_packet[3 + m_dataSize] = uint8_t(crc >> 8);
    m_packet[4 + m_dataSize] = uint8_t(crc);
    m_packetLength = m_dataSize + 5;
}

void CYmodemSender::cancel()
{
    clearCounters();
    m_result = ResultCancelled;
    m_state = Idle;
    putCancelBytes();
    sendPacket();
}

void CYmodemSender::giveUp(uint32_t kind)
{
    clearCounters();
    m_state = Idle;
    putCancelBytes();
    if (!sendPacket())
        cancel();
    buildPacket(kind);
}

void CYmodemSender::resendOrCancel()
{
    if (!sendPacket())
        cancel();
}

bool CYmodemSender::countError()
{
    ++m_errorCount;
    if (m_errorCount > m_errorMax) {
        giveUp(ResultRefused);
        return false;
    }
    return true;
}

void CYmodemSender::unexpectedByte()
{
    ++m_oddCount;
    // 64-bit, so a "timeDivide" of 4294967295 divides by 2^32 rather than by 0.
    const uint64_t divide = uint64_t(m_timeDivide) + 1;
    if (m_oddCount / divide > m_timeMax) {
        giveUp(ResultNoise);
        return;
    }
    if (m_oddCount % divide == 0)
        resendOrCancel();
}

void CYmodemSender::step()
{
    if (m_state == Idle) {
        clearCounters();
        m_state = WaitStart;
        return;
    }
    if (m_state == WaitStart) {
        m_progress = 0.0;
        const uint8_t b = readByte(1);
        if (b == START) {
            if (buildPacket(0) == 6) {
                completeBlock(0);
                clearCounters();
                m_state = HeaderSent;
                resendOrCancel();
            } else {
                m_state = Idle;
                putCancelBytes();
                if (!sendPacket())
                    cancel();
            }
        } else if (isAbort(b)) {
            cancel();
        } else {
            // Nothing is resent while waiting for the start.
            ++m_oddCount;
            if (m_oddCount / (uint64_t(m_timeDivide) + 1) > m_timeMax)
                giveUp(ResultNoise);
        }
        return;
    }

    const uint8_t b = readByte(1);
    if (isAbort(b)) {
        cancel();
        return;
    }
    // A NAK (and in the last state a repeated 'C') asks for the same packet again.
    const bool again = b == NAK || (m_state > EotSent && b == START);
    if (again && m_state != EotSent) {
        if (countError())
            resendOrCancel();
        return;
    }
    switch (m_state) {
    case HeaderSent:
        // Only the first ACK builds block 1. A repeated one (noise on the line) would build the
        // next data under block number 1 and silently drop the file's first block, so it counts
        // as an unexpected byte.
        if (b == ACK && m_blockNumber == 0) {
            // Block 1 is built now and goes out on the receiver's next 'C'.
            buildPacket(1);
            completeBlock(1);
            clearCounters();
            m_blockNumber = 1;
            return;
        }
        if (b == START) {
            if (!countError())
                return;
            m_oddCount = 0;
            m_errorCount = 0;
            // Before the ACK this stays in HeaderSent (block 0 again), after it goes to Data.
            m_state += m_blockNumber;
            resendOrCancel();
            return;
        }
        break;
    case Data:
        if (b == ACK) {
            if (buildPacket(1) == 6) {
                ++m_blockNumber;
                completeBlock(m_blockNumber);
                m_oddCount = 0;
                m_errorCount = 0;
            } else {
                clearCounters();
                putEot();
                m_state = EotSent;
            }
            resendOrCancel();
            return;
        }
        break;
    case EotSent:
        if (b == NAK) {
            clearCounters();
            resendOrCancel();
            return;
        }
        if (b == START) {
            putClosingBlock();
            clearCounters();
            m_state = FinalSent;
            resendOrCancel();
            return;
        }
        break;
    default:
        if (b == ACK) {
            clearCounters();
            m_state = Idle;
            buildPacket(2);
            return;
        }
        break;
    }
    unexpectedByte();
}
