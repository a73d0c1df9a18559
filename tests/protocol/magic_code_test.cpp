// The magic-code connect of the boot and ROM consoles on the fake port (virtual clock): the
// restart write of each class, the control-byte burst with the receive side paused, the
// listening for the prompt, the failure report, and the whole catch against the console chip.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "boot_fixture.h"
#include "protocol/vovromprotocol.h"
#include "protocol/vovbootprotocol.h"
#include "sim/hex_bytes.h"

namespace {

using kvx::sim::SimConsoleChip;

// Both consoles on one fake port, the console chip attached but silent unless a test wakes it.
struct Twins {
    kvx::platform::ScopedVirtualClock clock{0.01};
    FakePort port;
    kvx::sim::SimBridge memory;
    SimConsoleChip chip{memory, SimConsoleChip::Personality::Boot};
    CVovBootFalcorProtocol boot{&port};
    CVovRomProtocol rom;

    explicit Twins(bool romPhyAddr = true) : rom(&port, romPhyAddr)
    {
        port.open();
        chip.attach(port);
        chip.silent = true;
        boot.m_controlCode = 0x1B;
        rom.m_controlCode = 0x81;
    }
    // Configures one twin with the word and runs its connect.
    bool connect(bool bootTwin, uint32_t word)
    {
        testing::internal::CaptureStdout();
        bool ok;
        if (bootTwin) {
            boot.m_tryCountWord = word;
            ok = boot.connect();
        } else {
            rom.m_tryCountWord = word;
            ok = rom.connect();
        }
        testing::internal::GetCapturedStdout();
        return ok;
    }
    CProtocol &twin(bool bootTwin) { return bootTwin ? static_cast<CProtocol &>(boot) : rom; }
    std::vector<std::string> writes() { return port.channel(FakePort::Main).writes; }
};

std::string bytes(const std::vector<int> &values)
{
    std::string out;
    for (int v : values)
        out += char(v);
    return out;
}

TEST(MagicCode, RestartWriteFollowsTheClassOfThePresentState)
{
    const std::string frameFF =
        bytes({0xD1, 0x08, 0xB8, 0x06, 0x22, 0x04, 0x00, 0x00, 0x00, 0xFF, 0x44});
    const std::string frameA5 =
        bytes({0xD1, 0x08, 0xB8, 0x06, 0x22, 0x04, 0x80, 0x00, 0x00, 0xA5, 0x1E});
    struct Case {
        bool bootTwin;
        uint32_t word;
        const char *info;  // connect info (JSON), null: as constructed
        bool romPhyAddr;
        std::string sent;
    } cases[] = {
        {true, 0x1DD20000, nullptr, true, frameFF},
        {false, 0x9DD20000, nullptr, true, frameA5},
        {true, 0x0DD20000, nullptr, true, "s18062204\r000000ff\r"},
        {true, 0x0DD20000, R"({"romPhyAddr": false})", true, "sb8062204\r000000ff\r"},
        {true, 0x8DD20000, R"({"romPhyAddr": true})", true, "s18062204\r800000a5\r"},
        {true, 0x0DD20000, R"({"romPhyAddr": 0})", true, "s18062204\r000000ff\r"},
        {false, 0x0DD20000, R"({"romPhyAddr": true})", false, "sb8062204\r000000ff\r"},
        {false, 0x8DD20000, nullptr, true, "s18062204\r800000a5\r"},
        {true, 0x2DD20000, nullptr, true, "mw.l 0x18062204 0x000000ff 1\r"},
        {false, 0xADD20000, nullptr, true, "mw.l 0x18062204 0x800000a5 1\r"},
        {true, 0x3DD20000, R"({"reg": 403055108, "regValue": 255, "curStatus": "ROS"})", true,
         frameFF},
        {false, 0x3DD20000, R"({"reg": 403055108, "regValue": 255, "curStatus": "bOoT CoDe"})",
         true, "mw.l 0xb8062204 0x000000ff 1\r"},
        {true, 0x3DD20000, R"({"reg": 403055108, "regValue": 255, "curStatus": "bootcode"})", true,
         "mw.l 0xb8062204 0x000000ff 1\r"},
        {true, 0x3DD20000,
         R"({"reg": 403055108, "regValue": 2147483813, "curStatus": "standby_u2r"})", true,
         frameA5},
        {false, 0x3DD20000, R"({"reg": 403055108, "regValue": 255, "curStatus": "nothing"})", true,
         frameFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.bootTwin << " " << std::hex << c.word << " " << (c.info ? c.info : ""));
        Twins t(c.romPhyAddr);
        if (c.info)
            t.twin(c.bootTwin).setConnectInfo(AArray::fromJson(c.info));
        EXPECT_FALSE(t.connect(c.bootTwin, c.word));
        ASSERT_FALSE(t.writes().empty());
        EXPECT_EQ(t.writes().front(), c.sent);
        EXPECT_EQ(t.twin(c.bootTwin).m_error.m_code, 17);
    }
}

TEST(MagicCode, ClassThreeWithoutItsConnectInfoSendsNothing)
{
    const char *infos[] = {
        R"({"reg": 403055108, "curStatus": "ROS"})",
        R"({"reg": 403055108, "regValue": 255})",
        R"({"reg": {"a": 1}, "regValue": 255, "curStatus": "ROS"})",
        R"({"reg": 403055108, "regValue": [1], "curStatus": "ROS"})",
    };
    for (const char *info : infos) {
        for (bool bootTwin : {true, false}) {
            SCOPED_TRACE(std::string(info) + (bootTwin ? " boot" : " rom"));
            Twins t;
            t.twin(bootTwin).setConnectInfo(AArray::fromJson(info));
            t.twin(bootTwin).m_error.clear();
            EXPECT_FALSE(t.connect(bootTwin, 0x3DD20000));
            EXPECT_TRUE(t.writes().empty());
            EXPECT_FALSE(t.port.paused());
            EXPECT_EQ(t.twin(bootTwin).m_error.m_code, 0);
            EXPECT_EQ(t.twin(bootTwin).m_error.m_message, "");
        }
    }
}

TEST(MagicCode, BurstRunsPausedWithTwoMillisecondGapsThenListens)
{
    struct Case {
        bool bootTwin;
        uint32_t word;
        double window, listening;
        const char *message;
    } cases[] = {
        {true, 0x1DD20000, 50, 1000 + 200 * 5,
         "Fail to connect BOOTCODE(Magic Code:Delay 0ms,Max Interval 2ms)."},
        {false, 0x0DD20BB8, 3000, 3000 + 600 * 5,
         "Fail to connect ROMCODE(Magic Code:Delay 0ms,Max Interval 2ms)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        Twins t;
        t.port.recordReads = true;
        EXPECT_FALSE(t.connect(c.bootTwin, c.word));
        const std::vector<FakePort::Event> events = t.port.events();
        size_t pause = events.size(), release = events.size();
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i].kind == FakePort::Event::Pause && pause == events.size())
                pause = i;
            if (events[i].kind == FakePort::Event::Release && release == events.size())
                release = i;
        }
        ASSERT_LT(pause, release);
        ASSERT_LT(release, events.size());
        // Between pause and release: the restart write, then only control bytes 2 ms apart.
        ASSERT_EQ(events[pause + 1].kind, FakePort::Event::Write);
        EXPECT_GE(events[pause + 1].atMs - events[pause].atMs, 10);
        const char code = char(c.bootTwin ? 0x1B : 0x81);
        size_t bursts = 0;
        for (size_t i = pause + 2; i < release; ++i) {
            ASSERT_EQ(events[i].kind, FakePort::Event::Write) << i;
            ASSERT_EQ(events[i].bytes, std::string(1, code));
            EXPECT_NEAR(events[i].atMs - events[i - 1].atMs, 2.0, 0.1);
            ++bursts;
        }
        // (the spare passes after the window add a few)
        EXPECT_NEAR(double(bursts), c.window / 2, c.window / 100 + 2);
        // The listening lasts the listening time plus the spare reads, 5 ms each.
        const double end = kvx::platform::monotonicMs();
        EXPECT_GE(end - events[release].atMs, c.listening);
        EXPECT_LT(end - events[release].atMs, c.listening + 50);
        const CIoError &error = t.twin(c.bootTwin).m_error;
        EXPECT_EQ(error.m_code, 17);
        EXPECT_EQ(error.m_message, c.message);
        EXPECT_FALSE(t.twin(c.bootTwin).m_stopped);
    }
}

