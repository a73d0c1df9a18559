#include "protocol/magiccode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/iodefs.h"
#include "protocol/framebuffer.h"
#include "protocol/protocol.h"
#include "platform/clock.h"
#include "port/port.h"

namespace {

const uint32_t kRestartRegister = 0x18062204u;

// A millisecond clock: whole milliseconds since it was last started.
class MsClock {
public:
    MsClock() { restart(); }
    void restart() { m_start = kvx::platform::monotonicMs(); }
    int64_t reading() const { return int64_t(kvx::platform::monotonicMs() - m_start); }

private:
    double m_start = 0;
};

std::string hex8(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// The version-2 register write frame: D1, 8, address, value (both most significant first), LRC.
std::vector<uint8_t> writeFrame(uint32_t address, uint32_t value)
{
    CFrameBuffer frame;
    frame.append(uint8_t(0xD1));
    frame.append(uint8_t(8));
    frame.append(address, 1);
    frame.append(value, 1);
    frame.append(calcLRC(frame.data(), frame.length()));
    return std::vector<uint8_t>(frame.data(), frame.data() + frame.length());
}

std::vector<uint8_t> textBytes(const std::string &text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A connect-info entry read as an unsigned number; a missing entry or a table is none.
bool infoNumber(const AArray &info, const char *key, uint32_t &value)
{
    if (!info.hasKey(key))
        return false;
    const AArray::Value entry = info.get(key);
    if (entry.isTable() || entry.isNil())
        return false;
    value = entry.toUInt();
    return true;
}

// The restart write of the present state's class; false when class 3 lacks its connect info.
bool restartWrite(const CProtocol &protocol, const MagicCodeTwin &twin, std::vector<uint8_t> &out)
{
    const uint32_t value = (twin.word & 0x80000000u) ? 0x800000A5u : 0x000000FFu;
    switch ((twin.word >> 28) & 3u) {
    case 0: {
        const uint32_t address = twin.physicalRomText ? kRestartRegister : 0xB8062204u;
        out = textBytes("s" + hex8(address) + "\r" + hex8(value) + "\r");
        return true;
    }
    case 1:
        out = writeFrame(0xB8062204u, value);
        return true;
    case 2:
        out = textBytes("mw.l 0x" + hex8(kRestartRegister) + " 0x" + hex8(value) + " 1\r");
        return true;
    default:
        break;
    }
    const AArray &info = protocol.m_connectInfo;
    uint32_t reg = 0, regValue = 0;
    if (!infoNumber(info, "reg", reg) || !infoNumber(info, "regValue", regValue)
        || !info.hasKey("curStatus") || info.get("curStatus").isTable())
        return false;
    uint32_t state = CHIP_STATUS_NONE;
    if (!chipStatusFromText(info.get("curStatus").toStdString(), &state))
        state = CHIP_STATUS_NONE;
    const uint32_t address = (reg & 0x1FFFFFFFu) | 0xA0000000u;
    if (state == CHIP_STATUS_BOOTCODE)
        out = textBytes("mw.l 0x" + hex8(address) + " 0x" + hex8(regValue) + " 1\r");
    else
        out = writeFrame(address, regValue);
    return true;
}

bool promptIn(const std::string &text, const MagicCodeTwin &twin)
{
    const std::string prompt = twin.prompt;
    if (!twin.caselessPrompt)
        return text.find(prompt) != std::string::npos;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return std::search(text.begin(), text.end(), prompt.begin(), prompt.end(),
                       [&lower](char a, char b) { return lower(a) == lower(b); })
           != text.end();
}

std::string filled(const char *pattern, int64_t first, int64_t second)
{
    std::string text = pattern;
    const std::string a = std::to_string(first), b = std::to_string(second);
    const size_t one = text.find("%1");
    if (one != std::string::npos)
        text.replace(one, 2, a);
    const size_t two = text.find("%2");
    if (two != std::string::npos)
        text.replace(two, 2, b);
    return text;
}

}  // namespace

bool connectByMagicCode(CProtocol &protocol, const MagicCodeTwin &twin)
{
    if (!protocol.purgePort(0))
        return false;
    const int64_t window = std::max<int64_t>(50, twin.word & 0xFFFFu);
    CPort *port = protocol.m_port;
    // Bytes that arrive during the restart and the burst wait in the port for the listening.
    port->pause(true);
    kvx::platform::sleepMs(10);
    MsClock interval;
    std::vector<uint8_t> restart;
    if (!restartWrite(protocol, twin, restart)) {
        port->pause(false);
        return false;
    }
    protocol.sendBytes(restart.data(), uint32_t(restart.size()));
    const int64_t delay = interval.reading();
    interval.restart();
    MsClock windowClock;
    int64_t largest = 0;
    int64_t spare = window;
    // The burst polls the clock without sleeping, so the gaps stay as short as the clock allows.
    do {
        const int64_t since = interval.reading();
        if (since > 1) {
            largest = std::max(largest, since);
            interval.restart();
            protocol.sendBytes(&twin.controlCode, 1);
        }
    } while (windowClock.reading() < window || spare-- > 0);
    largest = std::max(largest, interval.reading());
    port->pause(false);

    const int64_t listening = std::max<int64_t>(1000, window);
    int64_t spareReads = listening / 5;
    windowClock.restart();
    std::string gathered;
    for (;;) {
        uint8_t buffer[1024];
        std::memset(buffer, 0, sizeof buffer);
        const int32_t got = int32_t(protocol.acceptBytes(buffer, 1023));
        for (int32_t i = 0; i < got; ++i)
            gathered += (buffer[i] < 0x21 || buffer[i] > 0x7F) ? '.' : char(buffer[i]);
        if (promptIn(gathered, twin)) {
            if (protocol.isConnect(1))
                return true;
            break;
        }
        kvx::platform::sleepMs(5);
        if (windowClock.reading() >= listening && spareReads-- <= 0)
            break;
    }
    CIoError &error = protocol.m_error;
    error.m_code = 17;
    error.m_message = filled(twin.failure, delay, largest);
    error.setIcResponse(gathered);
    protocol.m_stopped = false;
    return false;
}
