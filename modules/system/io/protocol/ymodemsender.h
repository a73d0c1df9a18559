#pragma once
// Sends one file to a receiver with the YMODEM batch protocol (CRC-16, 128- and 1024-byte
// blocks): block 0 with the name and size, the data blocks, EOT and the empty closing block 0.
// A state machine over the bytes the receiver sends; it talks through its protocol's purgePort,
// sendBytes and acceptBytes.
#include <cstdint>
#include <string>

#include <QByteArray>
#include <QString>

#include "base/aarray.h"

class CProtocol;

class CYmodemSender {
public:
    // Outcome codes.
    enum Result : uint32_t {
        ResultHeader = 0,     // block 0 built, transfer running
        ResultData = 1,       // a data block built, transfer running
        ResultDone = 2,       // the closing block was acknowledged
        ResultCancelled = 3,  // cancelled, silent receiver, failed write or unusable port
        ResultNoise = 4,      // too many unexpected bytes
        ResultRefused = 5,    // too many NAK / repeated 'C', or block 0 not buildable
    };
    enum State : uint32_t {
        Idle = 0,
        WaitStart = 1,
        HeaderSent = 2,
        Data = 3,
        EotSent = 4,
        FinalSent = 5,
    };

    explicit CYmodemSender(CProtocol *protocol);
    CYmodemSender(const CYmodemSender &) = delete;
    CYmodemSender &operator=(const CYmodemSender &) = delete;

    // Runs one whole transfer with "filePath" and "timeParam" (JSON text) of the parameters;
    // returns the outcome code.
    uint32_t send(const AArray &params);
    // Reads the whole file; 0 when it cannot be opened, is empty or is 4 GiB or larger.
    uint32_t loadFile(const QString &path);
    // Fills the data of block 0 (kind 0) or of the next data block (kind 1), or only sets the
    // outcome (kinds 2 to 4); returns 6, 4 or 24 and reports progress.
    uint32_t buildPacket(uint32_t kind);
    // Waits up to 10 s for the receiver's next byte; CAN when none came.
    uint8_t readByte(uint32_t count);
    bool sendPacket();
    void cancel();
    void step();

    uint32_t result() const { return m_result; }
    uint32_t state() const { return m_state; }
    double progress() const { return m_progress; }

    // CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection, no final XOR).
    static uint16_t crc16(const uint8_t *data, uint32_t length);

    static constexpr uint32_t kPacketCapacity = 1029;
    static constexpr double kByteTimeoutMs = 10000.0;

private:
    void clearCounters();
    void giveUp(uint32_t kind);
    // The header and CRC around the data area that buildPacket filled.
    void completeBlock(uint32_t number);
    void putCancelBytes();
    void putEot();
    void putClosingBlock();
    // What every state but WaitStart does with a byte it does not expect.
    void unexpectedByte();
    // NAK (and repeated 'C') handling shared by the states.
    bool countError();
    void resendOrCancel();

    CProtocol *m_protocol;
    QByteArray m_fileData;
    uint32_t m_readPos = 0;
    double m_progress = 0.0;
    uint32_t m_result = 0;
    uint32_t m_state = Idle;
    QString m_filePath;
    uint32_t m_fileSize = 0;
    uint32_t m_sent = 0;
    uint32_t m_timeDivide = 0;
    uint32_t m_timeMax = 0;
    uint32_t m_errorMax = 0;
    uint32_t m_isBurn = 0;
    uint32_t m_oddCount = 0;
    uint32_t m_errorCount = 0;
    uint32_t m_blockNumber = 0;
    uint8_t m_rx[16] = {};
    uint8_t m_packet[kPacketCapacity] = {};
    uint32_t m_packetLength = 0;
    uint32_t m_dataSize = 0;
    int64_t m_timerStart = 0;
    int64_t m_timerFrequency = 0;
};
