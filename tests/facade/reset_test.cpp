// Reset strategies and the reset to a wanted chip state: the packed connect words, the watchdog
// trigger in each state's language, the RTS timing of the hardware reset, and resetToStatus on
// chip 28 against a scripted chip behind the fake protocol and the fake port (virtual clock).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "facade/ioinstance.h"
#include "facade/reset.h"
#include "platform/clock.h"
#include "sim/fake_port.h"
#include "sim/fake_protocol.h"

namespace {

constexpr uint32_t kMarker = 0x1806220C;

// A facade with a fake port (open) and a fake protocol, no chip database.
struct Rig {
    CIoInstance io{"reset-test"};
    FakePort *port = new FakePort;
    FakeProtocol *proto = new FakeProtocol;

    Rig()
    {
        io.m_port = port;
        io.installProtocol(proto, PROTOCOL_TYPE_TV_ROS_CMDV2);
        port->open();
    }
};

AArray request(const char *json) { return AArray::fromJson(QString::fromUtf8(json)); }

TEST(Reset, CreateAndAccessors)
{
    const AArray params = request(R"({"curStatus":"ROS","reg":5})");
    for (uint32_t type = 0; type < 5; ++type) {
        std::unique_ptr<CReset> r(CReset::create(type, params));
        const bool known[] = {dynamic_cast<CHwReset *>(r.get()) != nullptr,
                              dynamic_cast<COverFlowReset *>(r.get()) != nullptr,
                              dynamic_cast<CImmediateReset *>(r.get()) != nullptr,
                              dynamic_cast<CPorReset *>(r.get()) != nullptr};
        if (type == 4) {
            EXPECT_EQ(r, nullptr);
            continue;
        }
        ASSERT_TRUE(known[type]) << type;
        EXPECT_EQ(r->io(), nullptr);
        EXPECT_EQ(r->expectedValue(), 0xFFFFFFFFu);
        EXPECT_EQ(r->params(), params);
        Rig rig;
        r->setIo(&rig.io);
        r->setExpectedValue(0x1234);
        EXPECT_EQ(r->io(), &rig.io);
        EXPECT_EQ(r->expectedValue(), 0x1234u);
        // check: the marker read back equals the expected value.
        EXPECT_FALSE(r->check());
        rig.proto->setWord(kMarker, 0x1234);
        EXPECT_TRUE(r->check());
        rig.proto->failAccesses.insert(rig.proto->accesses.size());
        EXPECT_FALSE(r->check());
    }
}

TEST(Reset, EveryStrategyRefusesWithoutFacadeOnClosedPortAndForAnUnknownState)
{
    kvx::platform::ScopedVirtualClock clock;
    for (uint32_t type = 0; type < 4; ++type) {
        SCOPED_TRACE(type);
        std::unique_ptr<CReset> r(CReset::create(type, request(R"({"reg":1,"regValue":2})")));
        EXPECT_FALSE(r->reset(0, 100));
        Rig rig;
        rig.proto->onCall = [](const std::string &) { return true; };
        rig.proto->onConnect = [](int) { return true; };
        r->setIo(&rig.io);
        r->setExpectedValue(0);
        EXPECT_FALSE(r->reset(3, 100));
        rig.port->close();
        for (uint32_t wanted = 0; wanted < 3; ++wanted)
            EXPECT_FALSE(r->reset(wanted, 100)) << wanted;
        EXPECT_TRUE(rig.port->written().empty());
        EXPECT_EQ(rig.proto->connectCalls, 0);
        EXPECT_TRUE(rig.port->settingsCalls.empty());
    }
}

TEST(Reset, PackedConnectWords)
{
    struct Row {
        uint32_t type;
        uint32_t wanted;
        const char *params;
        uint32_t timeout;
        uint32_t word;
    };
    const Row rows[] = {
        {1, 1, R"({"curStatus":"ROS"})", 15000, 0x1DD23A98},
        {1, 1, R"({"curStatus":"BOOT code"})", 15000, 0x2DD23A98},
        {1, 1, R"({"curStatus":"rom CODE"})", 15000, 0x0DD23A98},
        {1, 1, R"({})", 15000, 0x1DD23A98},                   // missing: firmware
        {1, 1, R"({"curStatus":"Standby"})", 15000, 0},       // no class: no magic
        {1, 1, R"({"curStatus":"nonsense"})", 15000, 0},      // unknown: 15
        {1, 1, R"({"curStatus":7})", 15000, 0},               // not a text: 15
        {1, 1, R"({"curStatus":"ROS"})", 70000, 0x1DD21170},  // 70000 mod 65536
        {1, 1, R"({"curStatus":"ROS"})", 1500, 0x1DD207D0},   // floor of 2000
        {1, 1, R"({"curStatus":"ROS"})", 65536, 0x1DD207D0},  // cut to 0: the floor again
        {1, 1, R"({"curStatus":"ROS"})", 67535, 0x1DD207D0},  // cut to 1999
        {1, 2, R"({"curStatus":"ROS"})", 15000, 0x1DD200C8},
        {1, 2, R"({"curStatus":"bootcode"})", 15000, 0x2DD200C8},
        {1, 2, R"({"curStatus":"ROM code"})", 15000, 0x0DD200C8},
        {1, 2, R"({"curStatus":"Standby"})", 15000, 0},
        {2, 1, R"({"curStatus":"ROS"})", 15000, 0x9DD23A98},
        {2, 1, R"({"curStatus":"BOOT code"})", 65536, 0xADD207D0},
        {2, 1, R"({"curStatus":"ROM code"})", 70000, 0x8DD21170},
        {2, 2, R"({"curStatus":"ROS"})", 15000, 0x9DD200C8},
        {2, 2, R"({"curStatus":"BOOT code"})", 15000, 0xADD200C8},
        {2, 2, R"({"curStatus":"ROM code"})", 15000, 0x8DD200C8},
        {2, 2, R"({"curStatus":"Standby"})", 15000, 0},
        {3, 1, R"({"curStatus":"Standby"})", 1500, 0x3DD207D0},
        {3, 1, R"({"curStatus":"ROS"})", 65536, 0x3DD207D0},
        {3, 1, R"({"curStatus":"ROS"})", 70000, 0x3DD21170},
        {3, 2, R"({"curStatus":"BOOT code"})", 15000, 0x3DD200C8},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.type) + " " + std::to_string(row.wanted) + " " + row.params
                     + " " + std::to_string(row.timeout));
        for (bool connects : {false, true}) {
            Rig rig;
            rig.io.m_chipStatus = row.wanted;
            rig.proto->onConnect = [&](int) { return connects; };
            rig.proto->setWord(kMarker, 0x77);
            std::unique_ptr<CReset> r(CReset::create(row.type, request(row.params)));
            r->setIo(&rig.io);
            r->setExpectedValue(0x77);
            EXPECT_EQ(r->reset(row.wanted, row.timeout), connects);
            ASSERT_EQ(rig.proto->configured.size(), 1u);
            const AArray &t = rig.proto->configured[0];
            EXPECT_EQ(t.get("try_count").toUInt(), row.word);
            EXPECT_FALSE(t.get("enable-timeout").toBool());
            EXPECT_EQ(rig.port->purges, (std::vector<unsigned>{3}));
            // The marker is read only after a connect.
            EXPECT_EQ(rig.proto->accesses.size(), connects ? 1u : 0u);
        }
    }
}

