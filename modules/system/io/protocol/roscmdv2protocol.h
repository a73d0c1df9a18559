#pragma once
// ROS debug-command protocol, version 2: every request is one short frame (command byte,
// length, payload, LRC) answered by a frame of the same shape that echoes the command byte, or
// carries its complement when the chip's kernel refused the request. Register, memory, port,
// scattered and I2C transfers and stop/run are built on two exchange workers, which subclasses
// may replace to change the transport.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "protocol/baserosprotocol.h"
#include "protocol/framebuffer.h"
#include "protocol/rosv2records.h"

class CIoDMAStatus;
class CRosCmdV2ProtocolParser;

class CRosCmdV2Protocol : public CBaseROSProtocol {
public:
    explicit CRosCmdV2Protocol(CPort *port);
    // Frees the request parser (clearing the port's pointer to it when the port still holds
    // it) and the DMA status tree.
    ~CRosCmdV2Protocol() override;

    // Stores the port and hands it the request parser; a null port is accepted.
    void setPort(CPort *port) override;
    bool stop(uint32_t mode) override;
    bool run() override;

    bool readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t width) override;
    bool writeBytes(uint32_t address, const void *bytes, uint32_t length, uint8_t width) override;
    bool MultiRead(const uint32_t *addresses, uint32_t *values, uint32_t count) override;
    bool MultiWrite(const uint32_t *addresses, const uint32_t *values, uint32_t count) override;
    bool readBytesI2C(uint32_t address, uint8_t *buffer, int32_t length) override;
    bool writeBytesI2C(uint32_t address, const uint8_t *bytes, int32_t length) override;
    bool portRead(uint32_t address, uint32_t *words, uint32_t count) override;
    bool portWrite(uint32_t address, const uint32_t *words, uint32_t count) override;

    // AP tables: the short forms move up to 65280 bytes in pieces of 256, the long forms up to
    // 255 pieces of 2046 bytes (the read delivers size + 1 bytes) and report progress.
    bool readAPTable(uint32_t id, uint16_t size, uint8_t *data) override;
    bool writeAPTable(uint32_t id, uint16_t size, const uint8_t *data) override;
    bool readAPTableEx(uint16_t id, uint32_t start, uint32_t end, uint32_t size, uint8_t option1,
                       uint8_t option2, uint8_t *data) override;
    bool writeAPTableEx(uint16_t id, uint32_t start, uint32_t end, uint32_t size, uint8_t option1,
                        uint8_t option2, const uint8_t *data, bool chunked) override;

    // ---- raw, text, handshake and target commands (no register gate) ----
    // *replyLength is the capacity of reply on entry and the reply frame's length on return.
    bool sendRawCommand(const uint8_t *bytes, uint32_t length, uint8_t *reply,
                        uint32_t *replyLength) override;
    bool sendEot() override;
    bool sendEnquiry() override;
    bool sendStxCode07(const char *code) override;
    bool sendStxCode08(const char *code) override;
    // The reply line (without its carriage return) goes into reply with a terminating NUL.
    bool sendTextCommand(const char *text, uint8_t *reply, uint64_t capacity) override;
    bool readTargetWords(uint8_t target, uint32_t address, uint32_t *words, int32_t count) override;
    bool writeTargetWords(uint8_t target, uint32_t address, const uint32_t *words,
                          int32_t count) override;
    int32_t sendTargetBytes(uint8_t target, const uint8_t *data, int32_t length,
                            uint8_t *reply) override;

    // ---- bus monitor and bandwidth check ----
    bool StartBusMonitor(const uint32_t *addresses, uint32_t count) override;
    bool StopBusMonitor(uint32_t *values, uint32_t count) override;
    bool BW_Check_Start(uint8_t mode, uint32_t address, uint8_t count,
                        const uint8_t *entries) override;
    bool BW_Check_Get_Info(uint8_t selector, BWCheckInfo *info) override;
    bool BW_Check_Stop() override;
    int32_t BW_Check_Get_Status() override;

    // ---- measurement, counters and DMA status ----
    bool MCMeasureRun(std::vector<MCMeasureItem> &items, uint32_t parameter) override;
    bool MCMeasureGetInfo(std::vector<MCMeasureItem> &items, uint32_t mode) override;
    bool MCMeasureRun(const uint8_t *bytes, uint32_t length) override;
    bool MCMeasureStop() override;
    bool CounterRun(uint8_t mode, uint32_t address) override;
    bool CounterGetInfo(uint64_t *values, uint64_t count, int64_t *first) override;
    bool CounterStop() override;
    // The protocol's tree, refilled on every call; null on failure (the tree then keeps what
    // the last successful call put in it).
    CIoDMAStatus *getDMAStatus(uint8_t selector1, uint8_t selector2, uint8_t selector3) override;

    // ---- chip services ----
    bool getICMSramInfo(uint8_t *info) override;
    bool readICMSram(uint32_t *words, uint8_t selector1, uint8_t selector2, int32_t count) override;
    bool writeICMSram(const uint32_t *words, uint8_t selector1, uint8_t selector2,
                      int32_t count) override;
    bool readSystemInfo(uint8_t *info, uint8_t selector) override;
    std::string query_set_info(uint32_t kind) override;
    uint32_t alloc_ddr_memory(uint32_t size, uint32_t *address) override;
    bool request_ddr_memory(uint32_t size) override;
    bool free_ddr_memory() override;
    bool setSystemParameter(uint8_t id, uint16_t length, const uint8_t *data) override;
    bool setSystemParameterByte(uint8_t value) override;
    std::string getAllPCBNames() override;
    std::string readPCBParaValue(const std::string &name) override;

    // ---- device files ----
    uint32_t getFileSize(const char *devicePath) override;
    bool readFile(const char *devicePath, uint32_t offset, uint32_t length, uint8_t *data) override;
    bool writeFile(const char *devicePath, uint32_t offset, uint32_t length,
                   const uint8_t *data) override;
    // From a PC path to a device path (upload) or back (download).
    bool copyFile(const char *source, const char *destination) override;
    bool uploadFile(const std::string &pcPath, const std::string &devicePath);
    bool downloadFile(const std::string &devicePath, const std::string &pcPath);
    // A drive-letter path ("C:/..." or "C:\..."); every other path names a device file.
    static bool isPcPath(const std::string &path);

    // Exchange with a caller buffer: sends the frame buffer (in write_size pieces when chunked)
    // and copies up to *length payload bytes of the reply into reply (may be null); *length is
    // the capacity on entry and the count copied on success.
    virtual bool _SendAndAcceptBytes(uint8_t cmd, unsigned char *reply, uint32_t *length,
                                     uint32_t extraMs, bool chunked);
    // Exchange into a frame buffer: on success reply holds the payload, or with whole the
    // complete reply frame; it is emptied on every failure.
    virtual bool _SendAndAcceptBytes(uint8_t cmd, CFrameBuffer &reply, uint32_t extraMs,
                                     bool whole);

    // Appends one line describing sent or received bytes (or words) to "D:/io_test.txt".
    void traceToFile(bool sent, const uint8_t *bytes, int64_t count, const char *text);
    void traceToFile(bool sent, const uint32_t *words, int64_t count, const char *text);

    // Null until the DMA status read creates it; kept and refilled by the protocol.
    CIoDMAStatus *m_dmaStatus = nullptr;

