// Connecting and disconnecting with the port use state, the console connects and the tables
// they hand the protocol, the enquiry and end bytes, the console handshake and the chip-state
// detection, all on the virtual clock over the fake port and the fake protocol.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "facade/facade_fixture.h"
#include "facade/ioinstance.h"
#include "platform/clock.h"
#include "sim/fake_port.h"
#include "sim/fake_protocol.h"

namespace {

using Rig = FakeProtocolFacade;

int count(const std::vector<std::string> &calls, const std::string &call)
{
    int n = 0;
    for (const std::string &c : calls)
        n += c == call;
    return n;
}

TEST(FacadeConnect, ConnectAndDisconnectTable)
{
    struct Row {
        const char *name;
        uint32_t status;
        bool autoStopRun;
        bool autoConnect;
        std::deque<bool> stops;  // answers of the stop calls in order
        bool failOpen;
        bool failReopen;  // the open after the U2R retry's disconnect fails
        bool result;
        uint32_t state;
        bool open;
        int stopCalls;
        int runCalls;
    };
    const Row rows[] = {
        {"stop taken", 0, true, true, {true}, false, false, true, 1, true, 1, 0},
        {"no auto stop", 0, false, true, {}, false, false, true, 1, true, 0, 0},
        {"no auto connect, port open", 0, true, false, {true}, false, false, true, 1, true, 1, 0},
        {"stop refused", 0, true, true, {false}, false, false, false, 0, true, 1, 0},
        {"open fails", 0, true, true, {}, true, false, false, 3, false, 0, 0},
        {"U2R retry taken", 9, true, true, {false, true}, false, false, true, 1, true, 2, 1},
        {"standby U2R retry refused",
         10,
         true,
         true,
         {false, false},
         false,
         false,
         false,
         0,
         true,
         2,
         1},
        {"U2R reopen fails", 9, true, true, {false}, false, true, false, 2, false, 1, 1},
        {"U2R for FPGA", 11, true, true, {true}, false, false, true, 1, true, 1, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        kvx::platform::ScopedVirtualClock clock;
        Rig r;
        r.io.m_chipStatus = row.status;
        r.io.m_autoStopRun = row.autoStopRun;
        r.io.m_autoConnect = row.autoConnect;
        r.proto->m_stopRunEnabled = false;
        if (!row.autoConnect)
            r.port->open();
        r.port->failOpen = row.failOpen;
        std::deque<bool> stops = row.stops;
        r.proto->onCall = [&](const std::string &call) {
            if (call.rfind("stop", 0) != 0)
                return true;
            const bool ok = !stops.empty() && stops.front();
            if (!stops.empty())
                stops.pop_front();
            if (row.failReopen)
                r.port->failOpen = true;
            return ok;
        };
        testing::internal::CaptureStderr();
        EXPECT_EQ(r.io.connect(0, 1), row.result);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.io.m_portUseState, row.state);
        EXPECT_EQ(r.port->isOpen(), row.open);
        EXPECT_EQ(count(r.proto->calls, "stop 1"), row.stopCalls);
        EXPECT_EQ(count(r.proto->calls, "run"), row.runCalls);
        // The run/stop-frames flag is switched on except for the U2R bridge of the FPGA, and
        // only once the port is open.
        EXPECT_EQ(r.proto->m_stopRunEnabled, row.status != 11 && !row.failOpen);

        r.proto->calls.clear();
        testing::internal::CaptureStderr();
        r.io.disconnect(0);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.io.m_portUseState, uint32_t(PORT_USE_DISCONNECTED));
        EXPECT_EQ(count(r.proto->calls, "run"), row.autoStopRun ? 1 : 0);
        // The port closes at disconnect only with auto-connect on.
        EXPECT_EQ(r.port->isOpen(), row.open && !row.autoConnect);
    }
}

TEST(FacadeConnect, RunForwardsTheProtocolsAnswer)
{
    Rig r;
    for (bool answer : {true, false}) {
        r.proto->onCall = [&](const std::string &) { return answer; };
        EXPECT_EQ(r.io.run(), answer);
    }
    EXPECT_EQ(r.proto->calls, (std::vector<std::string>{"run", "run"}));
}