std::string frame(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

TEST(Reset, TriggerTowardFirmwareInThePresentStatesLanguage)
{
    struct Row {
        uint32_t type;
        const char *params;
        std::string sent;
    };
    const Row rows[] = {
        {1, R"({"curStatus":"ROS"})",
         frame({0xD1, 0x08, 0xB8, 0x06, 0x22, 0x04, 0x00, 0x00, 0x00, 0xFF, 0x44})},
        {1, R"({"curStatus":"BOOT code"})", "mw.l 0x18062204 0x000000ff 1\r"},
        {1, R"({"curStatus":"ROM code","romPhyAddr":false})", "sb8062204\r000000ff\r"},
        {1, R"({"curStatus":"ROM code","romPhyAddr":true})", "s18062204\r000000ff\r"},
        {1, R"({"curStatus":"ROM code"})", "s18062204\r000000ff\r"},
        {1, R"({"curStatus":"Standby"})", ""},
        {2, R"({})", frame({0xD1, 0x08, 0xB8, 0x06, 0x22, 0x04, 0x80, 0x00, 0x00, 0xA5, 0x1E})},
        {2, R"({"curStatus":"bootcode"})", "mw.l 0x18062204 0x800000a5 1\r"},
        {2, R"({"curStatus":"ROM code","romPhyAddr":false})", "sb8062204\r800000a5\r"},
        {2, R"({"curStatus":"ROM code","romPhyAddr":"x"})", "s18062204\r800000a5\r"},
        // Power-on reset: the request's register with its top bits made 101, and its value.
        {3, R"({"curStatus":"BOOT code","reg":4660,"regValue":43981})",
         "mw.l 0xa0001234 0x0000abcd 1\r"},
        {3, R"({"curStatus":"ROS","reg":"0x58000010","regValue":"0x1"})",
         resetWriteFrame(0xB8000010, 1)},
        {3, R"({"curStatus":"ROM code","reg":3221225476,"regValue":2})",
         resetWriteFrame(0xA0000004, 2)},
        {3, R"({"curStatus":"ROS","reg":1})", ""},
        {3, R"({"curStatus":"ROS","reg":{},"regValue":1})", ""},
        {3, R"({"curStatus":"ROS","reg":"ten","regValue":1})", ""},
    };
    // The frame's check byte is the two's complement of the sum of the other ten.
    EXPECT_EQ(resetWriteFrame(0xB8062204, 0xFF),
              frame({0xD1, 0x08, 0xB8, 0x06, 0x22, 0x04, 0x00, 0x00, 0x00, 0xFF, 0x44}));
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.type) + " " + row.params);
        kvx::platform::ScopedVirtualClock clock;
        Rig rig;
        rig.io.m_chipStatus = CHIP_STATUS_ROS;
        rig.proto->onCall = [](const std::string &) { return true; };
        rig.proto->setWord(kMarker, 5);
        std::unique_ptr<CReset> r(CReset::create(row.type, request(row.params)));
        r->setIo(&rig.io);
        r->setExpectedValue(5);
        const double start = clock->peekMs();
        const bool ok = r->reset(0, 3000);
        const bool refused = row.type == 3 && row.sent.empty();
        EXPECT_EQ(ok, !refused);
        EXPECT_EQ(rig.port->written(), row.sent);
        // The chip gets the time-out to restart before the firmware connect.
        if (!refused) {
            EXPECT_GE(clock->peekMs() - start, 3000.0);
            EXPECT_EQ(rig.proto->calls, (std::vector<std::string>{"stop 1"}));
        }
    }
}

