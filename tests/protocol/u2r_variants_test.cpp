// The seven U2R variants: display names, how stop and run move the stopped flag and what they
// put on the line, the once-only connect and guarded reads of the falcor2 variant, and the
// standby sequence of the ZDW variant.
#include "protocol/standbyu2rbridgeprotocol.h"
#include "protocol/standbyu2rprotocol.h"
#include "protocol/standbyu2rqnv7pprotocol.h"
#include "protocol/u2rfalcor2protocol.h"
#include "protocol/u2rj7c2protocol.h"
#include "protocol/u2rqnv7pprotocol.h"
#include "protocol/u2rzdwprotocol.h"

#include "u2r_fixture.h"

#include <gtest/gtest.h>

#include <memory>

using kvx::sim::Bytes;
using kvx::sim::SimBridge;

namespace {

enum class Kind { Standby, StandbyQnv7p, Qnv7p, Falcor2, J7c2, StandbyBridge, ZDW };

std::unique_ptr<CU2RProtocol> make(Kind kind, CPort *port)
{
    switch (kind) {
    case Kind::Standby:
        return std::make_unique<CStandbyU2RProtocol>(port);
    case Kind::StandbyQnv7p:
        return std::make_unique<CStandbyU2RQnv7pProtocol>(port);
    case Kind::Qnv7p:
        return std::make_unique<CU2RQnv7pProtocol>(port);
    case Kind::Falcor2:
        return std::make_unique<CU2RFalcor2Protocol>(port);
    case Kind::J7c2:
        return std::make_unique<CU2RJ7c2Protocol>(port);
    case Kind::StandbyBridge:
        return std::make_unique<CStandbyU2RBridgeProtocol>(port);
    case Kind::ZDW:
        return std::make_unique<CU2RZDWProtocol>(port);
    }
    return nullptr;
}

// A variant on the fake port with the bridge in U2R mode behind it.
struct Variant {
    kvx::platform::ScopedVirtualClock clock;
    FakePort port;
    SimBridge bridge;
    std::unique_ptr<CU2RProtocol> protocol;

    explicit Variant(Kind kind)
    {
        connectBridge(port, bridge);
        bridge.setU2RMode(true);
        port.open();
        protocol = make(kind, &port);
        protocol->m_chipStatus = 9;
    }

    // From now on the line takes nothing.
    void failTheLine() { port.channel(FakePort::Main).writeResults.assign(100, -1); }

    std::vector<Bytes> frames() const
    {
        std::vector<Bytes> out;
        for (const auto &r : bridge.requests())
            out.push_back(r.bytes);
        return out;
    }
};

}  // namespace