TEST(FacadeConnect, NoProtocolRuleForEveryConnectOperation)
{
    CIoInstance io("connect-none");
    io.m_port = new FakePort;
    const std::vector<std::pair<const char *, std::function<bool()>>> ops = {
        {"connect", [&] { return io.connect(0, 1); }},
        {"disconnect",
         [&] {
             io.disconnect(0);
             return false;
         }},
        {"run", [&] { return io.run(); }},
        {"connectRomCode", [&] { return io.connectRomCode(true, 10, ""); }},
        {"connectBootCode", [&] { return io.connectBootCode(true, 10); }},
        {"connectWithHwSetting", [&] { return io.connectWithHwSetting("x"); }},
        {"isRomConnect", [&] { return io.isRomConnect(); }},
        {"isBootConnect", [&] { return io.isBootConnect(); }},
        {"sendEnquiry", [&] { return io.sendEnquiry(); }},
        {"sendEot", [&] { return io.sendEot(); }},
        {"consoleHandshake", [&] { return io.consoleHandshake(1, "kavonix>"); }},
    };
    for (const auto &op : ops) {
        io.m_error.m_detail.clear();
        io.m_portUseState = PORT_USE_IDLE;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(op.second()) << op.first;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "m_protocol is null") << op.first;
        EXPECT_EQ(io.m_error.m_detail, "protocol is null") << op.first;
        EXPECT_EQ(io.m_portUseState, uint32_t(PORT_USE_IDLE)) << op.first;
    }
}

TEST(FacadeConnect, ConsoleConnectTables)
{
    Rig r;
    // The ROM-code connect needs the ROM-code state: nothing is configured in the boot code.
    r.io.m_chipStatus = CHIP_STATUS_BOOTCODE;
    EXPECT_FALSE(r.io.connectRomCode(true, 10, "hw"));
    EXPECT_TRUE(r.proto->configured.empty());
    EXPECT_EQ(r.proto->connectCalls, 0);

    r.proto->onConnect = [](int) { return true; };
    r.io.m_chipStatus = CHIP_STATUS_ROMCODE;
    EXPECT_TRUE(r.io.connectRomCode(true, 0x9DD200C8u, "gpio=3"));
    ASSERT_EQ(r.proto->configured.size(), 1u);
    AArray rom = r.proto->configured.back();
    EXPECT_EQ(rom.keyCount(), 4);
    EXPECT_EQ(rom.get("hw-setting").toStdString(), "gpio=3");
    EXPECT_TRUE(rom.get("enable-timeout").isBool());
    EXPECT_TRUE(rom.get("enable-timeout").toBool());
    EXPECT_EQ(rom.get("try_count").toUInt(), 0x9DD200C8u);
    EXPECT_EQ(rom.get("rom-connect-timeout").toInt(), 1000);

    // The boot-code connect takes whatever state the chip is in.
    r.io.m_chipStatus = CHIP_STATUS_ROS;
    r.proto->onConnect = [](int) { return false; };
    EXPECT_FALSE(r.io.connectBootCode(false, 0x1DD207D0u));
    AArray boot = r.proto->configured.back();
    EXPECT_EQ(boot.keyCount(), 3);
    EXPECT_FALSE(boot.get("enable-timeout").toBool());
    EXPECT_EQ(boot.get("try_count").toUInt(), 0x1DD207D0u);
    EXPECT_EQ(boot.get("control-code").toInt(), 27);
    EXPECT_EQ(r.proto->connectCalls, 2);

    // A hardware setting is handed over only when there is one.
    r.proto->configured.clear();
    EXPECT_FALSE(r.io.connectWithHwSetting(nullptr));
    EXPECT_TRUE(r.proto->configured.empty());
    EXPECT_FALSE(r.io.connectWithHwSetting("reset=rts"));
    ASSERT_EQ(r.proto->configured.size(), 1u);
    EXPECT_EQ(r.proto->configured[0].keyCount(), 1);
    EXPECT_EQ(r.proto->configured[0].get("hw-setting").toStdString(), "reset=rts");
    EXPECT_EQ(r.proto->connectCalls, 4);

    // Both liveness checks are the protocol's isConnect(0).
    r.proto->onCall = [](const std::string &call) { return call == "isConnect 0"; };
    EXPECT_TRUE(r.io.isRomConnect());
    EXPECT_TRUE(r.io.isBootConnect());
    EXPECT_EQ(count(r.proto->calls, "isConnect 0"), 2);
}

