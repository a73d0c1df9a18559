// The bridge, standby-MCU, Falcor boot and ROM-code consoles over real pseudo-terminals, the simulated console chip
// served on a thread at the far end (real clock; the time-outs are the consoles' own).
#include <gtest/gtest.h>

#include <memory>

#include "protocol/rosbridgeprotocol.h"
#include "protocol/standbyprotocol.h"
#include "protocol/vovbootprotocol.h"
#include "protocol/vovromprotocol.h"
#include "sim/pty_port.h"
#include "sim/sim_bridge.h"
#include "sim/sim_console_chip.h"

namespace {

using kvx::sim::SimBridge;
using kvx::sim::SimConsoleChip;
using kvx::sim::SimConsolePtyPeer;

TEST(ConsoleOverPty, BridgeStopReadWriteRun)
{
    PtyPort port;
    ASSERT_TRUE(port.open()) << port.openError();
    SimBridge memory;
    SimConsoleChip chip(memory, SimConsoleChip::Personality::Bridge);
    memory.setWord(0x18062204, 0x0000ABCD);
    auto peer = std::make_unique<SimConsolePtyPeer>(chip, port);
    CRosBridgeProtocol protocol(&port);
    // On a loaded machine a turn of the peer thread may take long: generous time-outs.
    protocol.m_timeout = 60;

    ASSERT_TRUE(protocol.stop(0));
    uint8_t bytes[4] = {};
    ASSERT_TRUE(protocol.readBytes(0xB8062204, bytes, 4, 'D'));
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0, 0, 0xAB, 0xCD}));
    const uint8_t value[4] = {1, 2, 3, 4};
    ASSERT_TRUE(protocol.writeBytes(0xB8062208, value, 4, 'D'));
    EXPECT_EQ(memory.word(0x18062208), 0x01020304u);
    EXPECT_TRUE(protocol.run());
    EXPECT_FALSE(protocol.m_stopped);
    peer.reset();
    EXPECT_FALSE(chip.debugMode());
}

TEST(ConsoleOverPty, StandbyRead)
{
    PtyPort port;
    ASSERT_TRUE(port.open()) << port.openError();
    SimBridge memory;
    SimConsoleChip chip(memory, SimConsoleChip::Personality::Standby);
    memory.setWord(0x18060020, 0x11223344);
    memory.setWord(0x18060024, 0x55667788);
    auto peer = std::make_unique<SimConsolePtyPeer>(chip, port);
    CStandbyProtocol protocol(&port);
    uint8_t bytes[8] = {};
    // The console waits only 60 ms for the two value lines; a machine under load may miss
    // that once, so the read gets three chances (timing is not what this test is about).
    bool ok = false;
    for (int attempt = 0; attempt < 3 && !ok; ++attempt)
        ok = protocol.readBytes(0x18060020, bytes, 8, 'D');
    peer.reset();
    ASSERT_TRUE(ok) << protocol.error().report(true);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8),
              (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
    EXPECT_EQ(chip.lines().front(), "r 0020 2");
}

TEST(ConsoleOverPty, FalcorConnectReadWrite)
{
    PtyPort port;
    ASSERT_TRUE(port.open()) << port.openError();
    SimBridge memory;
    SimConsoleChip chip(memory, SimConsoleChip::Personality::Boot);
    chip.ack = "Kavonix>";
    chip.noEcho = true;  // "mw" answers are read without the echo
    memory.setWord(0x18062204, 0x0BADC0DE);
    auto peer = std::make_unique<SimConsolePtyPeer>(chip, port);
    CVovBootFalcorProtocol protocol(&port);
    protocol.m_controlCode = 0x1B;
    protocol.m_timeout = 60;
    // The 10 control bytes go out 3 ms apart; a peer thread slow to turn on a loaded machine
    // may miss them once, so the connect gets three chances.
    bool connected = false;
    for (int attempt = 0; attempt < 3 && !connected; ++attempt)
        connected = protocol.connect();
    ASSERT_TRUE(connected) << protocol.error().report(true);
    uint8_t bytes[4] = {};
    ASSERT_TRUE(protocol.readBytes(0x18062204, bytes, 4, 0x44)) << protocol.error().report(true);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0x0B, 0xAD, 0xC0, 0xDE}));
    const uint8_t value[4] = {1, 2, 3, 4};
    ASSERT_TRUE(protocol.writeBytes(0x18062208, value, 4, 0x44)) << protocol.error().report(true);
    peer.reset();
    EXPECT_EQ(memory.word(0x18062208), 0x01020304u);
}

TEST(ConsoleOverPty, RomConnectByPromptReadWrite)
{
    PtyPort port;
    ASSERT_TRUE(port.open()) << port.openError();
    SimBridge memory;
    SimConsoleChip chip(memory, SimConsoleChip::Personality::Rom);
    memory.setWord(0x18062204, 0x0BADC0DE);
    auto peer = std::make_unique<SimConsolePtyPeer>(chip, port);
    CVovRomProtocol protocol(&port, true);
    protocol.m_controlCode = 0x81;
    protocol.m_timeout = 60;
    // The control byte goes out every 7 ms for a second: plenty for a slow peer thread.
    ASSERT_TRUE(protocol.connect()) << protocol.error().report(true);
    uint8_t bytes[4] = {};
    testing::internal::CaptureStdout();
    ASSERT_TRUE(protocol.readBytes(0xB8062204, bytes, 4, 0x44)) << protocol.error().report(true);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0x0B, 0xAD, 0xC0, 0xDE}));
    const uint8_t value[4] = {1, 2, 3, 4};
    ASSERT_TRUE(protocol.writeBytes(0x18062208, value, 4, 0x44)) << protocol.error().report(true);
    testing::internal::GetCapturedStdout();
    peer.reset();
    EXPECT_EQ(memory.word(0x18062208), 0x01020304u);
}

}  // namespace
