#pragma once
// The device interface between the IO facade and a port. Every device operation the facade
// offers is a virtual operation here; each protocol family replaces the ones its wire protocol
// supports and inherits the trivial answer for the rest. The class also keeps what every family
// shares: settings, the error record, chunked port I/O with the abort poll, port checks, a
// high-resolution timer, address remapping by chip state, the RTS reset-and-connect loop, a
// read-modify-write and file sending through the YMODEM sender.
#include <cstdint>
#include <string>
#include <vector>

#include "base/aarray.h"
#include "base/ioerror.h"

class CPort;
class CProtocolParser;
class CYmodemSender;
class CIoDMAStatus;
struct BWCheckInfo;
struct MCMeasureItem;

// Process-wide callbacks of the protocol module; the IO facade sets them.
typedef bool (*KvxAbortCallback)();
typedef void (*KvxProgressCallback)(float fraction);
// A protocol's own progress callback: fraction 0.0 to 1.0 and a text.
typedef void (*KvxProtocolProgressCallback)(double fraction, const std::string &text);

// Asked before every chunk the send operations write; true stops the transfer.
extern KvxAbortCallback g_abortCallback;
// Long transfers report a fraction from 0.0 to 1.0 through it.
extern KvxProgressCallback g_progressCallback;
// The 15 protocol display names indexed by chip state; filled once by the first constructor.
extern std::vector<std::string> g_protocolNames;

class CProtocol {
public:
    explicit CProtocol(CPort *port);
    virtual ~CProtocol();
    CProtocol(const CProtocol &) = delete;
    CProtocol &operator=(const CProtocol &) = delete;