TEST(FacadeConnect, EnquiryAndEndOfTransmission)
{
    {
        // No port and no connect type: the port cannot be made.
        CIoInstance io("enquiry-none");
        for (const auto &op : {std::function<bool()>([&] { return io.sendEnquiry(); }),
                               std::function<bool()>([&] { return io.sendEot(); })}) {
            io.m_error.m_message.clear();
            testing::internal::CaptureStderr();
            EXPECT_FALSE(op());
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(io.m_error.m_message, "Please set connect type");
            EXPECT_NE(err.find("Please set connect type"), std::string::npos) << err;
        }
    }
    Rig r;
    // The enquiry opens the port with a plain open and answers as the protocol does.
    EXPECT_TRUE(r.io.sendEnquiry());
    EXPECT_TRUE(r.port->isOpen());
    r.port->close();
    r.port->failOpen = true;
    EXPECT_FALSE(r.io.sendEnquiry());
    EXPECT_EQ(count(r.proto->calls, "sendEnquiry"), 1);
    r.port->failOpen = false;
    r.port->open();

    // The end closes the port after the protocol took it; a refusal leaves it open.
    r.proto->onCall = [](const std::string &) { return false; };
    EXPECT_FALSE(r.io.sendEot());
    EXPECT_TRUE(r.port->isOpen());
    r.proto->onCall = nullptr;
    EXPECT_TRUE(r.io.sendEot());
    EXPECT_FALSE(r.port->isOpen());
    EXPECT_EQ(count(r.proto->calls, "sendEot"), 2);
}

TEST(FacadeConnect, ConsoleHandshakeFindsThePromptAnyCaseAcrossReads)
{
    struct Row {
        const char *name;
        uint32_t status;
        const char *prompt;
        FakePort::Reply reply;
        bool liveness;
        bool result;
    };
    const Row rows[] = {
        {"capitals", 1, "kavonix>", {"\r\nKAVONIX>", 0, {}, 0, false}, true, true},
        {"line feed as a dot",
         7,
         "boot.kavonix>",
         {"boot\nkavonix>", 0, {}, 0, false},
         false,
         true},
        {"split over reads", 2, "d/g/c>", {"xx d/g/c>", 20, {5}, 30, false}, true, true},
        {"ROM liveness refused", 2, "d/g/c>", {"d/g/c>", 0, {}, 0, false}, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        kvx::platform::ScopedVirtualClock clock;
        Rig r;
        r.port->open();
        r.port->queueReply(row.reply);
        r.proto->onCall = [&](const std::string &) { return row.liveness; };
        EXPECT_EQ(r.io.consoleHandshake(row.status, row.prompt), row.result);
        EXPECT_EQ(r.port->written(), "\r\r");
        EXPECT_EQ(count(r.proto->calls, "isConnect 0"), row.status == 7 ? 0 : 1);
        EXPECT_LT(clock->peekMs(), 200.0);
    }
}

TEST(FacadeConnect, ConsoleHandshakeGivesUpAfterHalfASecondAndAHundredCycles)
{
    for (bool flood : {false, true}) {
        SCOPED_TRACE(flood ? "flooding" : "silent");
        kvx::platform::ScopedVirtualClock clock;
        Rig r;
        r.port->open();
        r.port->recordReads = true;
        if (flood)
            r.port->deliver(std::string(400000, 'x'));
        EXPECT_FALSE(r.io.consoleHandshake(1, "kavonix>"));
        int late = 0;
        double last = 0;
        for (const FakePort::Event &e : r.port->events()) {
            if (e.kind == FakePort::Event::Read) {
                last = e.atMs;
                late += e.atMs >= 500.0;
            }
        }
        EXPECT_GE(last, 500.0 + 99 * 5);
        EXPECT_LT(last, 500.0 + 102 * 5);
        // A flooding console hands out a full buffer per cycle (two reads of the packet size).
        EXPECT_GE(late, flood ? 200 : 100);
        EXPECT_LE(late, flood ? 204 : 102);
    }
}

}  // namespace
