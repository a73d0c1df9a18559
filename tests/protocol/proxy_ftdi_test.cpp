// The proxy protocol against the simulated proxy tool (address prefix, write-and-read) and the
// FTDI protocol against the simulated MPSSE bridge with the chip's ISP interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "protocol/roskznproxyprotocol.h"
#include "protocol/rosftdiprotocol.h"
#include "sim/fake_port.h"
#include "sim/hex_bytes.h"
#include "sim/sim_ftdi_peer.h"
#include "sim/sim_proxy_peer.h"

namespace {

using kvx::platform::ScopedVirtualClock;
using kvx::sim::hexBytes;
using kvx::sim::hexText;
using kvx::sim::SimFtdiPeer;
using kvx::sim::SimProxyPeer;

std::vector<std::string> hexWrites(FakePort &port)
{
    std::vector<std::string> out;
    for (const std::string &w : port.channel(FakePort::Main).writes)
        out.push_back(hexText(w));
    return out;
}

// ---- proxy ----

struct ProxyBench {
    ScopedVirtualClock clock{0.01};
    FakePort port;
    CRosKznproxyProtocol protocol{&port};
    ProxyBench() { port.open(); }
};

TEST(ProxyProtocol, WriteIsOneSendOfPrefixAndData)
{
    struct Case {
        uint32_t address;
        const char *sent;
    } cases[] = {
        {0x00000000, "00 11 22 33 44"},
        {0x18060000, "18 06 00 00 11 22 33 44"},
        {0x00000100, "00 00 01 00 11 22 33 44"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        ProxyBench b;
        SimProxyPeer peer(b.port);
        const std::string data = hexBytes("11 22 33 44");
        // The width plays no part.
        EXPECT_TRUE(b.protocol.writeBytes(c.address, data.data(), 4, 0x11));
        EXPECT_EQ(hexWrites(b.port), std::vector<std::string>{c.sent});
        EXPECT_EQ(peer.bytes(c.address, 4), data);
        EXPECT_EQ(peer.badRequests, 0u);
    }
}

TEST(ProxyProtocol, ReadGoesThroughWriteAndRead)
{
    ProxyBench b;
    SimProxyPeer peer(b.port);
    peer.setBytes(0x18060010, hexBytes("A1 B2 C3 D4 E5"));
    peer.setBytes(0, hexBytes("0F 1E"));
    char buffer[5] = {};
    ASSERT_TRUE(b.protocol.readBytes(0x18060010, buffer, 5, 'D'));
    EXPECT_EQ(hexText(std::string(buffer, 5)), "A1 B2 C3 D4 E5");
    ASSERT_TRUE(b.protocol.readBytes(0, buffer, 2, 'D'));
    EXPECT_EQ(hexText(std::string(buffer, 2)), "0F 1E");
    // The requests are the prefixes alone, recorded as writes.
    EXPECT_EQ(hexWrites(b.port), (std::vector<std::string>{"18 06 00 10", "00"}));
    ASSERT_EQ(peer.requests.size(), 2u);
    EXPECT_EQ(peer.requests[0].replyLength, 5u);
}

TEST(ProxyProtocol, ReadFailsUnlessTheWholeReplyCame)
{
    struct Case {
        const char *name;
        bool peer;
        int result;  // the peer's answer to write-and-read
        bool sent;
    } cases[] = {
        {"no write-and-read", false, 0, false},
        {"short", true, 3, true},
        {"failed", true, -1, true},
        {"longer than asked", true, 5, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProxyBench b;
        std::unique_ptr<SimProxyPeer> peer;
        if (c.peer) {
            peer = std::make_unique<SimProxyPeer>(b.port);
            peer->readResult = c.result;
        }
        char buffer[4] = {};
        EXPECT_FALSE(b.protocol.readBytes(0x18060000, buffer, 4, 'D'));
        EXPECT_EQ(b.port.channel(FakePort::Main).writes.size(), c.sent ? 1u : 0u);
    }
}

TEST(ProxyProtocol, PortChecksComeFirst)
{
    ProxyBench b;
    char buffer[4] = {};
    // Length 0 on an open port: true without asking the port (which has no write-and-read).
    EXPECT_TRUE(b.protocol.readBytes(0x18060000, buffer, 0, 'D'));
    b.port.close();
    EXPECT_FALSE(b.protocol.readBytes(0x18060000, buffer, 0, 'D'));
    EXPECT_EQ(b.protocol.m_error.m_code, 5);
    b.protocol.m_error.clear();
    EXPECT_FALSE(b.protocol.writeBytes(0x18060000, buffer, 4, 'D'));
    EXPECT_EQ(b.protocol.m_error.m_code, 5);
    EXPECT_TRUE(b.port.channel(FakePort::Main).writes.empty());
    CRosKznproxyProtocol portless(nullptr);
    EXPECT_FALSE(portless.readBytes(0, buffer, 4, 'D'));
    EXPECT_EQ(portless.m_error.m_code, 4);
    EXPECT_EQ(portless.m_name, "ROS");
}

// ---- FTDI ----

// The expected MPSSE bytes, written out from the command table.
std::string times(const std::string &pins, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += (out.empty() ? "" : " ") + pins;
    return out;
}
const std::string kStart = times("80 01 03", 4) + " " + times("80 00 03", 4);
const std::string kStop = times("80 00 03", 4) + " " + times("80 01 03", 4);
const std::string kIdle = times("80 03 03", 3);
std::string byteOut(const char *b) { return std::string("11 00 00 ") + b + " 13 00 FF 80 02 03"; }

struct FtdiBench {
    ScopedVirtualClock clock{0.01};
    FakePort port;
    SimFtdiPeer peer{port};
    CRosFTDIProtocol protocol{&port};
    FtdiBench()
    {
        port.open();
        protocol.setIspEnableBytes(peer.enableKey[0], peer.enableKey[1]);
    }
    // The ISP transactions (address byte, then the bytes) as hex text.
    std::vector<std::string> transactions() const
    {
        std::vector<std::string> out;
        for (const auto &t : peer.transactions)
            out.push_back(hexText(std::string(1, char(t.address)) + t.bytes));
        return out;
    }
};

TEST(FtdiProtocol, IspReadFramesByteForByte)
{
    FtdiBench b;
    b.peer.ispEnabled = true;
    b.peer.setWord(0x00062204, 0x11223344);
    uint8_t buffer[4] = {};
    ASSERT_TRUE(b.protocol.readBytes(0x00062204, buffer, 4, 'D'));
    const std::vector<std::string> w = hexWrites(b.port);
    ASSERT_EQ(w.size(), 8u);
    EXPECT_EQ(w[0], kStart + " " + byteOut("A6") + " " + byteOut("50") + " " + byteOut("04") + " "
                        + byteOut("22") + " " + byteOut("06") + " " + byteOut("00") + " " + kStop
                        + " " + kIdle);
    // The I2C write of 71 01.
    EXPECT_EQ(w[1], kStart + " " + byteOut("A6") + " " + byteOut("71") + " " + byteOut("01") + " "
                        + kStop + " " + kIdle);
    // Reading back register 0x71, one byte: address the register, restart for reading, one
    // byte in without acknowledge, then stop and idle.
    EXPECT_EQ(w[2], kStart + " " + byteOut("A6") + " " + byteOut("71") + " " + kIdle + " " + kStart
                        + " " + byteOut("A7"));
    EXPECT_EQ(w[3], "20 00 00 13 00 FF 80 02 03 87");
    EXPECT_EQ(w[4], kStop + " " + kIdle);
    // Register 0x58, four bytes: three acknowledged, the last not.
    EXPECT_EQ(w[6], times("20 00 00 13 00 00 80 02 03 87", 3) + " 20 00 00 13 00 FF 80 02 03 87");
    EXPECT_EQ(hexText(std::string(reinterpret_cast<char *>(buffer), 4)), "11 22 33 44");
    EXPECT_EQ(b.peer.badCommands, 0u);
}

TEST(FtdiProtocol, StopEnablesTheIspInterface)
{
    FtdiBench b;
    std::vector<size_t> purgedAt;  // writes made before each purge of the receive side
    b.port.onPurge = [&](unsigned flags) {
        EXPECT_EQ(flags, 1u);
        purgedAt.push_back(b.port.channel(FakePort::Main).writes.size());
    };
    ASSERT_TRUE(b.protocol.stop(0));
    EXPECT_TRUE(b.protocol.m_stopped);
    EXPECT_TRUE(b.peer.ispEnabled);
    const std::vector<std::string> w = hexWrites(b.port);
    ASSERT_EQ(w.size(), 10u);
    EXPECT_EQ(w[0], "85");
    EXPECT_EQ(w[1], "86 0F 00 80 03 03");
    EXPECT_EQ(b.transactions(), (std::vector<std::string>{"A6 78 5A", "A6 79 C3", "A6 78", "A7 5A",
                                                          "A6 79", "A7 C3"}));
    // Each read-back purges before its request, never after the bridge was told to send: the
    // peer answers at once and the answer is still read.
    EXPECT_EQ(purgedAt, (std::vector<size_t>{4, 7}));
    EXPECT_EQ(b.peer.clockDivisor, 0x000F);
    EXPECT_TRUE(b.peer.loopBackOff);
}

TEST(FtdiProtocol, StopFailures)
{
    struct Case {
        const char *name;
        bool setBytes;
        uint8_t first, second;
        bool stopped;  // already stopped
        bool open;
        bool result;
        size_t writes;
        int code;
    } cases[] = {
        {"second byte not read back", true, 0x5A, 0x3C, false, true, false, 10, 0},
        {"first byte not read back", true, 0x11, 0xC3, false, true, false, 7, 0},
        {"no enable bytes", false, 0, 0, false, true, false, 0, 2},
        {"already stopped", false, 0, 0, true, false, true, 0, 0},
        {"closed port", true, 0x5A, 0xC3, false, false, false, 0, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedVirtualClock clock{0.01};
        FakePort port;
        SimFtdiPeer peer(port);
        CRosFTDIProtocol protocol(&port);
        if (c.open)
            port.open();
        if (c.setBytes)
            protocol.setIspEnableBytes(c.first, c.second);
        protocol.m_stopped = c.stopped;
        EXPECT_EQ(protocol.stop(0), c.result);
        EXPECT_EQ(protocol.m_stopped, c.result);
        EXPECT_EQ(port.channel(FakePort::Main).writes.size(), c.writes);
        EXPECT_EQ(protocol.m_error.m_code, c.code);
        if (c.code == 2) {
            EXPECT_EQ(protocol.m_error.m_message, "The ISP enable bytes are not set");
        }
    }
}

TEST(FtdiProtocol, RunForgetsTheStopWithoutSending)
{
    FtdiBench b;
    b.protocol.m_stopped = true;
    EXPECT_TRUE(b.protocol.run());
    EXPECT_FALSE(b.protocol.m_stopped);
    EXPECT_TRUE(b.port.channel(FakePort::Main).writes.empty());
}

TEST(FtdiProtocol, ReadsAndWritesWordsMostSignificantFirst)
{
    FtdiBench b;
    ASSERT_TRUE(b.protocol.stop(0));
    b.peer.setWord(0x00062200, 0x11223344);
    b.peer.setWord(0x00062204, 0x55667788);
    uint8_t buffer[8];
    std::memset(buffer, 0xEE, sizeof buffer);
    // 0x18099000 and above (after the top three bits go) move down by 0x18099000.
    ASSERT_TRUE(b.protocol.readBytes(0xB80FB200, buffer, 6, 'D'));
    EXPECT_EQ(b.peer.readCommands, (std::vector<uint32_t>{0x00062200, 0x00062204}));
    EXPECT_EQ(hexText(std::string(reinterpret_cast<char *>(buffer), 8)), "11 22 33 44 55 66 EE EE");

    const std::string data = hexBytes("A1 B2 C3 D4 E5");
    ASSERT_TRUE(b.protocol.writeBytes(0x18062300, data.data(), 5, 'D'));
    EXPECT_EQ(b.peer.writeCommands, (std::vector<uint32_t>{0x18062300, 0x18062304}));
    EXPECT_EQ(b.peer.word(0x18062300), 0xA1B2C3D4u);
    EXPECT_EQ(b.peer.word(0x18062304), 0xE5000000u);
    // The address and the value go out little-endian after register 0x50.
    const std::vector<std::string> t = b.transactions();
    EXPECT_NE(std::find(t.begin(), t.end(), "A6 50 00 23 06 18 D4 C3 B2 A1"), t.end());
    EXPECT_EQ(b.peer.badCommands, 0u);

    // Length 0 sends nothing, even on a closed port.
    b.port.close();
    b.port.clearWrites();
    EXPECT_TRUE(b.protocol.readBytes(0x18062300, buffer, 0, 'D'));
    EXPECT_TRUE(b.protocol.writeBytes(0x18062300, data.data(), 0, 'D'));
    EXPECT_TRUE(b.port.channel(FakePort::Main).writes.empty());
}

TEST(FtdiProtocol, StatusNotZeroFailsTheWord)
{
    FtdiBench b;
    b.peer.ispEnabled = true;
    b.peer.readStatus = 1;
    uint8_t buffer[8] = {};
    EXPECT_FALSE(b.protocol.readBytes(0x18062200, buffer, 8, 'D'));
    // The data register is not read and the second word not asked for.
    EXPECT_EQ(b.peer.readCommands.size(), 1u);
    EXPECT_EQ(b.port.channel(FakePort::Main).writes.size(), 5u);

    b.peer.writeStatus = 2;
    EXPECT_FALSE(b.protocol.writeBytes(0x18062200, buffer, 8, 'D'));
    EXPECT_EQ(b.peer.writeCommands.size(), 1u);
}

TEST(FtdiProtocol, ReadBackTakesThreeRounds)
{
    // The bytes of the data register arrive one per send-immediately, gapMs apart; the read
    // looks three times, 5 ms apart.
    struct Case {
        const char *name;
        double delayMs, gapMs;
        bool drop;
        bool result;
    } cases[] = {
        {"at once", 0, 0, false, true},          {"in three rounds", 0, 3, false, true},
        {"late, last round", 8, 0, false, true}, {"never complete", 0, 4, false, false},
        {"too late", 12, 0, false, false},       {"missing", 0, 0, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FtdiBench b;
        b.peer.ispEnabled = true;
        b.peer.setWord(0x100, 0x01020304);
        b.peer.replyDelayMs = c.delayMs;
        b.peer.replyGapMs = c.gapMs;
        b.peer.dropReplies = c.drop;
        uint8_t buffer[4] = {};
        EXPECT_EQ(b.protocol.readBytes(0x100, buffer, 4, 'D'), c.result);
        if (c.result) {
            EXPECT_EQ(hexText(std::string(reinterpret_cast<char *>(buffer), 4)), "01 02 03 04");
        }
    }
}

TEST(FtdiProtocol, MapAddress)
{
    CRosFTDIProtocol protocol(nullptr);
    struct Case {
        uint32_t address, mapped;
    } cases[] = {
        {0x18099000, 0},          {0x38099000, 0},          {0x58099000, 0},
        {0x98099000, 0},          {0xF8099000, 0},          {0x18099004, 4},
        {0x18062204, 0x18062204}, {0xB8062204, 0x18062204}, {0x00000010, 0x10},
    };
    for (const Case &c : cases)
        EXPECT_EQ(protocol.mapAddress(c.address), c.mapped) << std::hex << c.address;
    EXPECT_EQ(protocol.m_name, "ROS");
}

}  // namespace