TEST(MagicCode, PromptSearchOfEachTwin)
{
    // The boot twin: a prompt in capitals, and one split over two reads.
    for (bool split : {false, true}) {
        Twins t;
        t.chip.silent = false;
        t.chip.ack = "KAVONIX>";
        t.boot.m_prompt = "kavonix>";
        if (split) {
            t.chip.splitAt = {4};
            t.chip.gapMs = 20;
        }
        EXPECT_TRUE(t.connect(true, 0x1DD20000)) << split;
        EXPECT_TRUE(t.boot.m_stopped);
    }
    // The ROM twin misses its prompt in capitals; the text read is kept with '.' for blanks and
    // line ends.
    Twins t;
    t.port.deliver("D/G/C> \r\n", 30);
    EXPECT_FALSE(t.connect(false, 0x1DD20000));
    EXPECT_EQ(t.rom.m_error.m_code, 17);
    EXPECT_EQ(t.rom.m_error.m_icResponse, "D/G/C>...");
    // A prompt seen while the liveness check then fails: code 17 and the failure message.
    Twins late;
    late.port.deliver("\r\nd/g/c> ", 30);
    EXPECT_FALSE(late.connect(false, 0x1DD20000));
    EXPECT_EQ(late.rom.m_error.m_code, 17);
    EXPECT_EQ(late.rom.m_error.m_message.rfind("Fail to connect ROMCODE(Magic Code:Delay ", 0), 0u);
    EXPECT_EQ(late.rom.m_error.m_icResponse, "..d/g/c>.");
    EXPECT_GE(late.port.closeCalls, 5);  // the liveness check reopened the port
}

