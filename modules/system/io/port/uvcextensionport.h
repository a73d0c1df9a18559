#pragma once
// The port that carries bytes through the extension unit of a USB video-class capture device.
#include "port/port.h"
#include "port/qextuvcport.h"

class CUVCExtensionPort : public CPort {
public:
    CUVCExtensionPort();
    ~CUVCExtensionPort() override;

    void setSettings(const AArray &table) override;
    AArray settings() override;
    bool open() override;
    bool close() override;
    int read(char *buffer, uint32_t length) override;
    int extraRead(char *buffer, uint32_t length) override;
    int extraI2CRead(char *buffer, uint32_t length) override;
    int write(const char *buffer, uint32_t length) override;
    int extraWrite(const char *buffer, uint32_t length) override;
    int extraI2CWrite(const char *buffer, uint32_t length) override;
    // Empties the shared receive buffer whatever the flags.
    void purge(unsigned flags) override;
    int connect() override;
    void enableIoLog() override;
    void disableIoLog() override;

    virtual void setDevice(const QextUVCDeviceInfo &info);
    virtual QextUVCDeviceInfo deviceInfo();

    bool isIoLogging() const { return m_ioLog; }

private:
    QextUVCPort *device();
    // The record from a "serialport" group; missing keys give the empty record's values.
    static QextUVCDeviceInfo infoFromGroup(const AArray &group);
    // The banner when ok, else the failure text ("<failure> Port:...(<error>).") on the error
    // stream; either goes to the trace while the IO log is on.
    void announce(bool ok, const QString &banner, const char *failure);
    int readChannel(int (QextUVCPort::*op)(char *, int), const char *failure, char *buffer,
                    uint32_t length, bool lengthStep);
    int writeExtra(int (QextUVCPort::*op)(const char *, int), const char *failure,
                   const char *buffer, uint32_t length);

    QextUVCPort *m_device = nullptr;
    bool m_ioLog = false;
};
