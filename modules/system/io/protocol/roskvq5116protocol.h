#pragma once
// The capture bridge's protocol in its running-firmware state: the version-2 protocol plus the
// carrier of numbered device commands. A data block (little-endian command number and request
// bytes) is wrapped in a device-command frame, sent over one of the port's three channels, and
// the verified reply data is copied into the caller's buffer. The carrier's own retrying
// exchange replaces the version-2 frame-buffer exchange, so register access on the bridge runs
// through it too.
#include <cstdint>
#include <vector>

#include "protocol/roscmdv2protocol.h"

class CRosKVQ5116Protocol : public CRosCmdV2Protocol {
public:
    explicit CRosKVQ5116Protocol(CPort *port);
    ~CRosKVQ5116Protocol() override;

    void setPort(CPort *port) override;
    bool sendBytes(const uint8_t *bytes, uint32_t length) override;

    // Device command on the command channel, the extra channel (frame filled to 150 bytes)
    // and the extra I2C channel (filled to 525 bytes). Result: the count of reply-data bytes
    // copied into reply (never more than replyCapacity), or -1.
    int32_t sendATCommand(const uint8_t *data, uint16_t length, uint8_t *reply,
                          uint32_t replyCapacity, uint32_t commandClass) override;
    int32_t sendI2CATCommand(const uint8_t *data, uint16_t length, uint8_t *reply,
                             uint32_t replyCapacity, uint32_t commandClass) override;
    int32_t sendI2CExtraATCommand(const uint8_t *data, uint16_t length, uint8_t *reply,
                                  uint32_t replyCapacity, uint32_t commandClass) override;

    // Builds the request frame of a data block into frame: type byte, length (one byte up to 125
    // data bytes, else two with the top bit set), the zero bytes that put the data block at
    // offset 4, the data block and the LRC. Lengths of 126 and above 32766 do not fit; callers
    // refuse them first.
    static void buildDeviceCommandFrame(CFrameBuffer &frame, uint8_t typeByte, const uint8_t *data,
                                        uint16_t length);

    // AP tables in the carrier's long form: every piece of 256 bytes carries its own header
    // (addresses counted in units of size / address count) and no header or finish frame
    // frames the transfer; the read fills exactly size bytes.
    bool readAPTableEx(uint16_t id, uint32_t start, uint32_t end, uint32_t size, uint8_t option1,
                       uint8_t option2, uint8_t *data) override;
    bool writeAPTableEx(uint16_t id, uint32_t start, uint32_t end, uint32_t size, uint8_t option1,
                        uint8_t option2, const uint8_t *data, bool chunked) override;

    // The version-2 caller-buffer exchange, unchanged.
    bool _SendAndAcceptBytes(uint8_t cmd, unsigned char *reply, uint32_t *length, uint32_t extraMs,
                             bool chunked) override;
    // Retrying exchange on the command channel: 2000 ms plus extraMs for every try.
    bool _SendAndAcceptBytes(uint8_t typeByte, CFrameBuffer &replyFrame, uint32_t extraMs,
                             bool whole) override;
    // The same exchange on the extra and the extra I2C channel.
    virtual bool _extraSendAndAcceptBytes(uint8_t typeByte, CFrameBuffer &replyFrame,
                                          uint32_t extraMs, bool whole);
    virtual bool _extraI2CSendAndAcceptBytes(uint8_t typeByte, CFrameBuffer &replyFrame,
                                             uint32_t extraMs, bool whole);

private:
    // Receive area of the exchange; kept so that later exchanges reuse its storage.
    std::vector<uint8_t> m_replyBytes;

    enum Channel { CommandChannel = 0, ExtraChannel = 1, ExtraI2CChannel = 2 };
    bool exchange(Channel channel, uint8_t typeByte, CFrameBuffer &replyFrame, uint32_t extraMs,
                  bool whole);
    int32_t sendDeviceCommand(Channel channel, const uint8_t *data, uint16_t length, uint8_t *reply,
                              uint32_t replyCapacity, uint32_t commandClass);
};
