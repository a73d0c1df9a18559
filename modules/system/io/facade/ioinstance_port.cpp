// Port operations of the facade: open and close (the connect forms under the process-wide port
// lock), purges, the port number and the serial line and parameter family, line pulses, console
// control codes, the slave address, the port log, and the lists of COM ports and capture devices.
#include <iostream>
#include <mutex>

#include "base/utils.h"
#include "facade/ioinstance.h"
#include "platform/clock.h"
#include "platform/comports.h"
#include "platform/module.h"
#include "port/port.h"
#include "port/qextuvcport.h"
#include "protocol/protocol.h"

namespace {

// The "serialport" group of a port's settings, or the whole table when it has none.
AArray serialGroup(const AArray &settings)
{
    const AArray::Value group = settings.get("serialport");
    return group.isTable() && group.m_table ? *group.m_table : settings;
}

}  // namespace

bool CIoInstance::isPortOpen() { return m_port && m_port->isOpen(); }
bool CIoInstance::isPortOpened() { return isPortOpen(); }

bool CIoInstance::openPort()
{
    if (!requirePort())
        return false;
    m_port->open();
    if (!isPortOpen())
        std::cout << "Fail to open " << getPortName() << std::endl;
    return isPortOpen();
}

void CIoInstance::closePort()
{
    if (m_port)
        m_port->close();
}

bool CIoInstance::lockedOpen()
{
    if (!requirePort())
        return false;
    if (m_autoConnect) {
        std::lock_guard<std::recursive_mutex> guard(g_portLock());
        if (m_port->isOpen())
            return true;
        return m_port->open();
    }
    if (m_port->isOpen())
        return true;
    m_error.clear();
    m_error.m_code = 5;
    m_error.m_message = "Please open port firstly";
    std::cerr << m_error.report(false) << std::flush;
    return false;
}

bool CIoInstance::tryClosePort()
{
    if (m_portUseState == PORT_USE_CONNECTED || m_portUseState == PORT_USE_CONNECTING) {
        std::cerr << "try close port, but port is used********************" << std::flush;
        return true;
    }
    if (!m_autoConnect)
        return true;
    std::unique_lock<std::recursive_mutex> guard(g_portLock(), std::try_to_lock);
    if (!guard.owns_lock()) {
        std::cerr << "try close port, but port is openning********************" << std::flush;
        return false;
    }
    if (m_port && m_port->isOpen())
        m_port->close();
    return true;
}

void CIoInstance::purgePort()
{
    if (m_port)
        m_port->purge(3);
}

void CIoInstance::purgeReceive()
{
    if (m_port)
        m_port->purge(1);
}

void CIoInstance::purgeTransmit()
{
    if (m_port)
        m_port->purge(2);
}

int32_t CIoInstance::getComPortNumber()
{
    if (!requirePort())
        return -1;
    const AArray group = serialGroup(m_port->settings());
    if (!group.hasKey("port-name"))
        return -1;
    const std::string name = group.get("port-name").toStdString();
    if (name.size() <= 3)
        return -1;
    return static_cast<int32_t>(strToUInt(name.c_str() + 3));
}

bool CIoInstance::isPortAvailable()
{
    if (!requirePort())
        return false;
    const AArray::Value group = m_port->settings().get("serialport");
    if (!group.isTable() || !group.m_table || !group.m_table->hasKey("port-name"))
        return false;
    // strToLower hands back one shared buffer, so keep a copy of the first result.
    const std::string wanted = strToLower(group.m_table->get("port-name").toStdString().c_str());
    std::vector<std::string> names;
    m_port->portNames(names);
    for (const std::string &name : names) {
        if (wanted == strToLower(name.c_str()))
            return true;
    }
    return false;
}

// ---- the serial line and parameter family ----

AArray::Value CIoInstance::portSetting(const char *group, const char *key)
{
    if (!requirePort())
        return AArray::Value();
    const AArray::Value g = m_port->settings().get(group);
    if (!g.isTable() || !g.m_table || !g.m_table->hasKey(key))
        return AArray::Value();
    return g.m_table->get(key);
}

void CIoInstance::givePortSetting(const char *group, const char *key, const AArray::Value &value)
{
    if (!requirePort())
        return;
    putSetting(group, key, value);
    AArray table;
    table[key] = value;
    m_port->setSettings(table);
}

bool CIoInstance::getRts() { return portSetting("serialport", "rts").toBool(); }
void CIoInstance::setRts(bool on) { givePortSetting("serialport", "rts", AArray::Value(on)); }
bool CIoInstance::getDtr() { return portSetting("serialport", "dtr").toBool(); }
void CIoInstance::setDtr(bool on) { givePortSetting("serialport", "dtr", AArray::Value(on)); }
bool CIoInstance::getCts() { return portSetting("serialport", "cts").toBool(); }
bool CIoInstance::getDsr() { return portSetting("serialport", "dsr").toBool(); }
void CIoInstance::setCommBreak() { applyCommBreak(true); }
void CIoInstance::clearCommBreak() { applyCommBreak(false); }
void CIoInstance::applyCommBreak(bool on)
{
    givePortSetting("serialport", "commbreak", AArray::Value(on));
}
bool CIoInstance::getRtsControl() { return portSetting("serialport", "rts-control").toBool(); }
void CIoInstance::setRtsControl(bool on)
{
    givePortSetting("serialport", "rts-control", AArray::Value(on));
}
void CIoInstance::setBaudrate(uint32_t baudrate)
{
    givePortSetting("serialport", "baudrate", AArray::Value(static_cast<int>(baudrate)));
}
uint32_t CIoInstance::getBaudrate() { return portSetting("serialport", "baudrate").toUInt(); }
int32_t CIoInstance::getSlaveAddress() { return portSetting("i2c", "slave-address").toInt(); }

