#pragma once
// The facade: one object per process (found by name in a process-wide registry) that keeps the
// connection state and the settings, builds the port and the protocol for the chip's present
// state from the chip database, and offers every device operation of CIoBase.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <QString>

#include "base/aarray.h"
#include "base/ioerror.h"
#include "facade/iobase.h"

class CProtocol;
class CPort;
class CIoJson;
class CTblManager;
struct MCMeasureItem;

// The registry of facades, in order of creation. Lives for the whole process.
std::vector<CIoBase *> &g_ioInstances();
// Serialises opening the port and closing it on disconnect; recursive, since its owner may
// enter it again. Lives for the whole process.
std::recursive_mutex &g_portLock();

// A critical message through Qt's message logger (category "default"), the text as it stands.
void logCritical(const QString &text);

// Display name of a connect type; "Unknown" above 12. The chip-state and reset-kind names live
// beside their enumerations in base/iodefs.h.
const char *connectTypeName(uint32_t type);

// The protocol classes the factory can be asked for. Which one serves a protocol id may depend
// on the chip and on the ROM variant; protocolClassFor makes that choice.
enum class ProtocolClass {
    None,
    Ros,
    Boot,
    Rom,
    CoralinRom,
    RiridaridozuRom,
    VovBoot,
    VovRomPhysical,  // CVovRomProtocol with its romPhyAddr flag set
    VovRom,          // CVovRomProtocol with the flag clear
    Ros2Run,
    Ros2StopRun,
    Ros4Stop2Run,
    VovBootKvr,
    RosCmdV2,
    HIF,
    VovBootFalcor,
    Console,
    Standby,
    U2R,
    U2RFalcor2,
    U2RQnv7p,
    U2RJ7c2,
    StandbyU2R,
    StandbyU2RQnv7p,
    RosBridge,
    StandbyU2RBridge,
    RosKVQ5116,
};
ProtocolClass protocolClassFor(int32_t protocolId, int32_t chipId, uint32_t romVariant);
// The class name of a choice ("CRosProtocol", ...); an empty text for None.
const char *protocolClassName(ProtocolClass cls);

class CIoInstance : public CIoBase {
public:
    explicit CIoInstance(const char *name);
    ~CIoInstance() override;

    // Registry: the first facade of that name, made and registered when there is none.
    static CIoBase *getInstance(const char *name);
    // Deletes the first facade of that name and removes it from the registry.
    static void releaseInstance(const char *name);
    // Directory of the library's own module file, ending with a separator.
    static std::string moduleDirectory();
    [[noreturn]] static void throwNotImplemented();
    // The empty progress callback every new protocol is given.
    static void ignoreProgress(double fraction, const std::string &text);

    // Factories; the caller stores the result.
    CProtocol *protocolFactory(uint32_t protocolType);
    CPort *portFactory(int32_t connectType);
    void updateProtocol();

    // Settings.
    void applySettings();
    void putSetting(const char *group, const char *key, const AArray::Value &value);
    // False when the file's values have the wrong kind; the settings are then as before.
    bool loadSettingsFile(const char *path);
    int loadRwCtrlFile(const char *path);
    void saveRwCtrl();
    void saveSettings();

    using CIoBase::copyLastError;

