#pragma once
// The burn method of the capture bridge: reads, checks and builds upgrade images and burns them
// through the device's upgrade handler.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "base/aarray.h"
#include "burn/burnmethod.h"

class CKVQ5116BurnImageMethod : public CBurnMethod {
public:
    // Room of the output of getCustomerVersion: the most a built package holds.
    static constexpr uint32_t kCustomerVersionCapacity = 4096;
    // Burn parameter and environment variable that give the key block of built images.
    static constexpr const char *kImageKeyParam = "image-key";
    static constexpr const char *kImageKeyEnv = "KVXIO_IMAGE_KEY";

    CKVQ5116BurnImageMethod();
    ~CKVQ5116BurnImageMethod() override;

    bool burn(const char *data, uint32_t size) override;
    // Copies the image's "CUSTOMER_VER" package into output, which has room for
    // kCustomerVersionCapacity bytes.
    bool getCustomerVersion(const char *data, uint32_t size, char *output) override;
    // Builds a multi-package image from the list of {"type", "file"} tables (completed in place).
    bool buildImage(AArray &packages, QByteArray &output) override;
    bool readRegister(uint32_t address, uint32_t *value) override;
    bool writeRegister(uint32_t address, uint32_t value) override;
    // Selects the device with the identity again; its port settings, or an empty table.
    virtual AArray reselectDevice(const QString &serialNum, int vid, int pid, bool reopen);

    // Checks an image package by package; its package table, or an empty table after one
    // logged message. Appends the pairs of a "USB_INFO" package to the USB-ID list.
    AArray parseImage(const QByteArray &image);
    // Wraps raw data into a one-package image named by the parameters' "name".
    bool encodeImage(QByteArray &data, const AArray &params);

    // The {"vid", "pid"} tables read from images so far.
    const AArray &usbIds() const { return m_usbIds; }

    // ---- device upgrade protocol ----
    // Frame sizes, acknowledge byte and the sub-commands of "upgrade".
    static constexpr int kControlFrameSize = 138;
    static constexpr int kChunkSize = 4096;
    static constexpr int kDataFrameSize = 4106;
    static constexpr uint8_t kAck = 6;
    enum UpgradeCommand : uint16_t {
        kControlInfos = 0xEE00,
        kFirmwareStart = 0xEE01,
        kFirmwareDone = 0xEE02,
        kFileStart = 0xEE03,
        kFileDone = 0xEE04,
        kKeyCheck = 0xEE05,
        kFinish = 0xEE06,
        kImpDataStart = 0xEE07,
        kImpDataDone = 0xEE08,
        kForceCheck = 0xEE0B,
    };

    // CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection, no final XOR).
    static uint16_t crc16(const unsigned char *bytes, size_t length);

    // Reads a reply of up to `length` bytes; true as soon as byte 0 is `code`.
    bool waitAck(uint8_t code, int length);
    // Up to `tries` times: purge, send, await the acknowledge; `pauseMs` after each failed try.
    bool sendFrame(const unsigned char *frame, int length, uint8_t code, int tries, int pauseMs);
    // Sends "enter_rescue" and waits up to timeoutMs for the acknowledge byte.
    bool enterRescue(int timeoutMs);
    // Sends once and reads a `replyLength`-byte reply whose bytes 8-11 are a value.
    bool sendAndAcceptFrame(const unsigned char *frame, int length, uint8_t code, uint32_t *value,
                            int replyLength);
    bool sendControlInfos(uint16_t chunkLength, uint16_t chunkCrc, uint32_t offset);
    bool sendPackageData(const unsigned char *chunk, uint16_t crc);
    bool sendUpgradeCommand(uint16_t subCommand);
    bool verifyPublicKey(const QByteArray &image);
    bool forceUpgradeCheck(const QByteArray &image);
    bool finishUpgrade();
    // Transfer of one package (a table of parseImage and its data).
    bool upgradeFireware(const AArray &package, const QByteArray &data);
    bool upgradeImpData(const AArray &package, const QByteArray &data);
    bool upgradeFile(const AArray &package, const QByteArray &data);

    // ---- burn flow ----
    bool upgrade(const QByteArray &image);
    // 0: saves the device state and reconnects; 1: restores it.
    bool saveDeviceState(int flag);
    // Reads the vendor and product id from the device (commands 23 and 25).
    void readUsbIds(uint32_t *vid, uint32_t *pid);
    void readUsbIds(bool read, uint32_t *vid, uint32_t *pid);
    // The state saved by the last saveDeviceState(0).
    static const AArray &savedDeviceState();

    // The last control frame and data frame built.
    const unsigned char *controlFrame() const { return m_controlFrame; }
    const unsigned char *dataFrame() const { return m_dataFrame; }

    // The 256-byte key block for built images: the parameters' "image-key" (512 hex digits)
    // when given, else the file named by KVXIO_IMAGE_KEY (256 raw bytes, or 512 hex digits
    // and an optional line break). False with a message when there is none or it is malformed.
    static bool imageKey(const AArray &params, QByteArray &key, QString &message);

protected:
    // imageKey, logging its message on failure.
    bool loadImageKey(const AArray &params, QByteArray &key);
    // Logs "Need more space(size: %1,remain: %2)!".
    void logNoRoom(qint64 size, qint64 remain);
    // Pieces of a built image, written into a zeroed buffer of the image's full length: the
    // header fields, one package entry, and at the end the header digest and the key block.
    static void writeHeader(char *image, int count, uint32_t imageSize);
    static void writeEntry(char *image, int index, const QByteArray &name, uint32_t offset,
                           uint32_t size, uint32_t spiOffset, uint32_t spiMaxSize,
                           uint32_t fileType, const QByteArray &digest);
    static void finishImage(char *image, int count, uint32_t imageSize, const QByteArray &key);

    // Starts a control frame with the command word; fields follow from byte 16.
    void beginControlFrame(const char *word);
    // Writes the frame CRC over bytes 8 to 135.
    void sealControlFrame();
    // Starts an "upgrade" control frame with the sub-command.
    void beginUpgradeFrame(uint16_t subCommand);
    // The start frame of a file or impdata package.
    bool sendPackageStart(uint16_t subCommand, const AArray &package, const QByteArray &data,
                          bool withSpiOffset);
    // The common transfer of upgradeFireware, upgradeImpData and upgradeFile.
    struct Transfer;
    bool transferPackage(const Transfer &transfer, const AArray &package, const QByteArray &data);
    // Logs "errno is 0x%1." with the error number in bytes 1-2 of a reply.
    void logErrno(const unsigned char *reply, int received);
    // One device command without the device lock; a zeroed reply of 512 bytes.
    int32_t deviceCommand(uint32_t number, unsigned char *reply);
    // Polls reselectDevice with the identity until it is found 20 times in a row or 200 polls
    // are made; whether the last poll found it.
    bool pollDevice(const QString &serial, int vid, int pid);

    unsigned char m_controlFrame[kControlFrameSize];
    unsigned char m_chunkBuffer[kChunkSize];
    unsigned char m_dataFrame[kDataFrameSize];
    int m_replyTimeoutMs = 5000;
    int m_pollIntervalMs = 10;
    int m_rescueAttemptLimit = 20;
    AArray m_usbIds;
};