    // ---- virtual operations, in slot order ----
    virtual void setPort(CPort *port);
    virtual void configure(const AArray &settings);
    virtual bool stop(uint32_t mode);
    virtual bool run();
    virtual bool connect();
    virtual bool isConnect(uint8_t flag);
    virtual bool connectByHwReset(int32_t timeoutMs);
    virtual bool sendBytes(const uint8_t *bytes, uint32_t length);
    virtual bool extraSendBytes(const uint8_t *bytes, uint32_t length);
    virtual bool extraI2CSendBytes(const uint8_t *bytes, uint32_t length);
    virtual bool readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t width) = 0;
    virtual bool writeBytes(uint32_t address, const void *bytes, uint32_t length,
                            uint8_t width) = 0;
    virtual bool MultiRead(const uint32_t *addresses, uint32_t *values, uint32_t count);
    virtual bool MultiWrite(const uint32_t *addresses, const uint32_t *values, uint32_t count);
    virtual bool readBytesI2C(uint32_t address, uint8_t *buffer, int32_t length);
    virtual bool writeBytesI2C(uint32_t address, const uint8_t *bytes, int32_t length);
    virtual bool portRead(uint32_t address, uint32_t *words, uint32_t count);
    virtual bool portWrite(uint32_t address, const uint32_t *words, uint32_t count);
    virtual bool readAPTable(uint32_t id, uint16_t size, uint8_t *data);
    virtual bool writeAPTable(uint32_t id, uint16_t size, const uint8_t *data);
    virtual bool readAPTableEx(uint16_t id, uint32_t start, uint32_t end, uint32_t size,
                               uint8_t option1, uint8_t option2, uint8_t *data);
    virtual bool writeAPTableEx(uint16_t id, uint32_t start, uint32_t end, uint32_t size,
                                uint8_t option1, uint8_t option2, const uint8_t *data,
                                bool chunked);
    virtual bool reserved1(uint8_t a, uint8_t b, uint8_t *buffer, uint32_t length);
    virtual bool reserved2(uint8_t a, uint8_t b, uint8_t *buffer, uint32_t length);
    virtual bool maskWriteBytes(uint32_t address, const uint8_t *mask, const uint8_t *value,
                                uint32_t length, uint8_t width);
    virtual bool reserved3();
    virtual bool reserved4();
    virtual bool reserved5();
    virtual bool reserved6();
    virtual bool StartBusMonitor(const uint32_t *addresses, uint32_t count);
    virtual bool StopBusMonitor(uint32_t *values, uint32_t count);
    virtual bool BW_Check_Start(uint8_t mode, uint32_t address, uint8_t count,
                                const uint8_t *entries);
    virtual bool BW_Check_Get_Info(uint8_t selector, BWCheckInfo *info);
    virtual bool BW_Check_Stop();
    virtual int32_t BW_Check_Get_Status();
    virtual CIoDMAStatus *getDMAStatus(uint8_t selector1, uint8_t selector2, uint8_t selector3);
    virtual uint32_t alloc_ddr_memory(uint32_t size, uint32_t *address);
    virtual bool free_ddr_memory();
    virtual bool MCMeasureRun(std::vector<MCMeasureItem> &items, uint32_t parameter);
    virtual bool MCMeasureGetInfo(std::vector<MCMeasureItem> &items, uint32_t mode);
    virtual bool MCMeasureRun(const uint8_t *bytes, uint32_t length);
    virtual bool sendRawCommand(const uint8_t *bytes, uint32_t length, uint8_t *reply,
                                uint32_t *replyLength);
    virtual bool MCMeasureStop();
    virtual std::string query_set_info(uint32_t kind);
    virtual bool readICMSram(uint32_t *words, uint8_t selector1, uint8_t selector2, int32_t count);
    virtual bool writeICMSram(const uint32_t *words, uint8_t selector1, uint8_t selector2,
                              int32_t count);
    virtual bool getICMSramInfo(uint8_t *info);
    virtual bool readSystemInfo(uint8_t *info, uint8_t selector);
    virtual std::string getAllPCBNames();
    virtual std::string readPCBParaValue(const std::string &name);
    virtual bool setSystemParameter(uint8_t id, uint16_t length, const uint8_t *data);
    virtual bool setSystemParameterByte(uint8_t value);
    virtual bool sendEnquiry();
    virtual bool sendEot();
    virtual bool sendStxCode07(const char *code);
    virtual bool sendStxCode08(const char *code);
    virtual bool sendTextCommand(const char *text, uint8_t *reply, uint64_t capacity);
    virtual bool request_ddr_memory(uint32_t size);
    virtual bool copyFile(const char *source, const char *destination);
    virtual uint32_t getFileSize(const char *devicePath);
    virtual bool readFile(const char *devicePath, uint32_t offset, uint32_t length, uint8_t *data);
    virtual bool writeFile(const char *devicePath, uint32_t offset, uint32_t length,
                           const uint8_t *data);
    virtual bool readTargetWords(uint8_t target, uint32_t address, uint32_t *words, int32_t count);
    virtual bool writeTargetWords(uint8_t target, uint32_t address, const uint32_t *words,
                                  int32_t count);
    virtual int32_t sendTargetBytes(uint8_t target, const uint8_t *data, int32_t length,
                                    uint8_t *reply);
    virtual bool iRealOneCableRead(uint16_t slave, uint32_t address, uint32_t *words,
                                   uint32_t count);
    virtual bool iRealOneCableWrite(uint16_t slave, uint32_t address, const uint32_t *words,
                                    uint32_t count);
    virtual bool CounterRun(uint8_t mode, uint32_t address);
    virtual bool CounterGetInfo(uint64_t *values, uint64_t count, int64_t *first);
    virtual bool CounterStop();
    virtual bool sendFile(const char *path, uint8_t mode, const char *timeParam);
    // Device commands: reply data goes into reply (never more than replyCapacity bytes);
    // the result is the number of reply-data bytes, or -1 on failure.
    virtual int32_t sendATCommand(const uint8_t *data, uint16_t length, uint8_t *reply,
                                  uint32_t replyCapacity, uint32_t commandClass);
    virtual int32_t sendI2CATCommand(const uint8_t *data, uint16_t length, uint8_t *reply,
                                     uint32_t replyCapacity, uint32_t commandClass);
    virtual int32_t sendI2CExtraATCommand(const uint8_t *data, uint16_t length, uint8_t *reply,
                                          uint32_t replyCapacity, uint32_t commandClass);

    // ---- non-virtual operations ----
    bool portIsOk();
    bool canReadWrite();
    bool purgePort(uint32_t which);
    uint32_t acceptBytes(uint8_t *buffer, uint32_t length);
    uint32_t extraAcceptBytes(uint8_t *buffer, uint32_t length);
    uint32_t extraI2CAcceptBytes(uint8_t *buffer, uint32_t length);
    void setSendPacketSize(uint32_t size) { m_sendPacketSize = size; }
    void setRunningAccess(bool on) { m_runningAccess = on; }
    AArray &getConfig() { return m_config; }
    void setProgressCallback(KvxProtocolProgressCallback callback, double from, double to);
    // Reports a fraction of a long transfer to the process-wide callback (unless toProcess is
    // false) and to the protocol's own one (with an empty text); each only when set.
    void reportProgress(double fraction, bool toProcess = true);
    void startTimer();
    double elapsedMs() const;
    uint32_t mapAddress(uint32_t address) const;
    void setConnectInfo(const AArray &info) { m_connectInfo = info; }
    AArray getConnectInfo() const { return m_connectInfo; }
    CIoError &error() { return m_error; }
    CPort *port() const { return m_port; }

    // ---- members (public: the IO facade and the families write some of them directly) ----
    CPort *m_port = nullptr;
    AArray m_config;
    std::string m_name;
    uint32_t m_tryCount = 3;
    uint32_t m_timeout = 10;
    uint32_t m_revInterval = 1000;
    uint32_t m_sendPacketSize = 512;
    uint32_t m_recvPacketSize = 512;
    uint32_t m_writeSize = 512;
    uint32_t m_delay = 0;
    bool m_stopped = false;
    bool m_stopRunEnabled = true;
    KvxProtocolProgressCallback m_progressCallback = nullptr;
    double m_progressFrom = 0.0;
    double m_progressTo = 0.0;
    CIoError m_error;
    CProtocolParser *m_parser = nullptr;
    AArray m_connectInfo;
    CYmodemSender *m_ymodem = nullptr;
    int64_t m_timerStart = 0;
    int64_t m_timerFrequency = 0;
    uint32_t m_chipStatus = 15;
    bool m_runningAccess = false;

protected:
    // The shared worker of sendBytes and its extra forms: channel 0 main, 1 extra, 2 extra I2C.
    bool sendOnChannel(int channel, const uint8_t *bytes, uint32_t length);
    uint32_t acceptOnChannel(int channel, uint8_t *buffer, uint32_t length);
};
