// Reset strategies and the reset to a wanted chip state: the packed connect words, the watchdog
// trigger in each state's language, the RTS timing of the hardware reset, and resetToStatus on
// chip 28 against a scripted chip behind the fake protocol and the fake port (virtual clock).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QRegularExpression>

#include "facade/facade_fixture.h"
#include "facade/ioinstance.h"
#include "facade/reset.h"
#include "platform/clock.h"
#include "sim/fake_port.h"
#include "sim/fake_protocol.h"

namespace {

constexpr uint32_t kMarker = 0x1806220C;

// A facade with a fake port (open) and a fake protocol, no chip database.
struct Rig : FakeProtocolFacade {
    Rig() : FakeProtocolFacade("reset-test", true) {}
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
    ASSERT_TRUE(FakePort::rtsSetting(rig.port->settingsCalls[0], &on));
    EXPECT_TRUE(on);
    double released = -1;
    for (size_t i = 1; i < rig.port->settingsCalls.size(); ++i) {
        ASSERT_TRUE(FakePort::rtsSetting(rig.port->settingsCalls[i], &on));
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
            FakePort::rtsSetting(rig.port->settingsCalls.back(), &on);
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

namespace {

// Chip 28 on a fake port, each protocol the factory makes a fake protocol in front of one
// scripted chip: its state (0 firmware, 1 boot code, 2 ROM code, -1 silent), its registers and
// the marker that goes back to its power-on value at every restart. The firmware takes the
// stop; a console answers its prompt after a carriage return and its liveness check in its
// own state; a magic-code connect restarts the chip into the console's state; the watchdog
// trigger (or the power-on register) sent toward firmware restarts it into the firmware; RTS
// held keeps it in reset, a console connect then catches it, its release restarts the firmware.
struct ChipRig {
    struct Chip {
        int state = 0;
        uint32_t powerOn = 0x0000C0DE;
        std::map<uint32_t, uint32_t> regs;
        std::vector<std::pair<uint32_t, uint32_t>> writes;  // after the detection
        std::vector<uint32_t> words;                        // connect words the consoles got
        std::vector<std::string> sent;                      // bytes other than the prompt call
        bool held = false;
        bool hwConnects = true;
        uint32_t porAddress = 0xA0000004;
        uint32_t failAddress = 0;     // accesses to it fail
        bool markerReadOnly = false;  // writes to the marker are lost
        std::vector<int32_t> hwTimeouts;
        void restart(int s)
        {
            state = s;
            held = false;
            regs[0x1806220C] = powerOn;
        }
    } chip;

    kvx::platform::ScopedVirtualClock clock{0.5};
    CIoInstance io{"reset-chip"};
    FakePort *port = nullptr;
    std::vector<AArray> connectInfos;

    explicit ChipRig(int state)
    {
        chip.state = state;
        chip.regs[0x1806220C] = chip.powerOn;
        io.protocolMaker = [this](uint32_t type) { return make(type); };
        EXPECT_TRUE(io.create_comm(28, "", "", ""));
        // The fake port takes the place of the serial COM port that connect type 0 makes.
        testing::internal::CaptureStderr();
        io.setConnectType(CONNECT_TYPE_SERIAL);
        testing::internal::GetCapturedStderr();
        delete io.m_port;  // first, so that the fake port is the current one for the port log
        port = new FakePort;
        io.m_port = port;
        if (io.m_protocol)
            io.m_protocol->setPort(port);
        port->onWrite = [this](int, const std::string &bytes) { heard(bytes); };
        port->onSettings = [this](const AArray &table) {
            bool on = false;
            if (!FakePort::rtsSetting(table, &on))
                return;
            if (on)
                chip.held = true;
            else if (chip.held)
                chip.restart(0);
        };
    }

    void heard(const std::string &bytes)
    {
        if (bytes == "\r") {
            if (chip.state == 1)
                port->deliver("\r\nkavonix>");
            else if (chip.state == 2)
                port->deliver("\r\nd/g/c>");
            return;
        }
        chip.sent.push_back(bytes);
        const bool trigger = bytes.find("18062204") != std::string::npos
                             || bytes.find("b8062204") != std::string::npos
                             || bytes == resetWriteFrame(0xB8062204, 0xFF)
                             || bytes == resetWriteFrame(0xB8062204, 0x800000A5)
                             || bytes == resetWriteFrame(chip.porAddress, 1)
                             || bytes.find("mw.l 0xa0000004 0x00000001") == 0;
        if (trigger && chip.state >= 0)
            chip.restart(0);
    }

    CProtocol *make(uint32_t type)
    {
        const int owner = type == 14 ? 0 : type == 21 ? 1 : type == 12 ? 2 : -1;
        if (owner < 0)
            return nullptr;
        auto *p = new FakeProtocol;
        p->m_name = chipStatusName(uint32_t(owner));
        p->onCall = [this, owner, p](const std::string &call) {
            if (call == "stop 1")
                return owner == 0 && chip.state == 0;
            if (call == "isConnect 0")
                return chip.state == owner;
            if (call.rfind("connectByHwReset", 0) == 0) {
                chip.hwTimeouts.push_back(std::stoi(call.substr(17)));
                if (chip.hwConnects)
                    chip.restart(2);
                return chip.hwConnects;
            }
            (void)p;
            return true;
        };
        p->onConnect = [this, owner, p](int) {
            connectInfos.push_back(p->getConnectInfo());
            const uint32_t word =
                p->configured.empty() ? 0 : p->configured.back().get("try_count").toUInt();
            chip.words.push_back(word);
            if (chip.state < 0)
                return false;
            if (((word >> 16) & 0xFFF) == 0xDD2 || chip.held) {
                chip.restart(owner);
                return true;
            }
            return chip.state == owner;
        };
        p->onAccess = [this](const FakeProtocol::Access &a, uint8_t *buffer, bool &handled) {
            if (chip.state < 0 || chip.held || a.address == chip.failAddress)
                return false;
            handled = true;
            if (a.op == FakeProtocol::Op::Read) {
                const uint32_t v = chip.regs[a.address];
                for (uint32_t i = 0; i < a.length && i < 4; ++i)
                    buffer[i] = uint8_t(v >> (24 - 8 * i));
            } else {
                uint32_t v = 0;
                for (uint32_t i = 0; i < a.length && i < 4; ++i)
                    v = (v << 8) | uint8_t(a.bytes[i]);
                chip.writes.push_back({a.address, v});
                if (!(chip.markerReadOnly && a.address == 0x1806220C))
                    chip.regs[a.address] = v;
            }
            return true;
        };
        return p;
    }
};

TEST(ResetChip, DetectionFindsTheRomCodeAfterTheOtherTries)
{
    ChipRig rig(2);
    rig.port->open();
    const double start = rig.clock->peekMs();
    EXPECT_EQ(rig.io.detectStatus(), uint32_t(CHIP_STATUS_ROMCODE));
    // The boot-code handshake gives up after 500 ms and 100 cycles; each failure costs 100 ms.
    EXPECT_GE(rig.clock->peekMs() - start, 100 + 1000 + 100);
    EXPECT_EQ(rig.io.m_chipStatus, uint32_t(CHIP_STATUS_ROMCODE));

    ChipRig silent(-1);
    EXPECT_EQ(silent.io.detectStatus(), uint32_t(CHIP_STATUS_NONE));
    EXPECT_EQ(silent.io.m_chipStatus, uint32_t(CHIP_STATUS_ROMCODE));
}

}  // namespace

namespace {

// The register writes of a reset as letters: M the marker, C the 16 cleared watchdog words,
// W the three watchdog words of an armed count, ? anything else.
std::string writeLetters(const std::vector<std::pair<uint32_t, uint32_t>> &writes)
{
    std::string letters;
    for (size_t i = 0; i < writes.size(); ++i) {
        const uint32_t a = writes[i].first;
        if (a == 0x1806220C) {
            letters += 'M';
        } else if (a == 0x18060100) {
            letters += 'C';
            for (uint32_t k = 1; k < 16 && i + 1 < writes.size(); ++k)
                i += writes[i + 1].first == 0x18060100 + 4 * k;
        } else if (a == 0x18062204 && i + 2 < writes.size() && writes[i + 1].first == 0x18062208
                   && writes[i + 2].first == 0x18062210) {
            letters += 'W';
            i += 2;
        } else {
            letters += '?';
        }
    }
    return letters;
}

TEST(ResetChip, ResetToStatusTable)
{
    struct Row {
        const char *name;
        int state;
        const char *request;
        bool result;
        uint32_t finalStatus;
        const char *writes;
        uint32_t lastWord;  // the last connect word a console got (0: none asked)
        std::string sent;   // bytes sent after the detection, besides carriage returns
        const char *curStatus;
        const char *out;  // stdout
    };
    const Row rows[] = {
        {"firmware to boot by overflow", 0,
         R"({"resetType":"overflow","desStatus":"bootcode","timeout":3000})", true, 1, "MCW",
         0x1DD20BB8, "", "ROS", ""},
        {"firmware to boot by immediate", 0,
         R"({"resetType":"IMMEDIATE","desStatus":"BOOT code","timeout":3000})", true, 1, "MC",
         0x9DD20BB8, "", "ROS", ""},
        {"boot to ROM by immediate", 1, R"({"resetType":"immediate","desStatus":"ROM code"})", true,
         2, "MC", 0xADD200C8, "", "BOOT code", ""},
        {"ROM to firmware by immediate: neither cleared nor armed", 2,
         R"({"resetType":"immediate","desStatus":"ros","timeout":200})", true, 0, "M", 0,
         "s18062204\r800000a5\r", "ROM code", ""},
        {"ROM to boot by overflow", 2, R"({"resetType":"overflow","desStatus":"BOOT CODE"})", true,
         1, "MW", 0x0DD23A98, "", "ROM code", ""},
        {"firmware to firmware by power-on", 0,
         R"({"resetType":"por","desStatus":"ros","reg":4,"regValue":1,"timeout":100})", true, 0,
         "M", 0, resetWriteFrame(0xA0000004, 1), "ROS", ""},
        {"boot to firmware by power-on", 1,
         R"({"resetType":"por","desStatus":"ros","reg":"0x4","regValue":1,"timeout":100})", true, 0,
         "M", 0, "mw.l 0xa0000004 0x00000001 1\r", "BOOT code", ""},
        {"boot to ROM by power-on", 1, R"({"resetType":"por"})", true, 2, "M", 0x3DD200C8, "",
         "BOOT code", ""},
        {"firmware to firmware by hardware", 0, R"({"desStatus":"ros","timeout":500})", true, 0,
         "M", 0, "", "ROS", ""},
        {"empty text: hardware to ROM code", 2, "", true, 2, "M", 10, "", "ROM code", ""},
        {"hif means ROM code", 0, R"({"resetType":"immediate","desStatus":"hif"})", true, 2, "MC",
         0x9DD200C8, "", "ROS", ""},
        {"no state answers, power-on", -1, R"({"resetType":"por","reg":4,"regValue":1})", false, 2,
         "", 0, "", nullptr, "not suppport current status!\n"},
        {"no state answers, hardware", -1, R"({"timeout":900})", true, 2, "M", 10, "", "", ""},
        {"wrong kinds take the defaults", 0,
         R"({"timeout":{"a":1},"resetType":[1],"desStatus":5,"reg":[]})", true, 2, "M", 10, "",
         "ROS", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ChipRig rig(row.state);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool ok = rig.io.resetToStatus(row.request);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.out);
        EXPECT_EQ(ok, row.result);
        EXPECT_EQ(rig.io.m_chipStatus, row.finalStatus);
        EXPECT_EQ(writeLetters(rig.chip.writes), row.writes);
        EXPECT_EQ(rig.chip.words.empty() ? 0u : rig.chip.words.back(), row.lastWord);
        std::string sent;
        for (const std::string &bytes : rig.chip.sent)
            sent += bytes;
        EXPECT_EQ(sent, row.sent);
        if (!row.curStatus)
            continue;
        // The marker proves the restart; the request reached the protocol of the wanted state.
        EXPECT_EQ(rig.chip.regs[0x1806220C], rig.chip.powerOn);
        ASSERT_NE(rig.io.m_protocol, nullptr);
        const AArray info = rig.io.m_protocol->getConnectInfo();
        EXPECT_EQ(info.get("curStatus").toStdString(), row.curStatus);
        EXPECT_EQ(info.hasKey("romPhyAddr"), std::string(row.curStatus) == "ROM code");
        if (info.hasKey("romPhyAddr")) {
            EXPECT_TRUE(info.get("romPhyAddr").toBool());
        }
    }
}

TEST(ResetChip, WatchdogPreparation)
{
    {
        // Overflow arms the count for the present state: 1026000 outside ROM code.
        ChipRig rig(0);
        EXPECT_TRUE(rig.io.resetToStatus(R"({"resetType":"overflow","desStatus":"ros"})"));
        ASSERT_EQ(rig.chip.writes.size(), 1u + 16 + 3);
        EXPECT_EQ(rig.chip.writes[0], std::make_pair(0x1806220Cu, 0xFFFFFFFFu));
        for (uint32_t k = 0; k < 16; ++k)
            EXPECT_EQ(rig.chip.writes[1 + k], std::make_pair(0x18060100u + 4 * k, 0u));
        EXPECT_EQ(rig.chip.writes[17], std::make_pair(0x18062204u, 0xA5u));
        EXPECT_EQ(rig.chip.writes[18], std::make_pair(0x18062208u, 1u));
        EXPECT_EQ(rig.chip.writes[19], std::make_pair(0x18062210u, 1026000u));
        EXPECT_EQ(rig.chip.sent, (std::vector<std::string>{resetWriteFrame(0xB8062204, 0xFF)}));
    }
    {
        ChipRig rig(2);
        EXPECT_TRUE(rig.io.resetToStatus(R"({"resetType":"overflow","desStatus":"bootcode"})"));
        ASSERT_EQ(rig.chip.writes.size(), 4u);
        EXPECT_EQ(rig.chip.writes[3], std::make_pair(0x18062210u, 1350000u));
    }
    {
        // A marker already at all ones gets all ones but the lowest bit.
        ChipRig rig(0);
        rig.chip.powerOn = 0xFFFFFFFF;
        rig.chip.regs[0x1806220C] = 0xFFFFFFFF;
        EXPECT_TRUE(rig.io.resetToStatus(R"({"resetType":"immediate","desStatus":"bootcode"})"));
        EXPECT_EQ(rig.chip.writes[0], std::make_pair(0x1806220Cu, 0xFFFFFFFEu));
    }
    {
        // The hardware connect gets the request's time-out; unparsable text gives 15000.
        ChipRig rig(-1);
        rig.chip.hwConnects = false;
        for (const char *text :
             {R"({"timeout":"1200"})", R"({"timeout":"soon"})", R"({"timeout":-5})", "not json"}) {
            testing::internal::CaptureStdout();
            EXPECT_FALSE(rig.io.resetToStatus(text));
            EXPECT_EQ(testing::internal::GetCapturedStdout(),
                      "connect romcode fail by hw reset!\n");
        }
        EXPECT_EQ(rig.chip.hwTimeouts, (std::vector<int32_t>{1200, 15000, 15000, 15000}));
        EXPECT_TRUE(rig.chip.writes.empty());
    }
}

TEST(ResetChip, EachFailureHasItsMessage)
{
    struct Row {
        const char *name;
        int state;
        uint32_t failAddress;
        bool markerReadOnly;
        const char *request;
        const char *out;  // a pattern
    };
    const Row rows[] = {
        {"marker unreadable", 0, 0x1806220C, false, R"({"resetType":"overflow"})",
         "read WDOG interrupt fail\n"},
        {"marker keeps its value", 0, 0, true, R"({"resetType":"overflow"})",
         "write WDOG interrupt fail\n"},
        {"watchdog words", 1, 0x18060120, false, R"({"resetType":"immediate"})",
         "clear WDOG regs fail\n"},
        {"watchdog arm", 2, 0x18062208, false, R"({"resetType":"overflow"})",
         "initWdog_\\d+_Register Access fail!\\(0x18062208--[\\s\\S]*\\)init wdog fail!\n"},
        {"watchdog count", 0, 0x18062210, false, R"({"resetType":"overflow"})",
         "initWdog_\\d+_Register Access fail!\\(0x18062210--[\\s\\S]*\\)init wdog fail!\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ChipRig rig(row.state);
        rig.chip.failAddress = row.failAddress;
        rig.chip.markerReadOnly = row.markerReadOnly;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(rig.io.resetToStatus(row.request));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + QString::fromUtf8(row.out) + "$")
                        .match(QString::fromStdString(out))
                        .hasMatch())
            << out;
        // The chip status is what the detection left.
        EXPECT_EQ(rig.io.m_chipStatus, uint32_t(row.state));
    }
}

TEST(ResetChip, ChipWithoutProtocolClassesFailsWithoutACall)
{
    kvx::platform::ScopedVirtualClock clock;
    CIoInstance io("reset-chip11");
    ASSERT_TRUE(io.create_comm(11, "", "", ""));
    testing::internal::CaptureStderr();
    io.setConnectType(CONNECT_TYPE_SERIAL);
    delete io.m_port;
    io.m_port = new FakePort;
    for (const char *text : {"{}", R"({"resetType":"por"})"}) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(io.resetToStatus(text));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, std::string(text) == "{}" ? "" : "not suppport current status!\n");
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(io.m_protocol, nullptr);
    EXPECT_EQ(io.m_error.m_detail, "protocol is null");
}

TEST(Reset, WatchdogHelpers)
{
    struct Row {
        uint32_t count;
        uint32_t control;
    };
    for (const Row &row : {Row{1026000, 0xA5}, Row{0x11000000, 0xA5}, Row{0x11000001, 0x1000A5}}) {
        Rig rig;
        EXPECT_TRUE(rig.io.initWdog(row.count));
        EXPECT_EQ(rig.proto->word(0x18062204), row.control);
        EXPECT_EQ(rig.proto->word(0x18062208), 1u);
        EXPECT_EQ(rig.proto->word(0x18062210), row.count);
        ASSERT_EQ(rig.proto->accesses.size(), 3u);
        EXPECT_EQ(rig.proto->accesses[0].width, 0x44);
    }
    {
        // The first failure ends it, reported with the address and the last error.
        Rig rig;
        rig.proto->failAccesses = {1};
        testing::internal::CaptureStdout();
        EXPECT_FALSE(rig.io.initWdog(5));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(QRegularExpression(
                        QStringLiteral("^initWdog_\\d+_Register Access fail!\\(0x18062208--.*"
                                       "fake access failed.*\\)$"),
                        QRegularExpression::DotMatchesEverythingOption)
                        .match(QString::fromStdString(out))
                        .hasMatch())
            << out;
        EXPECT_EQ(rig.proto->accesses.size(), 2u);
    }
    {
        Rig rig;
        rig.proto->failAccesses = {3};
        EXPECT_FALSE(rig.io.clearWdogRegs());
        EXPECT_EQ(rig.proto->accesses.size(), 4u);
        Rig ok;
        for (uint32_t k = 0; k < 16; ++k)
            ok.proto->setWord(0x18060100 + 4 * k, 0xFFFFFFFF);
        EXPECT_TRUE(ok.io.clearWdogRegs());
        for (uint32_t k = 0; k < 16; ++k)
            EXPECT_EQ(ok.proto->word(0x18060100 + 4 * k), 0u);
        EXPECT_EQ(ok.proto->word(0x18060140), 0u);
        EXPECT_EQ(ok.proto->accesses.size(), 16u);
    }
    {
        // A failed write of 0 fails, though 0 is what a failed read-back would show.
        Rig rig;
        rig.proto->failAccesses = {0};
        EXPECT_FALSE(rig.io.writeVerifyWord(0x100, 0));
        EXPECT_EQ(rig.proto->accesses.size(), 1u);
        EXPECT_TRUE(rig.io.writeVerifyWord(0x100, 0x5A));
        rig.proto->onAccess = [](const FakeProtocol::Access &a, uint8_t *, bool &handled) {
            handled = a.op == FakeProtocol::Op::Write;  // writes are lost
            return true;
        };
        EXPECT_FALSE(rig.io.writeVerifyWord(0x100, 0x77));
    }
}

}  // namespace
