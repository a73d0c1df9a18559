#pragma once
// The facade interface: the one way in which the exported functions, burn methods, register
// scripts and resets reach a chip. CIoInstance is its implementation. The operations are kept
// in a fixed order; callers depend on that order, so new operations go at the end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <QStringList>

#include "base/iodefs.h"

class CIoDMAStatus;
struct BWCheckInfo;

// The facade's use of its port, moved by connect and disconnect.
enum EPortUseState : uint32_t {
    PORT_USE_IDLE = 0,
    PORT_USE_CONNECTED = 1,
    PORT_USE_DISCONNECTED = 2,
    PORT_USE_CONNECTING = 3,
};

// Parameters of the chip's I2C bridge, as the protocol keeps them in its "serial_i2c" group.
struct CI2CBridgeSettings {
    uint8_t masterId = 0;
    uint8_t deviceId = 0x30;
    uint8_t subAddressLen = 4;
    uint32_t i2cBaseAddr = 0;
    bool i2cEnable = false;
    uint32_t i2cSum = 4;
    uint32_t i2cStartNum = 0;
};

// The device information record; nothing fills it beyond its initial values.
struct CIoDeviceInfoRecord {
    int32_t first = 0;
    int32_t second = 1;
    int64_t value = 0;
    std::string text1;
    std::string text2;
    std::string text3;
};

// Report callback of a script run: gets the JSON text of a result; below 0 stop, 0 pause,
// above 0 go on.
typedef int (*TblReportCallback)(const char *resultJson);
// Process-wide callbacks of the protocol layer.
typedef bool (*IoAbortCallback)();
typedef void (*IoProgressCallback)(float fraction);

class CIoBase {
public:
    explicit CIoBase(const char *name);
    virtual ~CIoBase();

    CIoBase(const CIoBase &) = delete;
    CIoBase &operator=(const CIoBase &) = delete;

