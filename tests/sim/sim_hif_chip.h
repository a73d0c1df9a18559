#pragma once
// Simulated chip on the host interface behind the fake port's modem lines, with its own
// decoder: a transaction starts when DTR falls, the chip takes the host's bits (the break
// condition set is a 0) on rising RTS edges: 0x00, the command byte (0x10 for writes, n - 1 in
// the low bits) and a 32-bit address, then a write's n bytes. A read's turnaround edge and each
// rising edge after it put the chip's next bit on DSR (set is a 0). DTR rising ends the
// transaction; a complete write lands in the chip's memory then. CTS reports busy.
#include <cstdint>
#include <map>
#include <vector>

#include "base/aarray.h"

class FakePort;

namespace kvx::sim {

class SimHifChip {
public:
    explicit SimHifChip(FakePort &port);

    // --- knobs ---
    // The next settings reads between transactions that report the chip busy.
    int busySamples = 0;
    // Whether the chip reports a "cts" key at all.
    bool reportsCts = true;
    // Report "dsr" and "cts" inside a "serialport" group instead of at the top level.
    bool linesInSerialportGroup = false;
    enum class Dsr { Driven, StuckSet, StuckClear };
    Dsr dsr = Dsr::Driven;

    // --- memory and what happened ---
    std::map<uint32_t, uint8_t> memory;
    void setBytes(uint32_t address, const std::vector<uint8_t> &bytes);
    std::vector<uint8_t> bytes(uint32_t address, size_t count) const;
    struct Transaction {
        std::vector<uint8_t> header;  // the first six bytes: 0x00, command, address
        std::vector<uint8_t> data;    // a write's bytes as they came
        bool write = false;
        uint32_t address = 0;
        uint32_t length = 0;
        bool complete = false;
    };
    std::vector<Transaction> transactions;
    int busyReports = 0;

private:
    void onSettings(const AArray &table);
    void onSettingsRead(AArray &settings);
    void risingEdge();
    bool bitOnDsr() const;

    FakePort &m_port;
    bool m_rts = false;
    bool m_dtr = true;
    bool m_break = false;
    bool m_inTransaction = false;
    uint32_t m_edges = 0;
    uint8_t m_shift = 0;
    std::vector<uint8_t> m_out;  // a read's bytes
    uint32_t m_outBit = 0;       // index of the bit on DSR
};

}  // namespace kvx::sim
