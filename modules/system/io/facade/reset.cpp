#include "facade/reset.h"

#include <cmath>

#include <QString>

#include "facade/iobase.h"
#include "platform/clock.h"

namespace {

// The magic-code marker in bits 16-27 and the fixed 200 ms window of a ROM-code connect.
constexpr uint32_t kMagicMarker = 0x0DD20000u;
constexpr uint32_t kRomWindow = 200;

// Bits 28-29 of the connect word for a present state; false for a state without a class.
bool presentClass(uint32_t present, uint32_t *cls)
{
    switch (present) {
    case CHIP_STATUS_ROS:
        *cls = 1;
        return true;
    case CHIP_STATUS_BOOTCODE:
        *cls = 2;
        return true;
    case CHIP_STATUS_ROMCODE:
        *cls = 0;
        return true;
    default:
        return false;
    }
}

QString hex8(uint32_t value) { return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')); }

bool sendText(CIoBase *io, const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    return io->sendBytes(reinterpret_cast<const uint8_t *>(bytes.constData()),
                         static_cast<uint32_t>(bytes.size()));
}

bool sendFrame(CIoBase *io, uint32_t address, uint32_t value)
{
    const std::string frame = resetWriteFrame(address, value);
    return io->sendBytes(reinterpret_cast<const uint8_t *>(frame.data()),
                         static_cast<uint32_t>(frame.size()));
}

}  // namespace

bool resetRequestNumber(const AArray &request, const char *key, uint32_t *value)
{
    if (!request.hasKey(key))
        return false;
    const AArray::Value v = request.get(key);
    switch (v.m_kind) {
    case AArray::Value::Int:
        if (v.m_int < 0)
            return false;
        *value = static_cast<uint32_t>(v.m_int);
        return true;
    case AArray::Value::UInt:
        *value = v.m_uint;
        return true;
    case AArray::Value::Double:
        if (!std::isfinite(v.m_double) || v.m_double < 0 || v.m_double > 4294967295.0
            || std::trunc(v.m_double) != v.m_double)
            return false;
        *value = static_cast<uint32_t>(v.m_double);
        return true;
    case AArray::Value::String: {
        const QString text = QString::fromUtf8(v.m_string->c_str()).trimmed();
        bool ok = false;
        const uint32_t n = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                               ? text.mid(2).toUInt(&ok, 16)
                               : text.toUInt(&ok, 10);
        if (ok)
            *value = n;
        return ok;
    }
    default:
        return false;
    }
}

uint32_t resetPresentStatus(const AArray &request)
{
    if (!request.hasKey("curStatus"))
        return CHIP_STATUS_ROS;
    const AArray::Value v = request.get("curStatus");
    uint32_t status = CHIP_STATUS_NONE;
    if (!v.isString() || !chipStatusFromText(v.toStdString(), &status))
        return CHIP_STATUS_NONE;
    return status;
}

uint32_t resetWindow(uint32_t timeoutMs)
{
    const uint32_t window = (timeoutMs > 2000 ? timeoutMs : 2000) & 0xFFFFu;
    return window < 2000 ? 2000 : window;
}

std::string resetWriteFrame(uint32_t address, uint32_t value)
{
    std::string frame = {'\xD1', '\x08'};
    for (uint32_t word : {address, value}) {
        for (int shift = 24; shift >= 0; shift -= 8)
            frame.push_back(static_cast<char>((word >> shift) & 0xFF));
    }
    uint8_t sum = 0;
    for (char c : frame)
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    frame.push_back(static_cast<char>(static_cast<uint8_t>(-sum)));
    return frame;
}

CReset::~CReset() = default;

CReset *CReset::create(uint32_t type, const AArray &request)
{
    switch (type) {
    case RESET_TYPE_HW:
        return new CHwReset(request);
    case RESET_TYPE_OVERFLOW:
        return new COverFlowReset(request);
    case RESET_TYPE_IMMEDIATE:
        return new CImmediateReset(request);
    case RESET_TYPE_POR:
        return new CPorReset(request);
    default:
        return nullptr;
    }
}

bool CReset::check()
{
    if (!m_io)
        return false;
    uint32_t word = 0;
    return m_io->_BurstReadWord(kResetMarkerRegister, &word, 1, ACCESS_WIDTH_DEFAULT)
           && word == m_expected;
}

bool CReset::usable(uint32_t wanted) const
{
    return m_io && m_io->isPortOpen() && wanted <= CHIP_STATUS_ROMCODE;
}

uint32_t CReset::magicWord(uint32_t wanted, uint32_t present, uint32_t timeoutMs, bool top)
{
    uint32_t cls = 0;
    if (!presentClass(present, &cls))
        return 0;
    const uint32_t window = wanted == CHIP_STATUS_ROMCODE ? kRomWindow : resetWindow(timeoutMs);
    return (top ? 0x80000000u : 0u) | (cls << 28) | kMagicMarker | window;
}

void CReset::sendTrigger(uint32_t present, uint32_t value)
{
    switch (present) {
    case CHIP_STATUS_ROS:
        sendFrame(m_io, 0xB8062204u, value);
        break;
    case CHIP_STATUS_BOOTCODE:
        sendText(m_io, QStringLiteral("mw.l 0x18062204 0x%1 1\r").arg(hex8(value)));
        break;
    case CHIP_STATUS_ROMCODE: {
        // The ROM console takes the physical address unless the request says otherwise.
        const AArray::Value phy = m_params.get("romPhyAddr");
        const bool physical = !phy.isBool() || phy.toBool();
        sendText(m_io,
                 QStringLiteral("%1\r%2\r")
                     .arg(physical ? QStringLiteral("s18062204") : QStringLiteral("sb8062204"),
                          hex8(value)));
        break;
    }
    default:
        break;
    }
}

bool CReset::reconnectFirmware(uint32_t timeoutMs)
{
    kvx::platform::sleepMs(timeoutMs);
    return m_io->connect(0, 1) && check();
}

bool CReset::watchdogReset(uint32_t wanted, uint32_t timeoutMs, uint32_t trigger, bool top)
{
    m_io->purgePort();
    const uint32_t present = resetPresentStatus(m_params);
    if (wanted == CHIP_STATUS_BOOTCODE)
        return m_io->connectBootCode(false, magicWord(wanted, present, timeoutMs, top)) && check();
    if (wanted == CHIP_STATUS_ROMCODE)
        return m_io->connectRomCode(false, magicWord(wanted, present, timeoutMs, top), "")
               && check();
    sendTrigger(present, trigger);
    return reconnectFirmware(timeoutMs);
}

bool CHwReset::reset(uint32_t wanted, uint32_t timeoutMs)
{
    if (!usable(wanted))
        return false;
    m_io->setRts(true);
    kvx::platform::sleepMs(1000);
    m_io->purgePort();
    const double start = kvx::platform::monotonicMs();
    while (kvx::platform::monotonicMs() - start <= timeoutMs) {
        if (wanted == CHIP_STATUS_ROS) {
            m_io->setRts(false);
            kvx::platform::sleepMs(100);
            continue;
        }
        const bool connected = wanted == CHIP_STATUS_BOOTCODE ? m_io->connectBootCode(true, 10)
                                                              : m_io->connectRomCode(true, 10, "");
        m_io->setRts(false);
        if (connected)
            return check();
    }
    if (wanted == CHIP_STATUS_ROS)
        return m_io->connect(0, 1) && check();
    if (wanted == CHIP_STATUS_BOOTCODE) {
        m_io->closePort();
        m_io->openPort();
        return m_io->connectBootCode(true, 10) && check();
    }
    return false;
}

bool COverFlowReset::reset(uint32_t wanted, uint32_t timeoutMs)
{
    if (!usable(wanted))
        return false;
    return watchdogReset(wanted, timeoutMs, 0x000000FFu, false);
}

bool CImmediateReset::reset(uint32_t wanted, uint32_t timeoutMs)
{
    if (!usable(wanted))
        return false;
    return watchdogReset(wanted, timeoutMs, 0x800000A5u, true);
}

bool CPorReset::reset(uint32_t wanted, uint32_t timeoutMs)
{
    if (!usable(wanted))
        return false;
    m_io->purgePort();
    const uint32_t present = resetPresentStatus(m_params);
    if (wanted == CHIP_STATUS_BOOTCODE)
        return m_io->connectBootCode(false, 0x3DD20000u | resetWindow(timeoutMs)) && check();
    if (wanted == CHIP_STATUS_ROMCODE)
        return m_io->connectRomCode(false, 0x3DD20000u | kRomWindow, "") && check();
    uint32_t reg = 0;
    uint32_t value = 0;
    if (!resetRequestNumber(m_params, "reg", &reg)
        || !resetRequestNumber(m_params, "regValue", &value))
        return false;
    const uint32_t address = (reg & 0x1FFFFFFFu) | 0xA0000000u;
    if (present == CHIP_STATUS_BOOTCODE)
        sendText(m_io, QStringLiteral("mw.l 0x%1 0x%2 1\r").arg(hex8(address), hex8(value)));
    else
        sendFrame(m_io, address, value);
    return reconnectFirmware(timeoutMs);
}