    // ---- CIoBase ----
    uint32_t logFileIndex(int32_t n) override;
    void emptyOp3() override;
    std::string getLastError(bool verbose) override;
    void copyLastError(char *buffer, bool verbose) override;
    bool create_comm(uint32_t chipId, const std::string &settingsFile,
                     const std::string &rwCtrlFile, const std::string &configPath) override;
    uint32_t getUserValue() override;
    void setUserValue(uint32_t value) override;
    EPortUseState getPortUseState() override;
    EProtocolType getConfigProtocolType(int32_t chipId, uint32_t chipStatus) override;
    void setChipId(int32_t chipId) override;
    int32_t getChipId() override;
    void setChipStatus(EChipStatus status) override;
    EChipStatus getChipStatus() override;
    void setConnectType(EConnectType type) override;
    EConnectType getConnectType() override;
    std::string getConnectTypeName() override;
    void setProtocolType(EProtocolType type) override;
    EProtocolType getProtocolType() override;
    void setAutoStopRun(bool on) override;
    bool getAutoStopRun() override;
    void setAutoConnect(bool on) override;
    bool getAutoConnect() override;
    int getConnectTypeNames(QStringList &names) override;
    int getChipStatusNames(QStringList &names) override;
    int enumComPorts(QStringList &names) override;
    int getComPortList(char *buffer, size_t size) override;
    bool isPortOpen() override;
    bool openPort() override;
    void closePort() override;
    void purgePort() override;
    void purgeReceive() override;
    void purgeTransmit() override;
    void notImplemented34() override;
    void notImplemented35() override;
    uint32_t romVariant(uint32_t v) override;
    uint32_t lbusDataBits(uint32_t v) override;
    uint32_t lbusAddrBits(uint32_t v) override;
    void emptyOp39() override;
    void setComPort(uint32_t number) override;
    void setPortName(const char *name) override;
    int32_t getComPortNumber() override;
    std::string getPortName() override;
    bool isPortAvailable() override;
    bool getRts() override;
    void setRts(bool on) override;
    bool getDtr() override;
    void setDtr(bool on) override;
    bool getCts() override;
    bool getDsr() override;
    void setCommBreak() override;
    void clearCommBreak() override;
    void setRtsLevel(bool level, bool activeHigh, uint32_t milliseconds) override;
    void pulseRts(bool level) override;
    bool getRtsControl() override;
    void setRtsControl(bool on) override;
    bool isPortOpened() override;
    void setSerialSettings(uint32_t portNumber, uint32_t baudrate, uint32_t dataSize,
                           uint32_t stopBits, uint32_t parity, uint32_t flowControl) override;
    void getSerialSettings(uint32_t &portNumber, uint32_t &baudrate, uint32_t &dataSize,
                           uint32_t &stopBits, uint32_t &parity, uint32_t &flowControl) override;
    void setBaudrate(uint32_t baudrate) override;
    uint32_t getBaudrate() override;
    int32_t getSlaveAddress() override;
    void setI2CBridgeSettings(const CI2CBridgeSettings &settings) override;
    CI2CBridgeSettings getI2CBridgeSettings() override;
    uint32_t getLbusPortAddr() override;
    uint32_t getLbusPortData() override;
    bool userFlag(int32_t v) override;
    bool isRomConnect() override;
    bool connectWithHwSetting(const char *hwSetting) override;
    void setRomControlCode(uint32_t code) override;
    uint32_t getRomControlCode() override;
    bool connectRomCode(bool enableTimeout, uint32_t connectWord, const char *hwSetting) override;
    bool isBootConnect() override;
    bool connectBootCode(bool enableTimeout, uint32_t connectWord) override;
    void setBootControlCode(uint32_t code) override;
    uint32_t getBootControlCode() override;
    bool connect(uint64_t mode, uint8_t stopFlag) override;
    void disconnect(int unused) override;
    bool setSlaveAddress(const uint8_t *address, bool flag) override;
    bool run() override;
    bool reserved1(uint8_t a, uint8_t b, uint8_t *buffer, uint32_t length) override;
    bool reserved2(uint8_t a, uint8_t b, uint8_t *buffer, uint32_t length) override;
    bool sendBytes(const uint8_t *bytes, uint32_t length) override;
    uint32_t acceptBytes(uint8_t *buffer, uint32_t length) override;
    bool sendWords(const uint32_t *words, uint32_t count) override;
    bool acceptWords(uint32_t *words, uint32_t count) override;
    bool maskWriteWords(uint32_t address, const uint32_t *andMasks, const uint32_t *orValues,
                        uint32_t count, EAccessWidth width) override;
    bool maskWriteBytes(uint32_t address, const uint8_t *masks, const uint8_t *values,
                        uint32_t length, uint32_t width) override;
    bool writeWordsI2C(uint32_t address, const uint32_t *words, uint32_t count) override;
    bool _BurstWriteWord(uint32_t address, const uint32_t *words, uint32_t count,
                         EAccessWidth width) override;
    bool _BurstWriteByte(uint32_t address, const uint8_t *bytes, uint32_t length,
                         EAccessWidth width) override;
    bool writeByte(uint32_t address, uint8_t value, EAccessWidth width) override;
    bool writeValue(uint32_t address, uint32_t value, EAccessWidth width) override;
    bool writeWord(uint32_t address, uint32_t value) override;
    bool maskWriteWord(uint32_t address, uint32_t andMask, uint32_t orValue) override;
    bool readWordsI2C(uint32_t address, uint32_t *words, uint32_t count) override;
    bool _BurstReadWord(uint32_t address, uint32_t *words, uint32_t count,
                        EAccessWidth width) override;
    bool _BurstReadByte(uint32_t address, uint8_t *bytes, uint32_t length,
                        EAccessWidth width) override;
    uint32_t readValue(uint32_t address, EAccessWidth width) override;
    uint32_t readWord(uint32_t address) override;
    uint32_t readRegister(uint32_t address) override;
    uint32_t readData(uint8_t *buffer, uint32_t length) override;
    bool writeData(const uint8_t *bytes, uint32_t length) override;
    bool notImplemented104() override;
    bool notImplemented105() override;
    bool notImplemented106() override;
    void notImplemented107() override;
    bool portRead(uint32_t address, uint32_t *words, uint32_t count, uint32_t flag) override;
    bool portWrite(uint32_t address, const uint32_t *words, uint32_t count, uint32_t flag) override;
    bool readICMSram(uint32_t *words, uint8_t selector1, uint8_t selector2, uint32_t unused,
                     int32_t count) override;
    bool getICMSramInfo(uint8_t *info) override;
    bool MultiWrite(const uint32_t *addresses, const uint32_t *values, uint32_t count) override;
    bool MultiRead(const uint32_t *addresses, uint32_t *values, uint32_t count) override;
    bool readAPTable(uint32_t id, uint32_t size, uint8_t *buffer) override;
    bool writeAPTable(uint32_t id, uint32_t size, const uint8_t *bytes) override;
    bool readSystemInfo(uint8_t *info, uint32_t selector) override;
    bool writeICMSram(const uint32_t *words, uint8_t selector1, uint8_t selector2, uint32_t unused,
                      int32_t count) override;
    bool writeHalfWordsI2C(uint32_t address, const uint16_t *values, uint32_t count) override;
    bool readHalfWordsI2C(uint32_t address, uint16_t *values, uint32_t count) override;
    bool writeAPTableEx(uint16_t id, uint32_t start, uint32_t end, uint32_t size, uint8_t option1,
                        uint8_t option2, const uint8_t *data) override;
    bool readAPTableEx(uint16_t id, uint32_t start, uint32_t end, uint32_t size, uint8_t option1,
                       uint8_t option2, uint8_t *data) override;
    bool _BurstReadHalfWord(uint32_t address, uint16_t *values, uint32_t count,
                            EAccessWidth width) override;
    bool _BurstWriteHalfWord(uint32_t address, const uint16_t *values, uint32_t count,
                             EAccessWidth width) override;
    bool setSystemParameterByte(uint32_t value) override;
    bool setSystemParameterByte2(uint32_t value) override;
    std::string getAllPCBNames() override;
    std::string readPCBParaValue(const std::string &name) override;
    void emptyOp128() override;
    bool startPortLog(bool flag) override;
    void stopPortLog() override;
    bool isPortLogging() override;
    void clearPortLog() override;
    void exportPortLogHtml() override;
    bool exportPortLogHtmlChecked() override;
    bool StartBusMonitor(const uint32_t *addresses, uint32_t count) override;
    bool StopBusMonitor(uint32_t *words, int32_t count) override;
    bool BW_Check_Start(uint32_t mode, uint32_t address, uint32_t count,
                        const uint8_t *entries) override;
    bool BW_Check_Get_Info(uint32_t selector, BWCheckInfo *info) override;
    bool BW_Check_Stop() override;
    int BW_Check_Get_Status() override;
    std::string query_set_info(uint32_t kind) override;
    int runScripts(const std::vector<std::string> &sources, const std::vector<std::string> &targets,
                   const char *parameters, const char *results,
                   TblReportCallback callback) override;
    int resumeScripts() override;
    CIoDMAStatus *getDMAStatus(uint32_t selector1, uint32_t selector2, uint32_t selector3) override;
    uint32_t alloc_ddr_memory(uint32_t size, uint32_t *address) override;
    bool free_ddr_memory() override;
    std::string getSettingsText() override;
    int loadSettingsText(const std::string &text) override;
    bool MCMeasureRun(const uint8_t *bytes, uint32_t length) override;
    bool sendRawCommand(const uint8_t *bytes, uint32_t length, uint8_t *reply,
                        uint32_t *replyLength) override;
    bool MCMeasureStop() override;
    bool sendEnquiry() override;
    bool sendEot() override;
    bool sendStxCode07(const char *code) override;
    bool sendStxCode08(const char *code) override;
    bool sendTextCommand(const char *text, uint8_t *reply, uint64_t capacity) override;
    bool request_ddr_memory(uint32_t size) override;
    int emptyOp158() override;
    CIoDeviceInfoRecord getDeviceInfoRecord() override;
    int emptyOp160() override;
    bool writeBitsWidth(uint32_t address, uint32_t bitA, uint32_t bitB, uint64_t value,
                        EAccessWidth width) override;
    int runScript(const char *file, const char *parameters, const char *results,
                  TblReportCallback callback) override;
    void setSetting(const std::string &key, const std::string &text) override;
    bool copyFile(const char *source, const char *destination) override;
    bool CounterRun(uint8_t mode, uint32_t address) override;
    bool CounterGetInfo(uint64_t *values, uint64_t count, int64_t *first) override;
    bool CounterStop() override;
    uint32_t getFileSize(const char *devicePath) override;
    bool readFile(const char *devicePath, uint32_t offset, uint32_t length, uint8_t *data) override;
    bool writeFile(const char *devicePath, uint32_t offset, uint32_t length,
                   const uint8_t *data) override;
    bool readTargetWords(uint32_t target, uint32_t address, uint32_t *words,
                         int32_t count) override;
    bool writeTargetWords(uint32_t target, uint32_t address, const uint32_t *words,
                          int32_t count) override;
    bool sendFile(const char *path, uint32_t mode, const char *timeParam) override;
    void setAbortCallback(IoAbortCallback callback) override;
    void setProgressCallback(IoProgressCallback callback) override;
    int32_t sendTargetBytes(uint32_t target, const uint8_t *data, int32_t length,
                            uint8_t *reply) override;
    bool resetToStatus(const std::string &request) override;
    bool iRealOneCableRead(uint32_t slave, uint32_t address, uint32_t *words, uint32_t count,
                           uint32_t last) override;
    bool iRealOneCableWrite(uint32_t slave, uint32_t address, const uint32_t *words, uint32_t count,
                            uint32_t last) override;
    uint32_t getBridgeChip() override;
    void setBridgeChip(uint32_t chip) override;
    bool initParallelI2C() override;
    bool i2cMasterWrite(uint32_t address, const uint32_t *words, uint32_t count,
                        EAccessWidth width) override;
    bool i2cSlaveRead(uint32_t address, uint32_t *words, uint32_t count,
                      EAccessWidth width) override;
    bool writeBits(uint32_t address, uint32_t msb, uint32_t lsb, uint32_t value) override;
    std::string getUsbDeviceList() override;
    void mergePortSettings(const char *json) override;
    std::string getPortSettings() override;
    int32_t sendATCommand(uint32_t command, const uint8_t *payload, uint8_t *reply,
                          uint16_t payloadLength, uint32_t commandClass,
                          uint32_t replyCapacity) override;
    std::string queryDeviceText(int flag) override;
    int32_t sendI2CATCommand(uint32_t command, const uint8_t *payload, uint8_t *reply,
                             uint16_t payloadLength, uint32_t commandClass,
                             uint32_t replyCapacity) override;
    bool runATTextCommand(const char *text, int32_t *first, uint32_t *second) override;
    bool readATData(uint32_t offset, uint32_t length, uint8_t *buffer) override;
    int32_t sendI2CExtraATCommand(uint32_t command, const uint8_t *payload, uint8_t *reply,
                                  uint16_t payloadLength, uint32_t commandClass,
                                  uint32_t replyCapacity) override;