TEST(MagicCode, ConnectWordPicksTheWay)
{
    // Without the marker both consoles connect by prompt: no pause, no restart write.
    for (uint32_t word : {0x0DD10000u, 0u}) {
        Twins t;
        EXPECT_FALSE(t.connect(false, word));
        EXPECT_EQ(t.rom.m_error.m_message, "connect failed");
        for (const FakePort::Event &e : t.port.events())
            EXPECT_NE(e.kind, FakePort::Event::Pause);
    }
}

// The chip restarted by its present console's own restart write and caught by the twin.
TEST(MagicCode, RestartedChipIsCaughtByEachTwin)
{
    struct Case {
        SimConsoleChip::Personality before, after;
        bool bootTwin;
        uint32_t word;
        bool romPhyAddr;
    } cases[] = {
        {SimConsoleChip::Personality::Boot, SimConsoleChip::Personality::Boot, true, 0x2DD20000,
         true},
        {SimConsoleChip::Personality::Rom, SimConsoleChip::Personality::Rom, false, 0x0DD20000,
         false},
        {SimConsoleChip::Personality::Bridge, SimConsoleChip::Personality::Rom, false, 0x1DD20000,
         true},
        {SimConsoleChip::Personality::Bridge, SimConsoleChip::Personality::Boot, true, 0x9DD20000,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        Twins t(c.romPhyAddr);
        t.memory.setAddressMask(0x1FFFFFFF);
        t.chip.setPersonality(c.before);
        t.chip.silent = false;
        t.chip.restartable = true;
        EXPECT_TRUE(t.connect(c.bootTwin, c.word));
        EXPECT_EQ(t.chip.restarts(), 1);
        EXPECT_EQ(t.chip.personality(), c.after);
        EXPECT_TRUE(t.twin(c.bootTwin).m_stopped);
    }
}

}  // namespace
