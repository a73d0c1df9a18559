// Reset to a wanted chip state: find the present state, prepare the watchdog and the marker
// register, and run the requested reset strategy.
#include <iostream>
#include <memory>

#include <QString>

#include "facade/ioinstance.h"
#include "facade/reset.h"
#include "protocol/protocol.h"

namespace {

constexpr uint32_t kWatchdogArm = 0x18062208;
constexpr uint32_t kWatchdogCount = 0x18062210;
constexpr uint32_t kWatchdogWords = 0x18060100;

bool fail(const char *message)
{
    std::cout << message << std::endl;
    return false;
}

// A text value of the request, empty for a missing key or another kind.
QString requestText(const AArray &request, const char *key)
{
    const AArray::Value v = request.get(key);
    return v.isString() ? v.toQString() : QString();
}

}  // namespace

bool CIoInstance::initWdog(uint32_t count)
{
    const struct {
        uint32_t address;
        uint32_t value;
        int line;
    } writes[] = {
        {kWatchdogTriggerRegister, count <= 0x11000000u ? 0xA5u : 0x1000A5u, __LINE__},
        {kWatchdogArm, 1, __LINE__},
        {kWatchdogCount, count, __LINE__},
    };
    for (const auto &w : writes) {
        if (!_BurstWriteWord(w.address, &w.value, 1, ACCESS_WIDTH_DEFAULT)) {
            std::cout << QStringLiteral("%1_%2_Register Access fail!(0x%3--%4)")
                             .arg(QStringLiteral("initWdog"))
                             .arg(w.line)
                             .arg(w.address, 8, 16, QLatin1Char('0'))
                             .arg(QString::fromStdString(getLastError(true)))
                             .toStdString()
                      << std::flush;
            return false;
        }
    }
    return true;
}

bool CIoInstance::clearWdogRegs()
{
    const uint32_t zero = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        if (!_BurstWriteWord(kWatchdogWords + 4 * i, &zero, 1, ACCESS_WIDTH_DEFAULT))
            return false;
    }
    return true;
}

bool CIoInstance::writeVerifyWord(uint32_t address, uint32_t value)
{
    if (!_BurstWriteWord(address, &value, 1, ACCESS_WIDTH_DEFAULT))
        return false;
    uint32_t back = 0;
    return _BurstReadWord(address, &back, 1, ACCESS_WIDTH_DEFAULT) && back == value;
}

bool CIoInstance::resetToStatus(const std::string &text)
{
    AArray request = AArray::fromJson(QString::fromStdString(text));
    uint32_t timeout = 15000;
    if (!resetRequestNumber(request, "timeout", &timeout))
        timeout = 15000;
    const uint32_t type = resetTypeFromText(requestText(request, "resetType").toStdString());
    uint32_t wanted = CHIP_STATUS_ROMCODE;
    if (request.hasKey("desStatus")) {
        const QString des = requestText(request, "desStatus");
        if (des.compare(QLatin1String("ros"), Qt::CaseInsensitive) == 0)
            wanted = CHIP_STATUS_ROS;
        else if (des.compare(QLatin1String("bootcode"), Qt::CaseInsensitive) == 0
                 || des.compare(QLatin1String("BOOT code"), Qt::CaseInsensitive) == 0)
            wanted = CHIP_STATUS_BOOTCODE;
    }

    const uint32_t present = detectStatus();
    if (present == CHIP_STATUS_NONE) {
        if (type != RESET_TYPE_HW)
            return fail("not suppport current status!");
        setChipStatus(CHIP_STATUS_ROMCODE);
        if (!requireProtocol())
            return false;
        if (!m_protocol->connectByHwReset(static_cast<int32_t>(timeout)))
            return fail("connect romcode fail by hw reset!");
    }

    uint32_t marker = 0;
    if (!_BurstReadWord(kResetMarkerRegister, &marker, 1, ACCESS_WIDTH_DEFAULT))
        return fail("read WDOG interrupt fail");
    if (!writeVerifyWord(kResetMarkerRegister, marker == 0xFFFFFFFFu ? 0xFFFFFFFEu : 0xFFFFFFFFu))
        return fail("write WDOG interrupt fail");

    if (present == CHIP_STATUS_ROMCODE) {
        if (!requireProtocol())
            return false;
        const AArray info = m_protocol->getConnectInfo();
        const AArray::Value phy = info.get("romPhyAddr");
        request.set("romPhyAddr", phy.isBool() ? phy.toBool() : true);
        if (type == RESET_TYPE_OVERFLOW && !initWdog(1350000))
            return fail("init wdog fail!");
    } else {
        if ((type == RESET_TYPE_OVERFLOW || type == RESET_TYPE_IMMEDIATE)
            && (present == CHIP_STATUS_ROS || present == CHIP_STATUS_BOOTCODE) && !clearWdogRegs())
            return fail("clear WDOG regs fail");
        if (type == RESET_TYPE_OVERFLOW && !initWdog(1026000))
            return fail("init wdog fail!");
    }

    setChipStatus(EChipStatus(wanted));
    request.set("curStatus", chipStatusName(present));
    // The consoles' power-on restart reads "reg" and "regValue" as plain numbers: hand them over
    // as such, so a hex text reaches them as it reaches the firmware's write.
    for (const char *key : {"reg", "regValue"}) {
        uint32_t number = 0;
        if (resetRequestNumber(request, key, &number))
            request[key] = AArray::Value(double(number));
    }
    std::unique_ptr<CReset> reset(CReset::create(type, request));
    if (!reset)
        return fail("support reset!");
    if (!requireProtocol())
        return false;
    m_protocol->setConnectInfo(request);
    reset->setIo(this);
    reset->setExpectedValue(marker);
    return reset->reset(wanted, timeout);
}