    // ---- port use, register helpers, device commands (non-virtual) ----
    // Opens the port under g_portLock (connect's open); without auto-connect only an open port
    // passes, a closed one fails with code 5 "Please open port firstly".
    bool lockedOpen();
    // Closes the port on disconnect unless it is in use; only tries g_portLock.
    bool tryClosePort();
    void applyCommBreak(bool on);
    // Byte order helpers: reverse each whole group of `groupSize` bytes (0 not allowed);
    // the checked form does nothing for a null buffer or a group size of 0.
    static void swapBytes(uint8_t *buffer, uint32_t length, uint32_t groupSize);
    static void swapBytesChecked(uint8_t *buffer, uint32_t length, uint32_t groupSize);
    // Byte i of the value (lowest first) into word i, for i below n (at most 4).
    static void wordToBytes(uint32_t value, uint32_t *words, uint32_t n);
    // The low bytes of four words, word i shifted left by 8i.
    static uint32_t bytesToWord(const uint32_t *words);
    // The exported device-command sender's entry: the virtual sendATCommand.
    int32_t transactAT(uint32_t command, const uint8_t *payload, uint8_t *reply,
                       uint16_t payloadLength, uint32_t commandClass, uint32_t replyCapacity);
    // The burn's entry: no lock (the burn holds it for the whole burn).
    int32_t sendATCommandUnlocked(uint32_t command, const uint8_t *payload, uint8_t *reply,
                                  uint16_t payloadLength, uint32_t commandClass,
                                  uint32_t replyCapacity);
    // sendATCommand with a single try: for commands whose device keeps a position from one
    // request to the next, where a resend would make the device move on.
    int32_t sendATCommandOnce(uint32_t command, const uint8_t *payload, uint8_t *reply,
                              uint16_t payloadLength, uint32_t commandClass,
                              uint32_t replyCapacity);
    // The interprocess lock name of a capture device: "Global\wqlnbrxeyotgha_" + the serial
    // without characters outside [0-9a-zA-Z_] + "_" + pid + "_" + vid (lower-case hex, 4 digits
    // at least).
    static QString deviceLockName(const QString &serial, int pid, int vid);
    // Measurement forms without a caller in the system.
    bool MCMeasureGetInfo(std::vector<MCMeasureItem> &items, uint32_t mode);
    bool MCMeasureRun(std::vector<MCMeasureItem> &items, uint32_t parameter);
    using CIoBase::MCMeasureRun;
    // Test seam: makes `protocol` (owned from now on) the current protocol as if the factory
    // had built it for `protocolType`, and hands it the current port.
    void installProtocol(CProtocol *protocol, uint32_t protocolType);