    virtual uint32_t logFileIndex(int32_t n) = 0;
    virtual void emptyOp3() = 0;
    virtual std::string getLastError(bool verbose) = 0;
    virtual void copyLastError(char *buffer, bool verbose) = 0;
    virtual bool create_comm(uint32_t chipId, const std::string &settingsFile,
                             const std::string &rwCtrlFile, const std::string &configPath) = 0;
    virtual uint32_t getUserValue() = 0;
    virtual void setUserValue(uint32_t value) = 0;
    virtual EPortUseState getPortUseState() = 0;
    virtual EProtocolType getConfigProtocolType(int32_t chipId, uint32_t chipStatus) = 0;
    virtual void setChipId(int32_t chipId) = 0;
    virtual int32_t getChipId() = 0;
    virtual void setChipStatus(EChipStatus status) = 0;
    virtual EChipStatus getChipStatus() = 0;
    virtual void setConnectType(EConnectType type) = 0;
    virtual EConnectType getConnectType() = 0;
    virtual std::string getConnectTypeName() = 0;
    virtual void setProtocolType(EProtocolType type) = 0;
    virtual EProtocolType getProtocolType() = 0;
    virtual void setAutoStopRun(bool on) = 0;
    virtual bool getAutoStopRun() = 0;
    virtual void setAutoConnect(bool on) = 0;
    virtual bool getAutoConnect() = 0;
    virtual int getConnectTypeNames(QStringList &names) = 0;
    virtual int getChipStatusNames(QStringList &names) = 0;
    virtual int enumComPorts(QStringList &names) = 0;
    // Writes only whole names that fit in the `size` bytes and ends the text with a NUL.
    virtual int getComPortList(char *buffer, size_t size) = 0;
    virtual bool isPortOpen() = 0;
    virtual bool openPort() = 0;
    virtual void closePort() = 0;
    virtual void purgePort() = 0;
    virtual void purgeReceive() = 0;
    virtual void purgeTransmit() = 0;
    virtual void notImplemented34() = 0;
    virtual void notImplemented35() = 0;
    virtual uint32_t romVariant(uint32_t v) = 0;
    virtual uint32_t lbusDataBits(uint32_t v) = 0;
    virtual uint32_t lbusAddrBits(uint32_t v) = 0;
    virtual void emptyOp39() = 0;
    virtual void setComPort(uint32_t number) = 0;
    virtual void setPortName(const char *name) = 0;
    virtual int32_t getComPortNumber() = 0;
    virtual std::string getPortName() = 0;
    virtual bool isPortAvailable() = 0;
    virtual bool getRts() = 0;
    virtual void setRts(bool on) = 0;
    virtual bool getDtr() = 0;
    virtual void setDtr(bool on) = 0;
    virtual bool getCts() = 0;
    virtual bool getDsr() = 0;
    virtual void setCommBreak() = 0;
    virtual void clearCommBreak() = 0;
    virtual void setRtsLevel(bool level, bool activeHigh, uint32_t milliseconds) = 0;
    virtual void pulseRts(bool level) = 0;
    virtual bool getRtsControl() = 0;
    virtual void setRtsControl(bool on) = 0;
    virtual bool isPortOpened() = 0;
    virtual void setSerialSettings(uint32_t portNumber, uint32_t baudrate, uint32_t dataSize,
                                   uint32_t stopBits, uint32_t parity, uint32_t flowControl) = 0;
    virtual void getSerialSettings(uint32_t &portNumber, uint32_t &baudrate, uint32_t &dataSize,
                                   uint32_t &stopBits, uint32_t &parity, uint32_t &flowControl) = 0;
    virtual void setBaudrate(uint32_t baudrate) = 0;
    virtual uint32_t getBaudrate() = 0;
    virtual int32_t getSlaveAddress() = 0;
    virtual void setI2CBridgeSettings(const CI2CBridgeSettings &settings) = 0;
    virtual CI2CBridgeSettings getI2CBridgeSettings() = 0;
    virtual uint32_t getLbusPortAddr() = 0;
    virtual uint32_t getLbusPortData() = 0;
    virtual bool userFlag(int32_t v) = 0;
    virtual bool isRomConnect() = 0;
    virtual bool connectWithHwSetting(const char *hwSetting) = 0;
    virtual void setRomControlCode(uint32_t code) = 0;
    virtual uint32_t getRomControlCode() = 0;
    virtual bool connectRomCode(bool enableTimeout, uint32_t connectWord,
                                const char *hwSetting) = 0;
    virtual bool isBootConnect() = 0;
    virtual bool connectBootCode(bool enableTimeout, uint32_t connectWord) = 0;
    virtual void setBootControlCode(uint32_t code) = 0;
    virtual uint32_t getBootControlCode() = 0;
    virtual bool connect(uint64_t mode, uint8_t stopFlag) = 0;
    virtual void disconnect(int unused) = 0;
    virtual bool setSlaveAddress(const uint8_t *address, bool flag) = 0;
    virtual bool run() = 0;
    virtual bool reserved1(uint8_t a, uint8_t b, uint8_t *buffer, uint32_t length) = 0;
    virtual bool reserved2(uint8_t a, uint8_t b, uint8_t *buffer, uint32_t length) = 0;
    virtual bool sendBytes(const uint8_t *bytes, uint32_t length) = 0;
    virtual uint32_t acceptBytes(uint8_t *buffer, uint32_t length) = 0;
    virtual bool sendWords(const uint32_t *words, uint32_t count) = 0;
    virtual bool acceptWords(uint32_t *words, uint32_t count) = 0;
    virtual bool maskWriteWords(uint32_t address, const uint32_t *andMasks,
                                const uint32_t *orValues, uint32_t count, EAccessWidth width) = 0;
    virtual bool maskWriteBytes(uint32_t address, const uint8_t *masks, const uint8_t *values,
                                uint32_t length, uint32_t width) = 0;
    virtual bool writeWordsI2C(uint32_t address, const uint32_t *words, uint32_t count) = 0;
    virtual bool _BurstWriteWord(uint32_t address, const uint32_t *words, uint32_t count,
                                 EAccessWidth width) = 0;
    virtual bool _BurstWriteByte(uint32_t address, const uint8_t *bytes, uint32_t length,
                                 EAccessWidth width) = 0;
    virtual bool writeByte(uint32_t address, uint8_t value, EAccessWidth width) = 0;
    virtual bool writeValue(uint32_t address, uint32_t value, EAccessWidth width) = 0;
    virtual bool writeWord(uint32_t address, uint32_t value) = 0;
    virtual bool maskWriteWord(uint32_t address, uint32_t andMask, uint32_t orValue) = 0;
    virtual bool readWordsI2C(uint32_t address, uint32_t *words, uint32_t count) = 0;
    virtual bool _BurstReadWord(uint32_t address, uint32_t *words, uint32_t count,
                                EAccessWidth width) = 0;
    virtual bool _BurstReadByte(uint32_t address, uint8_t *bytes, uint32_t length,
                                EAccessWidth width) = 0;
    virtual uint32_t readValue(uint32_t address, EAccessWidth width) = 0;
    virtual uint32_t readWord(uint32_t address) = 0;
    virtual uint32_t readRegister(uint32_t address) = 0;
    virtual uint32_t readData(uint8_t *buffer, uint32_t length) = 0;
    virtual bool writeData(const uint8_t *bytes, uint32_t length) = 0;
    virtual bool notImplemented104() = 0;
    virtual bool notImplemented105() = 0;
    virtual bool notImplemented106() = 0;
    virtual void notImplemented107() = 0;
    virtual bool portRead(uint32_t address, uint32_t *words, uint32_t count, uint32_t flag) = 0;
    virtual bool portWrite(uint32_t address, const uint32_t *words, uint32_t count,
                           uint32_t flag) = 0;
    virtual bool readICMSram(uint32_t *words, uint8_t selector1, uint8_t selector2, uint32_t unused,
                             int32_t count) = 0;
    virtual bool getICMSramInfo(uint8_t *info) = 0;
    virtual bool MultiWrite(const uint32_t *addresses, const uint32_t *values, uint32_t count) = 0;
    virtual bool MultiRead(const uint32_t *addresses, uint32_t *values, uint32_t count) = 0;
    virtual bool readAPTable(uint32_t id, uint32_t size, uint8_t *buffer) = 0;
    virtual bool writeAPTable(uint32_t id, uint32_t size, const uint8_t *bytes) = 0;
    virtual bool readSystemInfo(uint8_t *info, uint32_t selector) = 0;
    virtual bool writeICMSram(const uint32_t *words, uint8_t selector1, uint8_t selector2,
                              uint32_t unused, int32_t count) = 0;
    virtual bool writeHalfWordsI2C(uint32_t address, const uint16_t *values, uint32_t count) = 0;
    virtual bool readHalfWordsI2C(uint32_t address, uint16_t *values, uint32_t count) = 0;
    virtual bool writeAPTableEx(uint16_t id, uint32_t start, uint32_t end, uint32_t size,
                                uint8_t option1, uint8_t option2, const uint8_t *data) = 0;
    virtual bool readAPTableEx(uint16_t id, uint32_t start, uint32_t end, uint32_t size,
                               uint8_t option1, uint8_t option2, uint8_t *data) = 0;
    virtual bool _BurstReadHalfWord(uint32_t address, uint16_t *values, uint32_t count,
                                    EAccessWidth width) = 0;
    virtual bool _BurstWriteHalfWord(uint32_t address, const uint16_t *values, uint32_t count,
                                     EAccessWidth width) = 0;
    virtual bool setSystemParameterByte(uint32_t value) = 0;
    virtual bool setSystemParameterByte2(uint32_t value) = 0;
    virtual std::string getAllPCBNames() = 0;
    virtual std::string readPCBParaValue(const std::string &name) = 0;
    virtual void emptyOp128() = 0;
    virtual bool startPortLog(bool flag) = 0;
    virtual void stopPortLog() = 0;
    virtual bool isPortLogging() = 0;
    virtual void clearPortLog() = 0;
    virtual void exportPortLogHtml() = 0;
    virtual bool exportPortLogHtmlChecked() = 0;
    virtual bool StartBusMonitor(const uint32_t *addresses, uint32_t count) = 0;
    virtual bool StopBusMonitor(uint32_t *words, int32_t count) = 0;
    virtual bool BW_Check_Start(uint32_t mode, uint32_t address, uint32_t count,
                                const uint8_t *entries) = 0;
    virtual bool BW_Check_Get_Info(uint32_t selector, BWCheckInfo *info) = 0;
    virtual bool BW_Check_Stop() = 0;
    virtual int BW_Check_Get_Status() = 0;
    virtual std::string query_set_info(uint32_t kind) = 0;
    virtual int runScripts(const std::vector<std::string> &sources,
                           const std::vector<std::string> &targets, const char *parameters,
                           const char *results, TblReportCallback callback) = 0;
    virtual int resumeScripts() = 0;
    virtual CIoDMAStatus *getDMAStatus(uint32_t selector1, uint32_t selector2,
                                       uint32_t selector3) = 0;
    virtual uint32_t alloc_ddr_memory(uint32_t size, uint32_t *address) = 0;
    virtual bool free_ddr_memory() = 0;
    virtual std::string getSettingsText() = 0;
    virtual int loadSettingsText(const std::string &text) = 0;
    virtual bool MCMeasureRun(const uint8_t *bytes, uint32_t length) = 0;
    virtual bool sendRawCommand(const uint8_t *bytes, uint32_t length, uint8_t *reply,
                                uint32_t *replyLength) = 0;
    virtual bool MCMeasureStop() = 0;
    virtual bool sendEnquiry() = 0;
    virtual bool sendEot() = 0;
    virtual bool sendStxCode07(const char *code) = 0;
    virtual bool sendStxCode08(const char *code) = 0;
    virtual bool sendTextCommand(const char *text, uint8_t *reply, uint64_t capacity) = 0;
    virtual bool request_ddr_memory(uint32_t size) = 0;
    virtual int emptyOp158() = 0;
    virtual CIoDeviceInfoRecord getDeviceInfoRecord() = 0;
    virtual int emptyOp160() = 0;
    virtual bool writeBitsWidth(uint32_t address, uint32_t bitA, uint32_t bitB, uint64_t value,
                                EAccessWidth width) = 0;
    virtual int runScript(const char *file, const char *parameters, const char *results,
                          TblReportCallback callback) = 0;
    virtual void setSetting(const std::string &key, const std::string &text) = 0;
    virtual bool copyFile(const char *source, const char *destination) = 0;
    virtual bool CounterRun(uint8_t mode, uint32_t address) = 0;
    virtual bool CounterGetInfo(uint64_t *values, uint64_t count, int64_t *first) = 0;
    virtual bool CounterStop() = 0;
    virtual uint32_t getFileSize(const char *devicePath) = 0;
    virtual bool readFile(const char *devicePath, uint32_t offset, uint32_t length,
                          uint8_t *data) = 0;
    virtual bool writeFile(const char *devicePath, uint32_t offset, uint32_t length,
                           const uint8_t *data) = 0;
    virtual bool readTargetWords(uint32_t target, uint32_t address, uint32_t *words,
                                 int32_t count) = 0;
    virtual bool writeTargetWords(uint32_t target, uint32_t address, const uint32_t *words,
                                  int32_t count) = 0;
    virtual bool sendFile(const char *path, uint32_t mode, const char *timeParam) = 0;
    virtual void setAbortCallback(IoAbortCallback callback) = 0;
    virtual void setProgressCallback(IoProgressCallback callback) = 0;
    virtual int32_t sendTargetBytes(uint32_t target, const uint8_t *data, int32_t length,
                                    uint8_t *reply) = 0;
    virtual bool resetToStatus(const std::string &request) = 0;
    virtual bool iRealOneCableRead(uint32_t slave, uint32_t address, uint32_t *words,
                                   uint32_t count, uint32_t last) = 0;
    virtual bool iRealOneCableWrite(uint32_t slave, uint32_t address, const uint32_t *words,
                                    uint32_t count, uint32_t last) = 0;
    virtual uint32_t getBridgeChip() = 0;
    virtual void setBridgeChip(uint32_t chip) = 0;
    virtual bool initParallelI2C() = 0;
    virtual bool i2cMasterWrite(uint32_t address, const uint32_t *words, uint32_t count,
                                EAccessWidth width) = 0;
    virtual bool i2cSlaveRead(uint32_t address, uint32_t *words, uint32_t count,
                              EAccessWidth width) = 0;
    virtual bool writeBits(uint32_t address, uint32_t msb, uint32_t lsb, uint32_t value) = 0;
    virtual std::string getUsbDeviceList() = 0;
    virtual void mergePortSettings(const char *json) = 0;
    virtual std::string getPortSettings() = 0;
    // Device commands: the reply never runs past the `replyCapacity` bytes of `reply`.
    virtual int32_t sendATCommand(uint32_t command, const uint8_t *payload, uint8_t *reply,
                                  uint16_t payloadLength, uint32_t commandClass,
                                  uint32_t replyCapacity) = 0;
    virtual std::string queryDeviceText(int flag) = 0;
    virtual int32_t sendI2CATCommand(uint32_t command, const uint8_t *payload, uint8_t *reply,
                                     uint16_t payloadLength, uint32_t commandClass,
                                     uint32_t replyCapacity) = 0;
    virtual bool runATTextCommand(const char *text, int32_t *first, uint32_t *second) = 0;
    virtual bool readATData(uint32_t offset, uint32_t length, uint8_t *buffer) = 0;
    virtual int32_t sendI2CExtraATCommand(uint32_t command, const uint8_t *payload, uint8_t *reply,
                                          uint16_t payloadLength, uint32_t commandClass,
                                          uint32_t replyCapacity) = 0;

    // The last-error report cut to a caller's buffer of `size` bytes and NUL-terminated; a size
    // of 0 writes nothing.
    void copyLastError(char *buffer, size_t size, bool verbose);

    // Copies text into a caller's buffer of `size` bytes, cut and NUL-terminated; nothing for a
    // null buffer or a size of 0.
    static void copyText(const std::string &text, char *buffer, size_t size);

    std::string m_name;
};
