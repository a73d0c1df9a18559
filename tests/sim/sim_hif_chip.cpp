#include "sim/sim_hif_chip.h"

#include "sim/fake_port.h"
#include "sim/sim_memory.h"

namespace kvx::sim {

namespace {

constexpr uint32_t kHeaderBits = 48;

}  // namespace

SimHifChip::SimHifChip(FakePort &port) : m_port(port)
{
    m_port.onSettings = [this](const AArray &table) { onSettings(table); };
    m_port.onSettingsRead = [this](AArray &settings) { onSettingsRead(settings); };
}

void SimHifChip::setBytes(uint32_t address, const std::vector<uint8_t> &bytes)
{
    putMemoryBytes(memory, address, bytes);
}

std::vector<uint8_t> SimHifChip::bytes(uint32_t address, size_t count) const
{
    return memoryBytes(memory, address, count);
}

void SimHifChip::onSettings(const AArray &table)
{
    if (table.hasKey("commbreak"))
        m_break = table.get("commbreak").toBool();
    if (table.hasKey("dtr")) {
        const bool dtr = table.get("dtr").toBool();
        if (m_dtr && !dtr && !m_inTransaction) {
            m_inTransaction = true;
            m_edges = 0;
            m_shift = 0;
            m_out.clear();
            m_outBit = 0;
            transactions.push_back(Transaction());
        } else if (!m_dtr && dtr && m_inTransaction) {
            m_inTransaction = false;
            Transaction &t = transactions.back();
            if (t.write && t.complete)
                setBytes(t.address, t.data);
        }
        m_dtr = dtr;
    }
    if (table.hasKey("rts")) {
        const bool rts = table.get("rts").toBool();
        if (!m_rts && rts && m_inTransaction)
            risingEdge();
        m_rts = rts;
    }
}

void SimHifChip::risingEdge()
{
    Transaction &t = transactions.back();
    ++m_edges;
    const bool reading = t.header.size() == 6 && !t.write;
    if (reading) {
        // The turnaround edge puts the first bit on DSR, each later edge the next one.
        if (m_edges > kHeaderBits + 1)
            ++m_outBit;
        if (m_outBit >= 8 * t.length)
            t.complete = true;
        return;
    }
    m_shift = uint8_t(m_shift << 1 | (m_break ? 0 : 1));
    if ((m_edges % 8) != 0)
        return;
    if (t.header.size() < 6) {
        t.header.push_back(m_shift);
        if (t.header.size() == 6) {
            t.write = t.header[1] & 0x10;
            t.length = (t.header[1] & 0x0F) + 1u;
            t.address = uint32_t(t.header[2]) << 24 | uint32_t(t.header[3]) << 16
                        | uint32_t(t.header[4]) << 8 | t.header[5];
            if (!t.write)
                m_out = bytes(t.address, t.length);
        }
    } else if (t.write && t.data.size() < t.length) {
        t.data.push_back(m_shift);
        t.complete = t.data.size() == t.length;
    }
    m_shift = 0;
}

bool SimHifChip::bitOnDsr() const
{
    if (dsr == Dsr::StuckSet)
        return true;
    if (dsr == Dsr::StuckClear)
        return false;
    if (!m_inTransaction || transactions.empty())
        return false;
    const Transaction &t = transactions.back();
    if (t.write || t.header.size() < 6 || m_edges <= kHeaderBits || m_outBit >= 8 * m_out.size())
        return false;
    const bool bit = (m_out[m_outBit / 8] >> (7 - m_outBit % 8)) & 1;
    // DSR set carries a 0 bit.
    return !bit;
}

void SimHifChip::onSettingsRead(AArray &settings)
{
    bool busy = false;
    if (!m_inTransaction && busySamples > 0) {
        --busySamples;
        ++busyReports;
        busy = true;
    }
    AArray lines;
    lines.set("dsr", bitOnDsr());
    if (reportsCts)
        lines.set("cts", busy);
    if (linesInSerialportGroup) {
        settings.set("serialport", lines);
        return;
    }
    settings.set("dsr", bitOnDsr());
    if (reportsCts)
        settings.set("cts", busy);
}

}  // namespace kvx::sim
