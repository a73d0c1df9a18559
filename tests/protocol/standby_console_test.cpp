// The standby-MCU console against the simulated console chip on the fake port (virtual clock):
// typed commands with their echoes, the two windows, and the failure texts.
#include "protocol/standbyprotocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/fake_port.h"
#include "sim/sim_bridge.h"
#include "sim/sim_console_chip.h"

namespace {

using kvx::platform::ScopedVirtualClock;
using kvx::sim::SimBridge;
using kvx::sim::SimConsoleChip;

struct Standby {
    ScopedVirtualClock clock{0.01};
    FakePort port;
    SimBridge memory;
    SimConsoleChip chip{memory, SimConsoleChip::Personality::Standby};
    CStandbyProtocol protocol{&port};
    Standby()
    {
        port.open();
        chip.attach(port);
    }
    bool read(uint32_t address, uint8_t *bytes, uint32_t length)
    {
        testing::internal::CaptureStdout();
        const bool ok = protocol.readBytes(address, bytes, length, 'D');
        testing::internal::GetCapturedStdout();
        return ok;
    }
    bool write(uint32_t address, const uint8_t *bytes, uint32_t length)
    {
        testing::internal::CaptureStdout();
        const bool ok = protocol.writeBytes(address, bytes, length, 'D');
        testing::internal::GetCapturedStdout();
        return ok;
    }
};

TEST(StandbyConsole, AReadTypesItsCommandAndStoresTheWords)
{
    struct Case {
        const char *name;
        uint32_t address;
        uint32_t length;
        bool capitals;
        const char *line;
        uint32_t first;  // address of the first word in the chip's memory
    } cases[] = {
        {"main window", 0x18060000, 8, false, "r 0000 2", 0x18060000},
        {"the 0xB8 block", 0xB8060000, 8, false, "r 0000 2", 0x18060000},
        {"echoes in capitals", 0x18060000, 8, true, "r 0000 2", 0x18060000},
        {"second window", 0x180BD000, 8, false, "r 5d000 2", 0x180BD000},
        {"length 3: count 0", 0x18060010, 3, false, "r 0010 0", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Standby s;
        s.chip.capitals = c.capitals;
        s.memory.setWord(c.first, 0xA1B2C3D4);
        s.memory.setWord(c.first + 4, 0x00000010);
        uint8_t bytes[8];
        std::memset(bytes, 0xEE, sizeof bytes);
        ASSERT_TRUE(s.read(c.address, bytes, c.length));
        // The liveness probe and the wake-up CR, then the command typed one character at a
        // time, then its CR.
        const std::vector<std::string> &writes = s.port.channel(FakePort::Main).writes;
        ASSERT_GE(writes.size(), 3u);
        EXPECT_EQ(writes[0], "\r");
        EXPECT_EQ(writes[1], "\r");
        EXPECT_EQ(writes[2], "r");
        EXPECT_EQ(s.port.written(), std::string("\r\r") + c.line + "\r");
        EXPECT_EQ(s.chip.lines(), std::vector<std::string>{c.line});
        const std::vector<uint8_t> want =
            c.length == 8 ? std::vector<uint8_t>{0xA1, 0xB2, 0xC3, 0xD4, 0, 0, 0, 0x10}
                          : std::vector<uint8_t>(8, 0xEE);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), want);
    }
}

TEST(StandbyConsole, AWriteTypesOneCommandPerWord)
{
    Standby s;
    const uint8_t bytes[8] = {0, 0, 0, 1, 0xDE, 0xAD, 0xBE, 0xEF};
    ASSERT_TRUE(s.write(0x18060100, bytes, 8));
    EXPECT_EQ(s.chip.lines(), (std::vector<std::string>{"w 0100 00000001", "w 0104 deadbeef"}));
    EXPECT_EQ(s.memory.word(0x18060100), 1u);
    EXPECT_EQ(s.memory.word(0x18060104), 0xDEADBEEFu);
    EXPECT_EQ(s.protocol.m_name, "Standby");
}

