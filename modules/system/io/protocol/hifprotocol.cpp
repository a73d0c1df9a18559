#include "protocol/hifprotocol.h"

#include <cstring>

#include "platform/clock.h"
#include "port/port.h"

namespace {

constexpr int kBusyPulses = 100;
constexpr int kTrailingPulses = 30;

}  // namespace

CHIFProtocol::CHIFProtocol(CPort *port) : CProtocol(port) { m_name = "HIF"; }

CHIFProtocol::~CHIFProtocol() = default;

void CHIFProtocol::setLine(const char *key, bool on)
{
    AArray table;
    table.set(key, on);
    m_port->setSettings(table);
}

bool CHIFProtocol::line(const char *key)
{
    const AArray settings = m_port->settings();
    if (settings.hasKey(key))
        return settings.get(key).toBool();
    const AArray::Value group = settings.get("serialport");
    if (group.isTable() && group.m_table && group.m_table->hasKey(key))
        return group.m_table->get(key).toBool();
    return false;
}

// Clock low then high, 1 ms each: the chip takes a bit on the rising edge.
void CHIFProtocol::clockCycle()
{
    setLine("rts", false);
    kvx::platform::sleepMs(1);
    setLine("rts", true);
    kvx::platform::sleepMs(1);
}

void CHIFProtocol::sendByte(uint8_t value)
{
    for (int bit = 7; bit >= 0; --bit) {
        // The break condition pulls the data line to 0.
        setLine("commbreak", !((value >> bit) & 1));
        clockCycle();
    }
}

uint8_t CHIFProtocol::readByte()
{
    uint8_t value = 0;
    for (int i = 0; i < 8; ++i) {
        // DSR set is a 0 bit; the bit is taken before the clock moves.
        value = uint8_t(value << 1 | (line("dsr") ? 0 : 1));
        clockCycle();
    }
    return value;
}

bool CHIFProtocol::busyWait(bool pauses)
{
    for (int pulse = 1;; ++pulse) {
        setLine("rts", true);
        if (pauses)
            kvx::platform::sleepMs(1);
        setLine("rts", false);
        if (pauses)
            kvx::platform::sleepMs(1);
        const bool busy = line("cts");
        if (pulse >= kBusyPulses)
            return false;
        if (!busy)
            return true;
    }
}

bool CHIFProtocol::transaction(uint32_t address, const uint8_t *source, uint8_t *target, uint32_t n)
{
    const bool write = source != nullptr;
    if (n == 0) {
        m_error.m_code = 2;
        m_error.m_message = "cmdByte can not be zero, it should between 1-16";
        return false;
    }
    // Reads pause in the busy wait, writes do not.
    if (!busyWait(!write))
        return false;
    setLine("rts", true);
    setLine("dtr", false);
    sendByte(0x00);
    sendByte(uint8_t((write ? 0x10 : 0x00) | ((n - 1) & 0x0F)));
    for (int shift = 24; shift >= 0; shift -= 8)
        sendByte(uint8_t(address >> shift));
    if (write) {
        for (uint32_t i = 0; i < n; ++i)
            sendByte(source[i]);
    } else {
        // Turnaround: the data line released to 0 for one clock cycle.
        setLine("commbreak", true);
        clockCycle();
        for (uint32_t i = 0; i < n; ++i)
            target[i] = readByte();
    }
    setLine("dtr", true);
    for (int i = 0; i < kTrailingPulses; ++i) {
        setLine("rts", true);
        setLine("rts", false);
    }
    return true;
}

bool CHIFProtocol::transactions(uint32_t address, const uint8_t *source, uint8_t *target,
                                uint32_t length)
{
    if (length && !source && !target) {
        m_error.clear();
        m_error.m_code = 2;
        m_error.m_detail = "Invalid Param";
        m_error.setSourceCode(KVX_SOURCE_CODE());
        return false;
    }
    // A failed transaction does not stop the ones after it.
    bool all = true;
    for (uint32_t at = 0; at < length; at += 4) {
        const uint32_t n = length - at < 4 ? length - at : 4;
        all = transaction(address + at, source ? source + at : nullptr,
                          target ? target + at : nullptr, n)
              && all;
    }
    return all;
}

bool CHIFProtocol::readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t)
{
    if (!canReadWrite())
        return false;
    return transactions(address, nullptr, static_cast<uint8_t *>(buffer), length);
}

bool CHIFProtocol::writeBytes(uint32_t address, const void *bytes, uint32_t length, uint8_t)
{
    // Without the stopped-firmware gate of reads, but never on a missing or closed port.
    if (!portIsOk())
        return false;
    return transactions(address, static_cast<const uint8_t *>(bytes), nullptr, length);
}