    // Test seam: when set, the protocol factory asks it for the protocol of an id before its
    // own table (null falls back to the table).
    std::function<CProtocol *(uint32_t protocolType)> protocolMaker;

    // ---- connect, chip-state detection and the watchdog registers ----
    // Tries running firmware, boot code and ROM code in this order; the first that answers
    // (0, 1 or 2), or 15 when none does (the chip status is then left at 2).
    uint32_t detectStatus();
    // Two carriage returns, then reads until the prompt (any case) shows up; gives up after
    // 500 ms and 100 further read cycles.
    bool consoleHandshake(uint32_t status, const char *prompt);
    // Arms the watchdog with `count`.
    bool initWdog(uint32_t count);
    // Clears the 16 watchdog words from 0x18060100.
    bool clearWdogRegs();
    // Writes a word and reads it back; false when the write fails or another word comes back.
    bool writeVerifyWord(uint32_t address, uint32_t value);

    // ---- shared steps of the operations ----
    // The no-protocol rule: true when a protocol exists; otherwise "m_protocol is null" on the
    // standard error stream, "protocol is null" as the detail of m_error, and false.
    bool requireProtocol();
    // The short AP-table forms take at most 65535 bytes: code 2 in m_error and false.
    bool refuseShortAPTable(uint32_t size, const char *operation);
    // The port-on-demand step: true when a port exists or could be made for m_connectType;
    // otherwise "Please set connect type" in m_error, its verbose report on the standard error
    // stream, and false.
    bool requirePort();
    // The chip database in use; "m_pIoConfig is null" on the standard error stream when none.
    bool requireConfig();

