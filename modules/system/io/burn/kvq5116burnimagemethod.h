#pragma once
// The burn method of the capture bridge: reads, checks and builds upgrade images and burns them
// through the device's upgrade handler.
#include <QByteArray>
#include <QString>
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

    unsigned char m_controlFrame[138];
    unsigned char m_chunkBuffer[4096];
    int m_replyTimeoutMs = 5000;
    int m_pollIntervalMs = 10;
    int m_rescueAttemptLimit = 20;
    AArray m_usbIds;
};
