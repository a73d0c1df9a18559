#pragma once
// The port of a USB virtual COM port: bytes through a polling serial line object over the
// platform serial device, the "serialport" settings group with the old serial library's codes,
// the "COM" + number naming, open and close banners, failure texts and the port-log hooks.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "platform/serial.h"
#include "port/port.h"

// A serial line in polling mode: a name ("COM1" until told otherwise), the line settings in the
// old serial library's codes (data bits 5-8; stop bits 0 one, 1 one and a half, 2 two; parity
// 0 none, 1 odd, 2 even, 3 mark, 4 space; flow 0 none, 1 hardware, 2 XON/XOFF), applied to an
// open device at once. Reads and writes go straight to the device, without a stream buffer.
class CKvxSerialLine {
public:
    CKvxSerialLine();
    ~CKvxSerialLine();
    CKvxSerialLine(const CKvxSerialLine &) = delete;
    CKvxSerialLine &operator=(const CKvxSerialLine &) = delete;

    void setPortName(const QString &name) { m_name = name; }
    QString portName() const { return m_name; }
    void setBaudRate(int rate);
    int baudRate() const { return m_baud; }
    void setDataBits(int code);
    int dataBits() const { return m_dataBits; }
    void setStopBits(int code);
    int stopBits() const { return m_stopBits; }
    void setParity(int code);
    int parity() const { return m_parity; }
    void setFlowControl(int code);
    int flowControl() const { return m_flow; }

    // Opens "COM<n>" through the platform's providers and the COM port map.
    bool open();
    bool isOpen() const { return m_device != nullptr; }
    void close();
    // Waits, bounded, until the device has sent what was written.
    void flush();
    // Reads and drops what has arrived.
    void dropInput();
    // Up to maxSize bytes that are there now: 0 when none are, -1 on failure.
    int64_t readRawData(char *data, int64_t maxSize);
    // Writes until all bytes went or the device takes nothing for a while: the count, -1 on
    // failure.
    int64_t writeRawData(const char *data, int64_t size);
    // The written bytes are sent by the time the write returns; nothing is left to wait for.
    bool waitForBytesWritten(int) { return true; }
    // The last failure: the system's text for the platform's last error, or the line's own.
    QString errorString() const { return m_errorText; }
    // The platform's last error of the last failure.
    uint32_t lastError() const { return m_lastError; }

private:
    // The blocking write; a failure reports two warnings and gives -1.
    int64_t writeData_sys(const char *data, int64_t size);
    void fail(uint32_t code);
    kvx::platform::SerialDcb dcb() const;
    void apply();

    QString m_name = QStringLiteral("COM1");
    int m_baud = 9600;
    int m_dataBits = 8;
    int m_stopBits = 0;
    int m_parity = 0;
    int m_flow = 0;
    std::unique_ptr<kvx::platform::SerialDevice> m_device;
    uint32_t m_lastError = 0;
    QString m_errorText;
};

class CSerialKvxPort : public CPort {
public:
    CSerialKvxPort();
    ~CSerialKvxPort() override;

    void setSettings(const AArray &table) override;
    AArray settings() override;
    bool open() override;
    bool close() override;
    int read(char *buffer, uint32_t length) override;
    int write(const char *buffer, uint32_t length) override;
    // Bit 0 drops what has arrived; bit 1 waits, bounded, until what was written is sent.
    void purge(unsigned flags) override;
    // Empties the list, then names the present COM ports.
    int portNames(std::vector<std::string> &names) override;
    int connect() override;
    void enableIoLog() override;
    void disableIoLog() override;

    virtual void setPortNumber(int number);
    virtual int portNumber();
    virtual std::string portName();
    virtual void setBaudRate(int rate);
    virtual int baudRate();

    bool isIoLogging() const { return m_ioLog; }

private:
    CKvxSerialLine *device();

    CKvxSerialLine *m_device = nullptr;
    bool m_ioLog = false;
    int m_defaultBaud = 112500;
    int m_writeWaitMs = 0;
};