    CProtocol *m_protocol = nullptr;
    CPort *m_port = nullptr;
    CIoJson *m_pIoConfig = nullptr;
    uint32_t m_chipStatus = CHIP_STATUS_NONE;
    uint32_t m_portUseState = PORT_USE_IDLE;
    uint32_t m_userValue = 0;
    uint32_t m_connectType = CONNECT_TYPE_NONE;
    uint32_t m_protocolType = PROTOCOL_TYPE_NONE;
    bool m_autoStopRun = true;
    bool m_autoConnect = true;
    uint32_t m_romVariant = 0;
    uint32_t m_lbusAddrBits = 0;
    uint32_t m_lbusDataBits = 0;
    bool m_userFlag = false;
    int32_t m_chipId = -1;
    AArray m_settings;
    CIoError m_error;
    std::string m_settingsFile;
    std::string m_rwCtrlFile;
    uint32_t m_logIndex = 0;
    bool m_u2rWorkaround = false;
    uint32_t m_bridgeChip = 6;
    // The script manager of the script operations; made and deleted with the facade.
    CTblManager *m_tblManager = nullptr;

private:
    // Made and deleted by the script operations' own file.
    void makeTblManager();
    void deleteTblManager();
    // Depth of guarded applies in progress (see applySettingsGuarded).
    int m_applyDepth = 0;
    // Runs applySettings and catches a conversion that throws: logs it, puts back the settings
    // held before `restore` (when given) and returns false.
    bool applySettingsGuarded(const char *where, const AArray *restore);
    // Copies the current chip's register-bus widths from the chip database.
    void refreshLbusWidths();
    void deleteProtocol();
    void deletePort();

    // Register access helpers.
    uint32_t bridgeAddress(uint32_t address) const;
    bool guardedRead(uint32_t address, uint8_t *bytes, uint32_t length, uint8_t width);
    bool i2cRegisterWrite(uint32_t offset, uint32_t value);
    bool i2cRegisterRead(uint32_t offset, uint32_t *value);
    // The start of both I2C-master transfers: the protocol test and the address phase; gives
    // the data bytes per value of the width.
    bool i2cBegin(uint32_t address, EAccessWidth width, uint32_t *dataBytes);
    // Reads the register until one of `bits` is set; after 50 ms code 10 and the message.
    bool i2cWait(uint32_t offset, uint32_t bits, const char *timeoutMessage);
    // Port settings helpers of the serial line family.
    AArray::Value portSetting(const char *group, const char *key);
    void givePortSetting(const char *group, const char *key, const AArray::Value &value);
    // One device command through the protocol operation of `channel` (0 data, 1 extra,
    // 2 extra I2C), under the device lock when `locked` and the port is a UVC extension port.
    int32_t deviceCommand(int channel, bool locked, uint32_t command, const uint8_t *payload,
                          uint8_t *reply, uint16_t payloadLength, uint32_t commandClass,
                          uint32_t replyCapacity);
};