TEST(U2RVariants, DisplayNames)
{
    const std::pair<Kind, const char *> rows[] = {
        {Kind::Standby, "Standby U2R"}, {Kind::StandbyQnv7p, "Standby U2R"},
        {Kind::Qnv7p, "U2R"},           {Kind::Falcor2, "U2R"},
        {Kind::J7c2, "U2R"},            {Kind::StandbyBridge, "Standby U2R"},
        {Kind::ZDW, "U2R"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(make(r.first, nullptr)->m_name, r.second);
    EXPECT_EQ(CU2RProtocol(nullptr).m_name, "U2R");
}

// Every class, operation and outcome: the flag before and after, the result and the patterns
// the bridge saw. A failure is a line that takes nothing.
TEST(U2RVariants, StoppedFlagTable)
{
    enum Op { Stop, Run };
    enum Outcome { SwitchOff, Success, Failure };
    struct Row {
        Kind kind;
        Op op;
        Outcome outcome;
        bool before;
        bool result;
        bool after;
        std::vector<std::string> patterns;
    };
    using P = std::vector<std::string>;
    const P none;
    const Row rows[] = {
        // The standby classes do not look at the switch.
        {Kind::Standby, Stop, SwitchOff, false, true, true, P{"standby stop"}},
        {Kind::Standby, Stop, Failure, true, false, false, none},
        {Kind::Standby, Run, SwitchOff, true, true, false, P{"standby run"}},
        {Kind::Standby, Run, Failure, false, false, true, none},
        {Kind::StandbyQnv7p, Stop, SwitchOff, false, true, true, P{"standby stop"}},
        {Kind::StandbyQnv7p, Stop, Failure, true, false, false, none},
        {Kind::StandbyQnv7p, Run, SwitchOff, true, true, false, P{"standby run"}},
        {Kind::StandbyQnv7p, Run, Failure, false, false, true, none},
        {Kind::Qnv7p, Stop, SwitchOff, false, true, true, none},
        {Kind::Qnv7p, Stop, Success, false, true, true, P{"stop"}},
        {Kind::Qnv7p, Stop, Failure, true, false, false, none},
        {Kind::Qnv7p, Run, SwitchOff, true, true, false, none},
        {Kind::Qnv7p, Run, Success, true, true, false, P{"run"}},
        {Kind::Qnv7p, Run, Failure, false, false, true, none},
        {Kind::Falcor2, Stop, SwitchOff, false, true, true, none},
        {Kind::Falcor2, Stop, Success, false, true, true, P{"stop"}},
        {Kind::Falcor2, Stop, Failure, true, false, false, none},
        {Kind::Falcor2, Run, SwitchOff, true, true, true, none},
        {Kind::Falcor2, Run, Success, true, true, true, none},
        {Kind::Falcor2, Run, Success, false, true, false, none},
        {Kind::J7c2, Stop, Success, false, true, true, none},
        {Kind::J7c2, Stop, Failure, false, true, true, none},
        {Kind::J7c2, Run, SwitchOff, true, true, false, none},
        {Kind::J7c2, Run, Failure, true, true, false, none},
        {Kind::StandbyBridge, Stop, SwitchOff, false, true, true, none},
        {Kind::StandbyBridge, Stop, Failure, false, true, true, none},
        {Kind::StandbyBridge, Run, Success, true, true, false, none},
        {Kind::StandbyBridge, Run, Failure, true, true, false, none},
        {Kind::ZDW, Stop, SwitchOff, false, true, true, none},
        {Kind::ZDW, Stop, Success, false, true, true, P{"standby stop", "standby run", "stop"}},
        {Kind::ZDW, Stop, Failure, true, false, false, none},
        {Kind::ZDW, Run, SwitchOff, true, true, false, none},
        {Kind::ZDW, Run, Success, true, true, false, P{"run"}},
        {Kind::ZDW, Run, Failure, false, false, true, none},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "class " << int(r.kind) << (r.op == Stop ? " stop" : " run")
                                        << " outcome " << int(r.outcome) << " before " << r.before);
        Variant v(r.kind);
        v.protocol->m_stopRunEnabled = r.outcome != SwitchOff;
        if (r.outcome == Failure)
            v.failTheLine();
        v.protocol->m_stopped = r.before;
        testing::internal::CaptureStdout();
        const bool ok = r.op == Stop ? v.protocol->stop(0) : v.protocol->run();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, r.result);
        EXPECT_EQ(v.protocol->m_stopped, r.after);
        EXPECT_EQ(v.bridge.patterns(), r.patterns);
        // Only the plain U2R run reports on the standard output.
        EXPECT_EQ(out, "");
    }
}

TEST(U2RVariants, AcknowledgedFailuresNameTheClassFile)
{
    const std::pair<Kind, const char *> rows[] = {
        {Kind::Standby, "standbyu2rprotocol.cpp\tstop\n"},
        {Kind::StandbyQnv7p, "standbyu2rqnv7pprotocol.cpp\tstop\n"},
        {Kind::Qnv7p, "u2rqnv7pprotocol.cpp\tstop\n"},
        {Kind::ZDW, "u2rzdwprotocol.cpp\tstbStop\n"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.second);
        ScriptedU2R<CU2RProtocol> s({});
        auto protocol = make(r.first, &s.port);
        s.port.queueReply(raw({0xD3, 0x00, 0x2D}));
        EXPECT_FALSE(protocol->stop(0));
        EXPECT_EQ(protocol->m_error.m_code, 15);
        EXPECT_EQ(protocol->m_error.m_detail, "Kernel error.");
        EXPECT_NE(protocol->m_error.m_sourceCode.find(r.second), std::string::npos)
            << protocol->m_error.m_sourceCode;
    }
    // try_count 0: nothing is sent, whatever would come back.
    ScriptedU2R<CU2RQnv7pProtocol> s({raw({0xD1, 0x00, 0x2F})});
    s.protocol.m_tryCount = 0;
    s.protocol.m_stopped = true;
    EXPECT_FALSE(s.protocol.run());
    EXPECT_EQ(s.protocol.m_error.m_code, 2);
    EXPECT_TRUE(s.protocol.m_stopped);
    EXPECT_TRUE(s.port.channel(FakePort::Main).writes.empty());
}

