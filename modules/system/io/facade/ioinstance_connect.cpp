// Starting and ending a connection with the chip in its present state, the console connects
// with their parameter tables, the debug-command enquiry and end bytes, and finding out which
// state (running firmware, boot code, ROM code) the chip is in.
#include <cstring>
#include <string>

#include <QString>

#include "facade/ioinstance.h"
#include "platform/clock.h"
#include "port/port.h"
#include "protocol/protocol.h"

bool CIoInstance::connect(uint64_t, uint8_t stopFlag)
{
    if (!requireProtocol())
        return false;
    m_portUseState = PORT_USE_CONNECTING;
    if (!lockedOpen())
        return false;
    if (m_chipStatus != CHIP_STATUS_U2R_FOR_FPGA)
        m_protocol->m_stopRunEnabled = true;
    if (!m_autoStopRun || m_protocol->stop(stopFlag)) {
        m_portUseState = PORT_USE_CONNECTED;
        return true;
    }
    if (m_chipStatus != CHIP_STATUS_U2R && m_chipStatus != CHIP_STATUS_STANDBY_U2R) {
        m_portUseState = PORT_USE_IDLE;
        return false;
    }
    // The U2R bridges may need a fresh start of the port before they take the stop.
    disconnect(0);
    if (!lockedOpen())
        return false;
    if (m_autoStopRun && !m_protocol->stop(stopFlag)) {
        m_portUseState = PORT_USE_IDLE;
        return false;
    }
    m_portUseState = PORT_USE_CONNECTED;
    return true;
}

void CIoInstance::disconnect(int)
{
    if (!requireProtocol())
        return;
    if (m_autoStopRun)
        m_protocol->run();
    m_portUseState = PORT_USE_DISCONNECTED;
    if (m_autoConnect)
        tryClosePort();
}

bool CIoInstance::run() { return requireProtocol() && m_protocol->run(); }

bool CIoInstance::connectRomCode(bool enableTimeout, uint32_t connectWord, const char *hwSetting)
{
    if (!requireProtocol())
        return false;
    if (m_chipStatus != CHIP_STATUS_ROMCODE)
        return false;
    AArray table;
    table.set("hw-setting", hwSetting ? hwSetting : "");
    table.set("enable-timeout", enableTimeout);
    table.set("try_count", static_cast<int>(connectWord));
    table.set("rom-connect-timeout", 1000);
    m_protocol->configure(table);
    return m_protocol->connect();
}

bool CIoInstance::connectBootCode(bool enableTimeout, uint32_t connectWord)
{
    if (!requireProtocol())
        return false;
    AArray table;
    table.set("enable-timeout", enableTimeout);
    table.set("try_count", static_cast<int>(connectWord));
    table.set("control-code", 27);
    m_protocol->configure(table);
    return m_protocol->connect();
}

bool CIoInstance::connectWithHwSetting(const char *hwSetting)
{
    if (!requireProtocol())
        return false;
    if (hwSetting) {
        AArray table;
        table.set("hw-setting", hwSetting);
        m_protocol->configure(table);
    }
    return m_protocol->connect();
}

bool CIoInstance::isRomConnect() { return requireProtocol() && m_protocol->isConnect(0); }

bool CIoInstance::isBootConnect() { return isRomConnect(); }

bool CIoInstance::sendEnquiry()
{
    if (!requirePort() || !requireProtocol())
        return false;
    if (!m_port->open())
        return false;
    return m_protocol->sendEnquiry();
}

bool CIoInstance::sendEot()
{
    if (!requirePort() || !requireProtocol())
        return false;
    if (!m_protocol->sendEot())
        return false;
    return m_port->close();
}

bool CIoInstance::consoleHandshake(uint32_t status, const char *prompt)
{
    if (!requireProtocol())
        return false;
    const uint8_t cr = 0x0D;
    sendBytes(&cr, 1);
    sendBytes(&cr, 1);
    const QString wanted = QString::fromUtf8(prompt ? prompt : "");
    const double start = kvx::platform::monotonicMs();
    QString text;
    bool late = false;
    int budget = 100;
    for (;;) {
        if (late && --budget < 0)
            return false;
        char buffer[1024];
        std::memset(buffer, 0, sizeof buffer);
        const uint32_t n = acceptBytes(reinterpret_cast<uint8_t *>(buffer), sizeof buffer - 1);
        for (uint32_t i = 0; i < n; ++i) {
            const auto byte = static_cast<uint8_t>(buffer[i]);
            if (byte < 0x21 || byte > 0x7F)
                buffer[i] = '.';
        }
        text += QString::fromUtf8(buffer, static_cast<int>(n));
        if (text.contains(wanted, Qt::CaseInsensitive)) {
            if (status == CHIP_STATUS_ROMCODE)
                return isRomConnect();
            if (status == CHIP_STATUS_BOOTCODE)
                return isBootConnect();
            return true;
        }
        kvx::platform::sleepMs(5);
        if (kvx::platform::monotonicMs() - start >= 500)
            late = true;
    }
}

uint32_t CIoInstance::detectStatus()
{
    for (uint32_t status = CHIP_STATUS_ROS; status <= CHIP_STATUS_ROMCODE; ++status) {
        setChipStatus(EChipStatus(status));
        bool found = false;
        if (status == CHIP_STATUS_ROS)
            found = connect(0, 1);
        else if (status == CHIP_STATUS_BOOTCODE)
            found = consoleHandshake(status, "kavonix>");
        else
            found = consoleHandshake(status, "d/g/c>");
        if (found)
            return status;
        kvx::platform::sleepMs(100);
    }
    return CHIP_STATUS_NONE;
}