protected:
    // The reply of the register reads and writes; kept so that later calls reuse its storage.
    CFrameBuffer m_reply;
    // Receive area of the caller-buffer exchange.
    std::vector<uint8_t> m_exchangeBytes;

    // Appends a 32-bit value big-endian.
    void appendWord(uint32_t value);
    // Writes the critical "[op]Elapsed: n ms" line when an operation took more than 2 s.
    static void reportSlow(const char *operation, double startMs);
    // The AP-table exchange: sends the frame buffer and copies at most capacity reply-payload
    // bytes into reply (may be null); the count copied goes to *got. A failure writes message.
    bool apExchange(uint8_t cmd, uint8_t *reply, uint32_t capacity, uint32_t *got, uint32_t extraMs,
                    bool chunked, const char *message);
    // Refuses an AP-table call with code 2 and detail, nothing sent.
    bool refuseAPTable(const std::string &detail, const char *operation);
    // Receive area of the AP-table pieces; kept so that later pieces reuse its storage.
    std::vector<uint8_t> m_apReply;

    // Checks the I2C parameters and the caller's length, then builds the head of an I2C frame
    // (command, length, ids, address, sub-address length, count); false with the record filled.
    bool beginI2CFrame(uint8_t cmd, uint32_t address, const void *data, int32_t length,
                       uint32_t &count);

    // Clears the record and fills code 2 (a bad argument, nothing sent) or another code with
    // the detail and the operation's name; returns false.
    bool refuseService(uint32_t code, const std::string &detail, const char *operation,
                       const KvxSourcePlace &place);
    // The register gate of the services; a refusal names the operation as its source.
    bool serviceGate(const char *operation, const KvxSourcePlace &place);
    // Starts a request frame in m_frame: command byte and length field.
    void beginFrame(uint8_t cmd, uint32_t length);
    // Exchange A of the frame in m_frame into reply; n receives the payload bytes copied.
    bool exchangeInto(uint8_t cmd, uint8_t *reply, uint32_t capacity, uint32_t &n,
                      uint32_t extraMs = 0);

private:
    // Device files: the open frame (sub-command 0, 4 or 5) and its size reply, one chunk with
    // its four attempts, and the close frame.
    bool openDeviceFile(uint8_t sub, const std::string &path, uint32_t *size);
    bool readChunk(uint32_t offset, uint32_t count, uint8_t *data);
    bool writeChunk(uint32_t offset, uint32_t count, const uint8_t *data);
    void closeDeviceFile();
    // Moves length bytes of the open device file at offset in chunks through step(at, count),
    // reporting progress where several chunks are needed, then closes the file; failure names a
    // failed chunk.
    bool transferChunks(uint32_t offset, uint32_t length, uint32_t size, const char *failure,
                        const std::function<bool(uint32_t, uint32_t)> &step);
    bool sendStxCode(uint8_t kind, const char *code);
};