bool rtsIn(const AArray &table, bool *on)
{
    if (table.hasKey("rts")) {
        *on = table.get("rts").toBool();
        return true;
    }
    const AArray::Value group = table.get("serialport");
    if (group.isTable() && group.m_table->hasKey("rts")) {
        *on = group.m_table->get("rts").toBool();
        return true;
    }
    return false;
}

TEST(Reset, HardwareResetTowardFirmwareKeepsRtsReleasedForTheWholeTimeout)
{
    kvx::platform::ScopedVirtualClock clock;
    Rig rig;
    double connectAt = -1;
    rig.proto->onCall = [&](const std::string &call) {
        if (call == "stop 1")
            connectAt = clock->peekMs();
        return true;
    };
    rig.proto->setWord(kMarker, 9);
    CHwReset r(AArray{});
    r.setIo(&rig.io);
    r.setExpectedValue(9);
    const double start = clock->peekMs();
    EXPECT_TRUE(r.reset(0, 2000));
    ASSERT_FALSE(rig.port->settingsCalls.empty());
    bool on = false;
    ASSERT_TRUE(rtsIn(rig.port->settingsCalls[0], &on));
    EXPECT_TRUE(on);
    double released = -1;
    for (size_t i = 1; i < rig.port->settingsCalls.size(); ++i) {
        ASSERT_TRUE(rtsIn(rig.port->settingsCalls[i], &on));
        EXPECT_FALSE(on) << i;
        if (released < 0)
            released = rig.port->settingsTimesMs[i];
    }
    EXPECT_GE(released - start, 1000.0);
    EXPECT_EQ(rig.port->purges, (std::vector<unsigned>{3}));
    EXPECT_GE(connectAt - released, 2000.0);
}

TEST(Reset, HardwareResetTowardConsolesConnectsWhileRtsIsHeld)
{
    for (uint32_t wanted : {1u, 2u}) {
        SCOPED_TRACE(wanted);
        kvx::platform::ScopedVirtualClock clock(1.0);
        Rig rig;
        rig.io.m_chipStatus = wanted;
        std::vector<bool> rtsAtConnect;
        rig.proto->onConnect = [&](int attempt) {
            bool on = false;
            rtsIn(rig.port->settingsCalls.back(), &on);
            rtsAtConnect.push_back(on);
            return attempt == 3;
        };
        rig.proto->setWord(kMarker, 9);
        CHwReset r(AArray{});
        r.setIo(&rig.io);
        r.setExpectedValue(9);
        EXPECT_TRUE(r.reset(wanted, 500));
        EXPECT_EQ(rtsAtConnect, (std::vector<bool>{true, false, false}));
        EXPECT_EQ(rig.proto->configured.back().get("try_count").toUInt(), 10u);
        EXPECT_TRUE(rig.proto->configured.back().get("enable-timeout").toBool());

        // No connect within the time-out: boot code tries once more after the loop, ROM code
        // does not (the second run repeats the first on the virtual clock; for boot code only
        // its last try succeeds, for ROM code only a try beyond the first run's).
        int tries = 0;
        for (int run = 0; run < 2; ++run) {
            Rig late;
            late.io.m_chipStatus = wanted;
            late.proto->onConnect = [&](int attempt) {
                return run == 1 && (wanted == 1 ? attempt == tries : attempt > tries);
            };
            late.proto->setWord(kMarker, 9);
            CHwReset again(AArray{});
            again.setIo(&late.io);
            again.setExpectedValue(9);
            EXPECT_EQ(again.reset(wanted, 50), run == 1 && wanted == 1);
            EXPECT_TRUE(late.port->isOpen());
            tries = late.proto->connectCalls;
        }
    }
}

}  // namespace
