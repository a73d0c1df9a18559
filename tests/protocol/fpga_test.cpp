// The FPGA protocols against the simulated FPGA design, through the bridge chip and through the
// proxy tool: core stop and run, the word frames of both routes and their failures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "protocol/fpgaviacoralinprotocol.h"
#include "protocol/fpgaviakznproxyprotocol.h"
#include "sim/fake_port.h"
#include "sim/hex_bytes.h"
#include "sim/sim_fpga_peer.h"

namespace {

using kvx::platform::ScopedVirtualClock;
using kvx::sim::hexBytes;
using kvx::sim::hexText;
using kvx::sim::SimFpgaPeer;

std::vector<std::string> hexWrites(FakePort &port)
{
    std::vector<std::string> out;
    for (const std::string &w : port.channel(FakePort::Main).writes)
        out.push_back(hexText(w));
    return out;
}

template <class P>
struct Bench {
    ScopedVirtualClock clock{0.01};
    FakePort port;
    SimFpgaPeer peer{port};
    P protocol{&port};
    Bench()
    {
        port.open();
        protocol.m_stopped = true;
    }
};

TEST(FpgaViaBridge, WordFramesEachAnsweredByOneByte)
{
    Bench<CFPGAviaCoralinProtocol> b;
    const std::string data = hexBytes("11 22 33 44 55");
    ASSERT_TRUE(b.protocol.writeBytes(0x18060000, data.data(), 5, 'D'));
    EXPECT_EQ(hexWrites(b.port),
              (std::vector<std::string>{"E2 04 30 00 00 00 06 18", "E2 04 30 10 44 33 22 11",
                                        "E2 04 30 00 04 00 06 18", "E2 04 30 10 00 00 00 55"}));
    // A purge of both sides before every frame.
    EXPECT_EQ(b.port.purges, (std::vector<unsigned>{3, 3, 3, 3}));
    EXPECT_EQ(b.peer.word(0x18060004), 0x55000000u);

    b.port.clearWrites();
    uint8_t buffer[6] = {};
    ASSERT_TRUE(b.protocol.readBytes(0x18060000, buffer, 6, 'D'));
    EXPECT_EQ(hexWrites(b.port),
              (std::vector<std::string>{"E2 04 30 00 00 00 06 18", "D1 30 08 04",
                                        "E2 04 30 00 04 00 06 18", "D1 30 08 04"}));
    EXPECT_EQ(hexText(std::string(reinterpret_cast<char *>(buffer), 6)), "11 22 33 44 55 00");
    EXPECT_EQ(b.peer.badBytes, 0u);
}

TEST(FpgaViaBridge, SilenceEndsTheAccessAtTheFirstFrame)
{
    Bench<CFPGAviaCoralinProtocol> b;
    b.peer.silent = true;
    uint8_t buffer[8] = {};
    EXPECT_FALSE(b.protocol.readBytes(0x18060000, buffer, 8, 'D'));
    EXPECT_EQ(b.protocol.m_error.m_code, 10);
    EXPECT_EQ(b.port.channel(FakePort::Main).writes.size(), 1u);
}

TEST(FpgaViaProxy, WordFramesWithoutReplies)
{
    Bench<CFPGAviaKznproxyProtocol> b;
    const std::string data = hexBytes("11 22 33 44");
    ASSERT_TRUE(b.protocol.writeBytes(0x18060000, data.data(), 4, 'D'));
    EXPECT_EQ(hexWrites(b.port), (std::vector<std::string>{"00 00 00 06 18", "10 44 33 22 11"}));
    EXPECT_EQ(b.peer.word(0x18060000), 0x11223344u);

    b.port.clearWrites();
    uint8_t buffer[2] = {};
    ASSERT_TRUE(b.protocol.readBytes(0x18060000, buffer, 2, 'D'));
    EXPECT_EQ(hexWrites(b.port), (std::vector<std::string>{"00 00 00 06 18", "08"}));
    EXPECT_EQ(hexText(std::string(reinterpret_cast<char *>(buffer), 2)), "11 22");
    EXPECT_EQ(b.port.purges, (std::vector<unsigned>{3, 3, 3, 3}));
}

TEST(FpgaViaProxy, ReadFailsOnAPortWithoutWriteAndRead)
{
    ScopedVirtualClock clock{0.01};
    FakePort port;
    port.open();
    CFPGAviaKznproxyProtocol protocol(&port);
    protocol.m_stopped = true;
    uint8_t buffer[4] = {};
    EXPECT_FALSE(protocol.readBytes(0x18060000, buffer, 4, 'D'));
    // The address frame went out; the data read found no operation to go through.
    EXPECT_EQ(hexWrites(port), std::vector<std::string>{"00 00 00 06 18"});
}

TEST(FpgaProtocol, WordAccessNeedsTheCoreStopped)
{
    struct Case {
        const char *name;
        bool open, stopped, runningAccess;
        uint32_t length;
        bool result;
        int code;
    } cases[] = {
        {"running, length 0", true, false, false, 0, false, 9},
        {"running, 4 bytes", true, false, false, 4, false, 9},
        {"stopped, length 0", true, true, false, 0, true, 0},
        {"running access, length 0", true, false, true, 0, true, 0},
        {"closed port", false, true, false, 4, false, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int route = 0; route < 2; ++route) {
            ScopedVirtualClock clock{0.01};
            FakePort port;
            SimFpgaPeer peer(port);
            std::unique_ptr<CFPGAProtocol> p;
            if (route == 0)
                p = std::make_unique<CFPGAviaCoralinProtocol>(&port);
            else
                p = std::make_unique<CFPGAviaKznproxyProtocol>(&port);
            if (c.open)
                port.open();
            p->m_stopped = c.stopped;
            p->setRunningAccess(c.runningAccess);
            uint8_t buffer[4] = {};
            EXPECT_EQ(p->readBytes(0x18060000, buffer, c.length, 'D'), c.result);
            EXPECT_EQ(p->writeBytes(0x18060000, buffer, c.length, 'D'), c.result);
            EXPECT_EQ(p->m_error.m_code, c.code);
            if (c.code == 9) {
                EXPECT_EQ(p->m_error.m_message, "Must be firstly stop");
            }
            EXPECT_TRUE(port.channel(FakePort::Main).writes.empty());
        }
    }
}

TEST(FpgaProtocol, CoreStopAndRun)
{
    Bench<CFPGAviaKznproxyProtocol> b;
    b.protocol.m_stopped = false;
    ASSERT_TRUE(b.protocol.stop(7));
    EXPECT_TRUE(b.protocol.m_stopped);
    EXPECT_FALSE(b.peer.coreRunning);
    ASSERT_TRUE(b.protocol.run());
    // Run resumes the core and leaves the flag as it was.
    EXPECT_TRUE(b.protocol.m_stopped);
    EXPECT_TRUE(b.peer.coreRunning);
    EXPECT_EQ(hexWrites(b.port), (std::vector<std::string>{"C0 01 02 03 04", "C1 04 03 02 01"}));
    EXPECT_EQ(b.protocol.m_name, "FPGA via I2C");
    CFPGAviaCoralinProtocol bridge(nullptr);
    EXPECT_EQ(bridge.m_name, "FPAG via Coralin");
}

TEST(FpgaProtocol, WrongCoreByteIsRecordedAndLeavesTheFlag)
{
    struct Case {
        const char *operation;
        const char *message, *frame;
    } cases[] = {
        {"run", "Run failed!", "0xc1 0x04 0x03 0x02 0x01 "},
        {"stopCore", "Stop failed!", "0xc0 0x01 0x02 0x03 0x04 "},
    };
    for (const Case &c : cases) {
        for (bool stopped : {false, true}) {
            SCOPED_TRACE(std::string(c.operation) + (stopped ? " stopped" : " running"));
            Bench<CFPGAviaCoralinProtocol> b;
            b.peer.wrongCoreByte = true;
            b.protocol.m_stopped = stopped;
            const bool ok =
                std::string(c.operation) == "run" ? b.protocol.run() : b.protocol.stopCore(0);
            EXPECT_FALSE(ok);
            EXPECT_EQ(b.protocol.m_stopped, stopped);
            const CIoError &e = b.protocol.m_error;
            EXPECT_EQ(e.m_code, 12);
            EXPECT_EQ(e.m_message, c.message);
            EXPECT_EQ(e.m_detail, "First bytes of response is wrong!");
            EXPECT_EQ(e.m_sendCommands, c.frame);
            EXPECT_EQ(e.m_icResponse, "0x00 ");
            EXPECT_NE(e.m_sourceCode.find(std::string("\t") + c.operation + "\n"),
                      std::string::npos)
                << e.m_sourceCode;
        }
    }
}

TEST(FpgaProtocol, StopWithASilentCore)
{
    struct Case {
        uint32_t tryCount;
        size_t frames;
    } cases[] = {{1, 2}, {3, 6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tryCount);
        Bench<CFPGAviaCoralinProtocol> b;
        b.protocol.m_stopped = false;
        b.protocol.m_tryCount = c.tryCount;
        b.peer.silent = true;
        const double start = b.clock->peekMs();
        EXPECT_FALSE(b.protocol.stop(0));
        const double end = b.clock->peekMs();
        EXPECT_FALSE(b.protocol.m_stopped);
        ASSERT_EQ(b.peer.frames.size(), c.frames);
        for (const auto &f : b.peer.frames)
            EXPECT_EQ(hexText(f.bytes), "C0 01 02 03 04");
        // Each try waits 10 ms for the byte plus 100 ms; 50 ms follow each failed stopCore.
        const double perCore = 110.0 * double(c.tryCount);
        const double second = b.peer.frames[c.frames / 2].atMs;
        EXPECT_NEAR(second - b.peer.frames[0].atMs, perCore + 50, 5);
        EXPECT_NEAR(end - second, perCore + 50, 5);
        EXPECT_NEAR(end - start, 2 * (perCore + 50), 10);
    }
}

TEST(FpgaProtocol, NoTryRefusesTheCoreFrames)
{
    Bench<CFPGAviaCoralinProtocol> b;
    b.protocol.m_tryCount = 0;
    EXPECT_FALSE(b.protocol.run());
    EXPECT_EQ(b.protocol.m_error.m_code, 2);
    EXPECT_NE(b.protocol.m_error.m_sourceCode.find("\trun\n"), std::string::npos);
    EXPECT_FALSE(b.protocol.stopCore(0));
    EXPECT_EQ(b.protocol.m_error.m_code, 2);
    EXPECT_NE(b.protocol.m_error.m_sourceCode.find("\tstopCore\n"), std::string::npos);
    EXPECT_TRUE(b.port.channel(FakePort::Main).writes.empty());
    EXPECT_TRUE(b.protocol.m_stopped);
}

}  // namespace
