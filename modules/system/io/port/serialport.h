#pragma once
// The serial COM port: a port over the comm driver. It applies the "serialport" settings group
// to the driver, reports the driver's state back in that group, lists the present COM ports,
// writes the open banner with the driver details of the machine's COM ports, and hangs the port
// log hooks on the driver while its IO log is on.
#include <cstdint>
#include <string>
#include <vector>

#include "port/comm32.h"
#include "port/port.h"

class CSerialPort : public CPort {
public:
    CSerialPort();
    ~CSerialPort() override;

    void setSettings(const AArray &table) override;
    AArray settings() override;
    bool open() override;
    bool close() override;
    int read(char *buffer, uint32_t length) override;
    // Pieces of 32 bytes to the driver; the sum of what it wrote.
    int write(const char *buffer, uint32_t length) override;
    void purge(unsigned flags) override;
    // Appends the present COM port names; the number of entries in the list.
    int portNames(std::vector<std::string> &names) override;
    int connect() override;
    void waitForData(unsigned milliseconds) override;
    void pause(bool on) override;
    void enableIoLog() override;
    void disableIoLog() override;

    virtual void setPortNumber(int32_t number);
    virtual int32_t portNumber();
    virtual std::string portName();
    virtual void setBaudRate(uint32_t rate);
    virtual uint32_t baudRate();
    virtual void setRts(bool on);
    virtual bool rts();
    virtual void setRtsControl(bool on);
    virtual bool rtsControl();
    virtual void setDtr(bool on);
    virtual bool dtr();
    virtual bool cts();
    virtual bool dsr();
    virtual void setBreak(bool on);

    bool isIoLogging() const { return m_ioLog; }
    CComm32 &driver() { return *m_driver; }

    // Applies a settings group to the driver (the body of setSettings).
    void parseSettings(AArray &group);
    // Appends "COM<n>" for every present COM port; false when the list cannot be read.
    static bool registryPortNames(std::vector<std::string> &names);
    // Walks the present COM ports in ascending order: info takes "description", "mfg",
    // "provider" and "type" of the last one sysfs knows; version and date those of the last
    // one on a USB device. 0 (the walk cannot fail here).
    int enumeratePorts(std::string &version, std::string &date, AArray &info);
    // The sysfs tree the driver lookup reads ("/sys"; tests give a fixture tree).
    void setSysfsRoot(const std::string &root) { m_sysfsRoot = root; }

private:
    CComm32 *m_driver;
    bool m_ioLog = false;
    int32_t m_defaultBaud = 112500;
    std::string m_sysfsRoot = "/sys";
};