TEST(U2RVariants, StandbyRunDoesNotWaitForTheDevice)
{
    Variant v(Kind::Standby);
    v.bridge.setPatternAcknowledged(false);
    EXPECT_TRUE(v.protocol->run());
    EXPECT_EQ(v.frames(), (std::vector<Bytes>{
                              {0xD3, 0x08, 0xFB, 0x03, 0xFC, 0x02, 0xFE, 0x01, 0xFF, 0x00, 0x2B}}));
    // Qnv7p's run waits and fails without the acknowledgement; the flag stays set.
    Variant q(Kind::Qnv7p);
    q.bridge.setPatternAcknowledged(false);
    q.protocol->m_stopped = true;
    EXPECT_FALSE(q.protocol->run());
    EXPECT_TRUE(q.protocol->m_stopped);
    EXPECT_EQ(q.protocol->m_error.m_code, 10);
}

TEST(U2RFalcor2, ConnectsOnceAndKeepsTheFlag)
{
    Variant v(Kind::Falcor2);
    auto &p = static_cast<CU2RFalcor2Protocol &>(*v.protocol);
    const double start = v.clock->peekMs();
    EXPECT_TRUE(p.stop(0));
    EXPECT_GE(v.clock->peekMs() - start, 1300.0);
    EXPECT_TRUE(p.m_connected);
    EXPECT_TRUE(p.m_stopped);
    EXPECT_EQ(v.bridge.word(0x18060214), 0xA0500000u);
    const size_t frames = v.frames().size();

    // Later stops send nothing and take no time; run changes nothing.
    EXPECT_TRUE(p.run());
    EXPECT_TRUE(p.m_stopped);
    p.m_stopped = false;  // as the facade's auto stop-run switch leaves it
    const double again = v.clock->peekMs();
    EXPECT_TRUE(p.stop(0));
    EXPECT_TRUE(p.m_stopped);
    EXPECT_LT(v.clock->peekMs() - again, 1.0);
    EXPECT_EQ(v.frames().size(), frames);
}

TEST(U2RFalcor2, ThreeFailedConnectsReportTheLast)
{
    // Two connects meet silence, the third a bad acknowledgement.
    ScriptedU2R<CU2RFalcor2Protocol> s({"", "", "", "", raw({0xD1, 0x00, 0x30}), ""});
    s.protocol.m_stopped = true;
    const double start = s.clock->peekMs();
    EXPECT_FALSE(s.protocol.stop(0));
    EXPECT_GE(s.clock->peekMs() - start, 3900.0);
    EXPECT_FALSE(s.protocol.m_stopped);
    EXPECT_FALSE(s.protocol.m_connected);
    EXPECT_EQ(s.protocol.m_error.m_code, 16);
    EXPECT_EQ(s.protocol.m_error.m_detail, "connnect CRC wrong");
    EXPECT_EQ(s.port.channel(FakePort::Main).writes.size(), 6u);
}