TEST(StandbyConsole, ARunOutsideTheStartsWindowIsRefusedBeforeTheWakeUp)
{
    struct Case {
        uint32_t address, length;
    } cases[] = {
        {0x18080000, 4},  // outside both windows
        {0x1807FFFC, 8},  // the second word leaves the main window
        {0x180BD3FC, 8},  // the second word leaves the second window
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        for (bool writing : {false, true}) {
            Standby s;
            uint8_t bytes[8] = {};
            EXPECT_FALSE(writing ? s.write(c.address, bytes, c.length)
                                 : s.read(c.address, bytes, c.length));
            EXPECT_EQ(s.protocol.error().m_code, 17);
            EXPECT_EQ(s.protocol.error().m_detail, "Address is out of range!");
            EXPECT_EQ(s.protocol.error().m_message, "read failed");
            // Only the liveness probe went out.
            EXPECT_EQ(s.port.written(), "\r");
        }
    }
    Standby s;
    EXPECT_TRUE(s.protocol.isAddressInRange(0xB807FFFC));
    EXPECT_TRUE(s.protocol.isAddressInRange(0x180BD3FC));
    EXPECT_FALSE(s.protocol.isAddressInRange(0x180BD400));
    EXPECT_FALSE(s.protocol.isAddressInRange(0x1805FFFC));
}

TEST(StandbyConsole, TheLivenessProbeReadsOnlyInItsFirstPass)
{
    {
        // The CR goes out but no prompt comes: one read pass, code 10 ends the probe.
        Standby s;
        s.chip.silent = true;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(s.protocol.isConnect(1));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(s.port.written(), "\r");
        EXPECT_EQ(s.protocol.error().m_code, 10);
    }
    {
        // The CR cannot be written: three passes, nothing read.
        Standby s;
        s.port.channel(FakePort::Main).writeResults = {-1, -1, -1};
        EXPECT_FALSE(s.protocol.isConnect(1));
        EXPECT_EQ(s.port.channel(FakePort::Main).writes.size(), 3u);
        EXPECT_EQ(s.port.channel(FakePort::Main).readCalls, 0u);
    }
    {
        Standby s;
        EXPECT_TRUE(s.protocol.isConnect(1));
        EXPECT_EQ(s.port.written(), "\r");
    }
}

TEST(StandbyConsole, FailuresSetCodeSeventeenOverTheTimeOut)
{
    struct Case {
        const char *name;
        void (*set)(Standby &);
        const char *detail;
    } cases[] = {
        {"silent", [](Standby &s) { s.chip.silent = true; }, "connect failed"},
        {"garbled prompt", [](Standby &s) { s.chip.garbledPrompt = true; }, "connect failed"},
        {"wake-up CR not written",
         [](Standby &s) {
             s.port.channel(FakePort::Main).writeResults = {1, -1};
         },
         "Send enter code failed"},
        {"no echo", [](Standby &s) { s.chip.noEcho = true; }, "Read response failed"},
        {"wrong echo", [](Standby &s) { s.chip.wrongEcho = true; }, "Read response failed"},
        {"answer flooded",
         [](Standby &s) {
             s.port.onWrite = [&s](int, const std::string &bytes) {
                 // The command's CR is answered by noise at the line rate and no prompt.
                 if (bytes == "\r" && s.chip.received().size() > 2) {
                     s.chip.floodBytesPerMs = 11.5;
                     s.chip.floodMs = 100;
                 }
                 s.chip.input(bytes);
             };
         },
         "Read response failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Standby s;
        c.set(s);
        uint8_t bytes[8] = {};
        EXPECT_FALSE(s.read(0x18060000, bytes, 8));
        EXPECT_EQ(s.protocol.error().m_code, 17);
        EXPECT_EQ(s.protocol.error().m_detail, c.detail);
        EXPECT_EQ(s.protocol.error().m_message, "read failed");
    }
    // After a time-out the IC-response text of the wait stays.
    Standby s;
    s.chip.garbledPrompt = true;
    uint8_t bytes[4];
    EXPECT_FALSE(s.read(0x18060000, bytes, 4));
    EXPECT_EQ(s.protocol.error().m_icResponse, "\r\nemcu)");

    // A missing port is the port check's failure.
    CStandbyProtocol none(nullptr);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(none.readBytes(0x18060000, bytes, 4, 'D'));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(none.error().m_code, 4);
}

}  // namespace
