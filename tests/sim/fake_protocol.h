#pragma once
// Scripted fake protocol for the facade: a register memory behind readBytes/writeBytes and the
// I2C-bridge pair, every access recorded in order, failures forced by access number or by a
// hook, device commands recorded with their class and reply capacity and answered from a
// script, and a log of the forwarded operations with the arguments that reached it.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "protocol/iodmastatus.h"
#include "protocol/protocol.h"

class FakeProtocol : public CProtocol {
public:
    enum class Op { Read, Write, ReadI2C, WriteI2C };

    struct Access {
        Op op = Op::Read;
        uint32_t address = 0;
        uint32_t length = 0;
        uint8_t width = 0;
        std::string bytes;  // written bytes, or the bytes a read delivered
    };

    struct DeviceCommand {
        int channel = 0;  // 0 data, 1 extra, 2 extra I2C
        std::string request;
        uint32_t replyCapacity = 0;
        uint32_t commandClass = 0;
    };

    explicit FakeProtocol(CPort *port = nullptr);
    ~FakeProtocol() override;

    bool readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t width) override;
    bool writeBytes(uint32_t address, const void *bytes, uint32_t length, uint8_t width) override;
    bool readBytesI2C(uint32_t address, uint8_t *buffer, int32_t length) override;
    bool writeBytesI2C(uint32_t address, const uint8_t *bytes, int32_t length) override;
    bool maskWriteBytes(uint32_t address, const uint8_t *mask, const uint8_t *value,
                        uint32_t length, uint8_t width) override;

    int32_t sendATCommand(const uint8_t *data, uint16_t length, uint8_t *reply,
                          uint32_t replyCapacity, uint32_t commandClass) override;
    int32_t sendI2CATCommand(const uint8_t *data, uint16_t length, uint8_t *reply,
                             uint32_t replyCapacity, uint32_t commandClass) override;
    int32_t sendI2CExtraATCommand(const uint8_t *data, uint16_t length, uint8_t *reply,
                                  uint32_t replyCapacity, uint32_t commandClass) override;

    // Forwarded operations that record their arguments in `calls`.
    bool portRead(uint32_t address, uint32_t *words, uint32_t count) override;
    bool readAPTable(uint32_t id, uint16_t size, uint8_t *data) override;
    bool readAPTableEx(uint16_t id, uint32_t start, uint32_t end, uint32_t size, uint8_t option1,
                       uint8_t option2, uint8_t *data) override;
    bool writeAPTableEx(uint16_t id, uint32_t start, uint32_t end, uint32_t size, uint8_t option1,
                        uint8_t option2, const uint8_t *data, bool chunked) override;
    bool readSystemInfo(uint8_t *info, uint8_t selector) override;
    bool setSystemParameterByte(uint8_t value) override;
    bool BW_Check_Start(uint8_t mode, uint32_t address, uint8_t count,
                        const uint8_t *entries) override;
    CIoDMAStatus *getDMAStatus(uint8_t selector1, uint8_t selector2, uint8_t selector3) override;
    bool readICMSram(uint32_t *words, uint8_t selector1, uint8_t selector2, int32_t count) override;
    bool sendFile(const char *path, uint8_t mode, const char *timeParam) override;
    bool iRealOneCableRead(uint16_t slave, uint32_t address, uint32_t *words,
                           uint32_t count) override;
    bool stop(uint32_t mode) override;
    // Counts the attempt, then answers from `onConnect` (the base's false without it).
    bool connect() override;
    // Recorded in `calls` ("run", "isConnect 0", "sendEnquiry", "sendEot",
    // "connectByHwReset 1500"; stop as "stop 1") and answered by `onCall` (the base's answer
    // without it).
    bool run() override;
    bool isConnect(uint8_t flag) override;
    bool sendEnquiry() override;
    bool sendEot() override;
    bool connectByHwReset(int32_t timeoutMs) override;
    // Records the table in `configured`, then configures as the base does.
    void configure(const AArray &settings) override;

    // ---- memory ----
    void setWord(uint32_t address, uint32_t value);  // big-endian
    uint32_t word(uint32_t address) const;
    std::map<uint32_t, uint8_t> memory;
    std::map<uint32_t, uint8_t> i2cMemory;

    // ---- knobs ----
    // Accesses (0-based, counting every recorded access) that fail.
    std::set<size_t> failAccesses;
    // Called before an access is carried out; false fails it. A read may fill `buffer` itself
    // and set `handled` so the memory is not read.
    std::function<bool(const Access &access, uint8_t *buffer, bool &handled)> onAccess;
    // Device-command replies: gets the command; returns the result and fills the reply (the
    // fake never writes past the capacity it was given).
    std::function<int32_t(const DeviceCommand &cmd, std::string &reply)> onCommand;
    // Answers connect; gets the attempt's number, counting from 1.
    std::function<bool(int attempt)> onConnect;
    // Answers the recorded operations above; gets the text recorded for the call.
    std::function<bool(const std::string &call)> onCall;

    // ---- what happened ----
    std::vector<Access> accesses;
    std::vector<DeviceCommand> commands;
    std::vector<std::string> calls;
    int connectCalls = 0;
    std::vector<AArray> configured;
    CIoDMAStatus dmaRoot;

private:
    bool access(Access a, uint8_t *buffer);
    bool answer(const std::string &call, const std::function<bool()> &base);
    int32_t command(int channel, const uint8_t *data, uint16_t length, uint8_t *reply,
                    uint32_t capacity, uint32_t commandClass);
};
