// AP tables through the facade on the bridge's carrier: whole tables written and read back,
// carrier reads of every piece shape, and the 16-bit size of the short forms.
#include <gtest/gtest.h>

#include "facade/ioinstance.h"
#include "platform/clock.h"
#include "protocol/protocol.h"
#include "sim/bridge_port.h"

using kvx::sim::Bytes;

namespace {

Bytes pattern(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 7 + (i >> 8) + 1);
    return b;
}

struct Bench {
    kvx::platform::ScopedVirtualClock clock;
    kvx::sim::SimBridge bridge;
    CIoInstance io{"ap-table"};
    Bench()
    {
        installBridgeCarrier(io, bridge);
        EXPECT_TRUE(io.openPort());
    }
};

}  // namespace

TEST(FacadeApTable, WholeTablesWrittenAndReadBack)
{
    Bench b;
    const Bytes longTable = pattern(64 * 1024);
    ASSERT_TRUE(b.io.writeAPTableEx(1, 0, 65535, 65536, 0, 0, longTable.data()))
        << b.io.getLastError(true);
    // The carrier's read delivers the leading byte, then one byte per address.
    Bytes back(65537, 0xEE);
    ASSERT_TRUE(b.io.readAPTableEx(1, 0, 65535, 65537, 0, 0, back.data()));
    EXPECT_EQ(Bytes(back.begin() + 1, back.end()), longTable);

    const Bytes shortTable = pattern(60 * 1024);
    ASSERT_TRUE(b.io.writeAPTable(2, 60 * 1024, shortTable.data()));
    Bytes shortBack(60 * 1024, 0);
    ASSERT_TRUE(b.io.readAPTable(2, 60 * 1024, shortBack.data()));
    EXPECT_EQ(shortBack, shortTable);
    EXPECT_TRUE(b.bridge.requestErrors().empty());
}

TEST(FacadeApTable, CarrierReadsOfEveryPieceShapeEqualTheTable)
{
    Bench b;
    const Bytes table = pattern(600);
    b.bridge.setApTable(7, table);
    for (uint32_t size : {1u, 2u, 257u, 258u, 513u}) {
        SCOPED_TRACE(size);
        Bytes out(size, 0xEE);
        const uint32_t end = size >= 2 ? size - 2 : 0;
        ASSERT_TRUE(b.io.readAPTableEx(7, 0, end, size, 0, 0, out.data()));
        EXPECT_EQ(out, Bytes(table.begin(), table.begin() + size));
    }
    EXPECT_TRUE(b.bridge.requestErrors().empty());
}

TEST(FacadeApTable, ShortFormsRefuseSizesBeyond16Bits)
{
    Bench b;
    Bytes buffer(70000, 0);
    EXPECT_FALSE(b.io.readAPTable(1, 70000, buffer.data()));
    EXPECT_EQ(b.io.m_error.m_code, 2);
    EXPECT_FALSE(b.io.writeAPTable(1, 65536, buffer.data()));
    EXPECT_EQ(b.io.m_error.m_code, 2);
    EXPECT_TRUE(b.bridge.requests().empty());
}
