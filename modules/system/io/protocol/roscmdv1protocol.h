#pragma once
// Version 1 of the ROS debug-command protocol: fixed request layouts without length field or
// LRC, each answered by a reply whose byte count the request fixes.
#include "protocol/baserosprotocol.h"

class CRosCmdV1Protocol : public CBaseROSProtocol {
public:
    explicit CRosCmdV1Protocol(CPort *port);
    ~CRosCmdV1Protocol() override;

    void setPort(CPort *port) override;
    bool readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t width) override;
    bool writeBytes(uint32_t address, const void *bytes, uint32_t length, uint8_t width) override;
    bool MultiRead(const uint32_t *addresses, uint32_t *values, uint32_t count) override;
    bool MultiWrite(const uint32_t *addresses, const uint32_t *values, uint32_t count) override;
    bool readBytesI2C(uint32_t address, uint8_t *buffer, int32_t length) override;
    bool writeBytesI2C(uint32_t address, const uint8_t *bytes, int32_t length) override;
    bool portWrite(uint32_t address, const uint32_t *words, uint32_t count) override;
    bool StartBusMonitor(const uint32_t *addresses, uint32_t count) override;
    bool StopBusMonitor(uint32_t *values, uint32_t count) override;
    bool readICMSram(uint32_t *words, uint8_t selector1, uint8_t selector2, int32_t count) override;
    bool getICMSramInfo(uint8_t *info) override;

    bool _run();
    bool _stop(uint8_t mode);
    // mode 0 stops at the first success; any other mode makes every attempt and reports the
    // last. A 50 ms pause follows every attempt that does not end the call.
    bool runRepeat(uint32_t attempts, uint32_t mode);
    bool stopRepeat(uint32_t attempts, uint32_t mode, uint8_t stopMode);

protected:
    // The run of the two-stop leaves: stop, 50 ms, stop (both with the last stop mode), run.
    bool stopStopRun();

private:
    // Code 2 for a count or length that does not fit its request field.
    bool refuse(const std::string &detail);
    void recordExchange(const uint8_t *reply, uint32_t length);
    // Sends a 5-byte stop or run request and checks its one-byte answer.
    bool controlExchange(const uint8_t *request, uint8_t expected, const char *message);
};