void CIoInstance::setSerialSettings(uint32_t portNumber, uint32_t baudrate, uint32_t dataSize,
                                    uint32_t stopBits, uint32_t parity, uint32_t flowControl)
{
    if (!requirePort())
        return;
    AArray table;
    table.set("port-name", ("COM" + std::to_string(portNumber)).c_str());
    table.set("baudrate", static_cast<int>(baudrate));
    table.set("datasize", static_cast<int>(dataSize));
    table.set("stopbit", static_cast<int>(stopBits));
    table.set("paritybit", static_cast<int>(parity));
    table.set("flowctrl", static_cast<int>(flowControl));
    m_settings.set("serialport", table);
    m_port->setSettings(table);
}

void CIoInstance::getSerialSettings(uint32_t &portNumber, uint32_t &baudrate, uint32_t &dataSize,
                                    uint32_t &stopBits, uint32_t &parity, uint32_t &flowControl)
{
    portNumber = baudrate = dataSize = stopBits = parity = flowControl = 0xFFFFFFFFu;
    if (!requirePort())
        return;
    portNumber = static_cast<uint32_t>(getComPortNumber());
    const AArray group = serialGroup(m_port->settings());
    const auto take = [&group](const char *key, uint32_t &out) {
        if (group.hasKey(key))
            out = static_cast<uint32_t>(group.get(key).toInt());
    };
    take("baudrate", baudrate);
    take("datasize", dataSize);
    take("stopbit", stopBits);
    take("paritybit", parity);
    take("flowctrl", flowControl);
}

void CIoInstance::setRtsLevel(bool level, bool activeHigh, uint32_t milliseconds)
{
    if (!requirePort() || !openPort())
        return;
    setRts(activeHigh ? level : !level);
    kvx::platform::sleepMs(milliseconds);
}

void CIoInstance::pulseRts(bool level)
{
    if (!requirePort() || !openPort())
        return;
    setRts(level);
    kvx::platform::sleepMs(14);
    setRts(!level);
    kvx::platform::sleepMs(14);
    setRts(level);
}

// ---- console control codes and the slave address ----

namespace {

uint32_t controlCodeOf(CProtocol *protocol, const char *group)
{
    if (!protocol)
        return 0;
    const AArray::Value g = protocol->getConfig().get(group);
    if (!g.isTable() || !g.m_table || !g.m_table->hasKey("control-code"))
        return 0;
    return g.m_table->get("control-code").toUInt();
}

}  // namespace

uint32_t CIoInstance::getRomControlCode()
{
    if (!requirePort())
        return 0;
    return controlCodeOf(m_protocol, "rom");
}

uint32_t CIoInstance::getBootControlCode()
{
    if (!requirePort())
        return 0;
    return controlCodeOf(m_protocol, "boot");
}

bool CIoInstance::setSlaveAddress(const uint8_t *address, bool flag)
{
    if (!requirePort() || !address)
        return false;
    const AArray::Value value(static_cast<int>(*address));
    AArray table;
    table["slave-address"] = value;
    m_port->setSettings(table);
    putSetting("i2c", "slave-address", value);
    return m_protocol ? m_protocol->stop(flag ? 1u : 0u) : false;
}

// ---- the port log ----

bool CIoInstance::startPortLog(bool flag)
{
    if (!requirePort())
        return false;
    std::string folder;
    const AArray::Value log = m_settings.get("log");
    if (log.isString()) {
        const std::string text = log.toStdString();
        if (!text.empty() && kvx::platform::isDirectory(text))
            folder = text;
    }
    if (folder.empty())
        folder = moduleDirectory();
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    const std::string name = folder + "IO" + std::to_string(m_logIndex) + ".log";
    return m_port->startLog(name, flag);
}

void CIoInstance::stopPortLog()
{
    if (requirePort())
        m_port->stopLog();
}

bool CIoInstance::isPortLogging() { return requirePort() && m_port->isLogging(); }

void CIoInstance::clearPortLog()
{
    if (requirePort())
        m_port->clearLog();
}

void CIoInstance::exportPortLogHtml()
{
    if (requirePort())
        m_port->exportLogHtml();
}

bool CIoInstance::exportPortLogHtmlChecked()
{
    return requirePort() && m_port->exportLogHtmlChecked();
}

// ---- device lists ----

int CIoInstance::enumComPorts(QStringList &names)
{
    names.clear();
    for (unsigned number : kvx::platform::presentComPorts())
        names.append(QStringLiteral("COM%1").arg(number));
    return names.size();
}

int CIoInstance::getComPortList(char *buffer, size_t size)
{
    QStringList names;
    const int count = enumComPorts(names);
    if (!buffer || size == 0)
        return count;
    std::string text;
    for (const QString &name : names) {
        const std::string entry = name.toStdString() + ";";
        // Only whole names go in, and room for the NUL stays.
        if (text.size() + entry.size() + 1 > size)
            break;
        text += entry;
    }
    copyText(text, buffer, size);
    return count;
}

std::string CIoInstance::getUsbDeviceList()
{
    AArray list;
    for (const QextUVCDeviceInfo &info : QextUVCPort::devices()) {
        // The device list is never empty: without a device it holds the empty record, which
        // stands for no device and is not listed.
        if (info.index < 0)
            continue;
        AArray device;
        device.set("usb-port", info.port);
        device.set("usb-index", info.index);
        device["usb-name"] = AArray::Value(info.name);
        device["usb-location"] = AArray::Value(info.location);
        device.set("usb-vid", info.vid);
        device.set("usb-pid", info.pid);
        device["usb-serialNum"] = AArray::Value(info.serialNum);
        list.append(device);
    }
    return AArray::toJson(list).toUtf8().toStdString();
}
