// The host-interface bit protocol against the simulated chip on the fake port's modem lines:
// transactions bit by bit, DSR and CTS at every sample, the busy wait and the port checks.
#include "protocol/hifprotocol.h"

#include "platform/clock.h"
#include "sim/fake_port.h"
#include "sim/sim_hif_chip.h"

#include <gtest/gtest.h>

#include <vector>

using Bytes = std::vector<uint8_t>;
using kvx::sim::SimHifChip;

namespace {

struct Hif {
    kvx::platform::ScopedVirtualClock clock;
    FakePort port;
    SimHifChip chip{port};
    CHIFProtocol protocol{&port};
    Hif()
    {
        port.open();
        protocol.m_stopped = true;
    }
};

}  // namespace

TEST(HifProtocol, FourByteReadBitByBit)
{
    for (bool inGroup : {false, true}) {
        SCOPED_TRACE(inGroup ? "lines in the serialport group" : "lines at the top level");
        Hif h;
        h.chip.linesInSerialportGroup = inGroup;
        h.chip.setBytes(0x18060000, {0x12, 0x34, 0xA5, 0x0F});
        uint8_t out[4] = {};
        const double start = kvx::platform::monotonicMs();
        ASSERT_TRUE(h.protocol.readBytes(0x18060000, out, 4, 0x44));
        // 16 header bits, 32 address bits, the turnaround and 32 data bits, 2 ms each.
        EXPECT_GE(kvx::platform::monotonicMs() - start, 162.0);
        EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x12, 0x34, 0xA5, 0x0F}));
        ASSERT_EQ(h.chip.transactions.size(), 1u);
        EXPECT_EQ(h.chip.transactions[0].header, (Bytes{0x00, 0x03, 0x18, 0x06, 0x00, 0x00}));
        EXPECT_TRUE(h.chip.transactions[0].complete);
        // Every line change is a one-key table of one of the three lines.
        for (const AArray &call : h.port.settingsCalls) {
            EXPECT_EQ(call.keyCount(), 1);
            EXPECT_TRUE(call.hasKey("rts") || call.hasKey("dtr") || call.hasKey("commbreak"));
        }
    }
}

TEST(HifProtocol, SixByteWriteIsTwoTransactions)
{
    Hif h;
    h.protocol.m_stopped = false;  // writes do not need a stopped firmware
    const Bytes data = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(h.protocol.writeBytes(0x18060000, data.data(), 6, 0x44));
    ASSERT_EQ(h.chip.transactions.size(), 2u);
    EXPECT_EQ(h.chip.transactions[0].header, (Bytes{0x00, 0x13, 0x18, 0x06, 0x00, 0x00}));
    EXPECT_EQ(h.chip.transactions[1].header, (Bytes{0x00, 0x11, 0x18, 0x06, 0x00, 0x04}));
    EXPECT_EQ(h.chip.bytes(0x18060000, 6), data);

    // A 7-byte read: one of 4 and one of 3 at address + 4.
    h.protocol.m_stopped = true;
    h.chip.transactions.clear();
    uint8_t out[7] = {};
    ASSERT_TRUE(h.protocol.readBytes(0x18060000, out, 7, 0x44));
    ASSERT_EQ(h.chip.transactions.size(), 2u);
    EXPECT_EQ(h.chip.transactions[1].header, (Bytes{0x00, 0x02, 0x18, 0x06, 0x00, 0x04}));
    EXPECT_EQ(Bytes(out, out + 6), data);
}

TEST(HifProtocol, DsrAndCtsLevels)
{
    struct Case {
        const char *name;
        SimHifChip::Dsr dsr;
        bool reportsCts;
        int busySamples;
        bool ok;
        uint8_t value;
    };
    const Case cases[] = {
        {"DSR stuck set reads 0x00", SimHifChip::Dsr::StuckSet, true, 0, true, 0x00},
        {"DSR stuck clear reads 0xFF", SimHifChip::Dsr::StuckClear, true, 0, true, 0xFF},
        {"no cts key: never busy", SimHifChip::Dsr::Driven, false, 1000, true, 0x5A},
        {"not busy at pulse 99", SimHifChip::Dsr::Driven, true, 98, true, 0x5A},
        {"not busy only at pulse 100", SimHifChip::Dsr::Driven, true, 99, false, 0x00},
        {"busy at pulse 100", SimHifChip::Dsr::Driven, true, 100, false, 0x00},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Hif h;
        h.chip.dsr = c.dsr;
        h.chip.reportsCts = c.reportsCts;
        h.chip.busySamples = c.busySamples;
        h.chip.setBytes(0x100, {0x5A, 0x5A, 0x5A, 0x5A});
        uint8_t out[4] = {};
        EXPECT_EQ(h.protocol.readBytes(0x100, out, 4, 0x44), c.ok);
        EXPECT_EQ(h.chip.transactions.size(), c.ok ? 1u : 0u);
        if (c.ok) {
            EXPECT_EQ(Bytes(out, out + 4), Bytes(4, c.value));
        }
    }
}

TEST(HifProtocol, AFailedBusyWaitLetsTheNextTransactionRun)
{
    for (bool write : {false, true}) {
        SCOPED_TRACE(write ? "write" : "read");
        Hif h;
        h.chip.busySamples = 100;
        h.chip.setBytes(0x204, {9, 8, 7, 6});
        Bytes buffer = {1, 2, 3, 4, 5, 6, 7, 8};
        const bool ok = write ? h.protocol.writeBytes(0x200, buffer.data(), 8, 0x44)
                              : h.protocol.readBytes(0x200, buffer.data(), 8, 0x44);
        EXPECT_FALSE(ok);
        // Nothing is recorded for the busy chip.
        EXPECT_EQ(h.protocol.m_error.m_code, 0u);
        ASSERT_EQ(h.chip.transactions.size(), 1u);
        EXPECT_EQ(h.chip.transactions[0].address, 0x204u);
        if (write) {
            EXPECT_EQ(h.chip.bytes(0x204, 4), (Bytes{5, 6, 7, 8}));
        } else {
            EXPECT_EQ(Bytes(buffer.begin() + 4, buffer.end()), (Bytes{9, 8, 7, 6}));
        }
    }
}

TEST(HifProtocol, PortAndStateChecks)
{
    kvx::platform::ScopedVirtualClock clock;
    uint8_t data[4] = {};
    {
        CHIFProtocol p(nullptr);
        EXPECT_FALSE(p.writeBytes(0, data, 4, 0x44));
        EXPECT_EQ(p.m_error.m_code, 4u);
        EXPECT_FALSE(p.readBytes(0, data, 4, 0x44));
        EXPECT_EQ(p.m_error.m_code, 4u);
    }
    FakePort port;
    CHIFProtocol p(&port);
    EXPECT_FALSE(p.writeBytes(0, data, 4, 0x44));
    EXPECT_EQ(p.m_error.m_code, 5u);
    port.open();
    EXPECT_FALSE(p.readBytes(0, data, 4, 0x44));
    EXPECT_EQ(p.m_error.m_code, 9u);
    EXPECT_TRUE(port.settingsCalls.empty());
    EXPECT_EQ(p.m_name, "HIF");
}