TEST(U2RFalcor2, ReadsOutsideTheWindowAreGuarded)
{
    const Bytes open = {0xD1, 0x08, 0x18, 0x01, 0xA1, 0x38, 0x00, 0x00, 0x00, 0x1F};
    const Bytes close = {0xD1, 0x08, 0x18, 0x01, 0xA1, 0x38, 0x00, 0x00, 0x00, 0x00};
    auto lrcd = [](Bytes f) {
        f.push_back(SimBridge::lrc(f.data(), f.size()));
        return f;
    };
    {
        SCOPED_TRACE("inside the window after mapping: read directly");
        Variant v(Kind::Falcor2);
        v.protocol->setRunningAccess(true);
        v.bridge.setWord(0x18001000, 0x01020304);
        uint8_t buffer[4] = {};
        EXPECT_TRUE(v.protocol->readBytes(0xB8001000, buffer, 4, 0x44));
        EXPECT_EQ(v.frames(), std::vector<Bytes>{lrcd({0xD0, 0x05, 0x18, 0x00, 0x10, 0x00, 0x01})});
        EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{1, 2, 3, 4}));
    }
    {
        SCOPED_TRACE("outside: 0x1F before, 0 after");
        Variant v(Kind::Falcor2);
        v.protocol->setRunningAccess(true);
        v.bridge.setWord(0x00200000, 0x0A0B0C0D);
        uint8_t buffer[4] = {};
        EXPECT_TRUE(v.protocol->readBytes(0x00200000, buffer, 4, 0x44));
        EXPECT_EQ(v.frames(),
                  (std::vector<Bytes>{lrcd(open),
                                      lrcd({0xD0, 0x05, 0x00, 0x20, 0x00, 0x00, 0x01}),
                                      lrcd(close)}));
        EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0x0A, 0x0B, 0x0C, 0x0D}));
        EXPECT_EQ(v.bridge.word(0x1801A138), 0u);
    }
    {
        SCOPED_TRACE("a failed read is closed as well");
        Variant v(Kind::Falcor2);
        v.protocol->setRunningAccess(true);
        v.bridge.queueFault(SimBridge::Fault::None);
        v.bridge.queueFault(SimBridge::Fault::Kernel);
        uint8_t buffer[4] = {};
        EXPECT_FALSE(v.protocol->readBytes(0x00200000, buffer, 4, 0x44));
        EXPECT_EQ(v.frames().size(), 3u);
        EXPECT_EQ(v.frames().back(), lrcd(close));
        EXPECT_EQ(v.protocol->m_error.m_code, 15);
    }
    {
        SCOPED_TRACE("width 0x24: the guard write refuses, nothing is read");
        Variant v(Kind::Falcor2);
        v.protocol->setRunningAccess(true);
        uint8_t buffer[4] = {};
        EXPECT_FALSE(v.protocol->readBytes(0x00200000, buffer, 4, 0x24));
        EXPECT_EQ(v.protocol->m_error.m_code, 11);
        EXPECT_TRUE(v.frames().empty());
    }
}

TEST(U2RZDW, SequenceSetsTheLowBitsOnlyWhenNeeded)
{
    const Bytes standbyStop = {0xD3, 0x08, 0x03, 0xFB, 0x02, 0xFC, 0x01, 0xFE, 0x00, 0xFF, 0x2B};
    struct Case {
        uint32_t before;
        uint32_t after;
        bool written;
    };
    const Case cases[] = {
        {0x12345601, 0x12345601, false},
        {0x123456FE, 0x123456FD, true},
        {0x12345600, 0x12345601, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.before);
        Variant v(Kind::ZDW);
        v.bridge.setWord(0x18062010, c.before);
        EXPECT_TRUE(v.protocol->stop(0));
        EXPECT_TRUE(v.protocol->m_stopped);
        EXPECT_EQ(v.bridge.word(0x18062010), c.after);
        std::vector<uint8_t> commands;
        for (const Bytes &f : v.frames())
            commands.push_back(f[0]);
        const std::vector<uint8_t> expected =
            c.written ? std::vector<uint8_t>{0xD3, 0xD0, 0xD1, 0xD3, 0xD3}
                      : std::vector<uint8_t>{0xD3, 0xD0, 0xD3, 0xD3};
        EXPECT_EQ(commands, expected);
        EXPECT_EQ(v.frames().front(), standbyStop);
    }
    // The sequence stops at its first failing step: a refused read sends no standby run.
    Variant v(Kind::ZDW);
    v.bridge.queueFault(SimBridge::Fault::None);
    v.bridge.queueFault(SimBridge::Fault::Kernel);
    EXPECT_FALSE(v.protocol->stop(0));
    EXPECT_EQ(v.bridge.patterns(), std::vector<std::string>{"standby stop"});
    EXPECT_TRUE(v.protocol->m_stopped) << "as the standby stop left it";
    EXPECT_EQ(v.protocol->m_error.m_code, 15);
}
