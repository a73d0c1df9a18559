// Resets end to end on chip 28: the facade's own protocols (version 2 in the firmware, the boot
// and ROM consoles) talk to the console chip on a fake port in watchdog mode. Each reset is
// proven by the marker register, which only a restart puts back to its power-on value.
#include <gtest/gtest.h>

#include <string>

#include "facade/console_facade.h"
#include "facade/facade_fixture.h"
#include "sim/sim_console_chip.h"
#include "sim/sim_serial.h"

namespace {

using kvx::sim::SimConsoleChip;

constexpr uint32_t kMarker = 0x1806220C;
constexpr uint32_t kPowerOn = 0x0000C0DE;

struct WatchdogChip : ConsoleFacade {
    explicit WatchdogChip(
        EChipStatus status = CHIP_STATUS_ROS,
        SimConsoleChip::Personality personality = SimConsoleChip::Personality::Bridge)
        : ConsoleFacade(28, status, personality)
    {
        memory.setAddressMask(0x1FFFFFFF);
        memory.setWord(kMarker, kPowerOn);
        chip.ack = "Kavonix>";
        chip.restartable = true;
        chip.watchdog = true;
        chip.markerPowerOn = kPowerOn;
        chip.porRegister = 0x180600F0;
        chip.porValue = 1;
    }
    bool reset(const std::string &request)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool ok = io->resetToStatus(request);
        stdoutText = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        return ok;
    }
    std::string stdoutText;
};

TEST_F(FacadeTest, ResetsMoveTheConsoleChipBetweenItsStates)
{
    using P = SimConsoleChip::Personality;
    struct Row {
        const char *name;
        EChipStatus from;
        P before;
        const char *request;
        P after;
        EChipStatus status;
        uint32_t watchdogArm;  // 0x18062208 after the reset
    } rows[] = {
        {"firmware to boot code by overflow", CHIP_STATUS_ROS, P::Bridge,
         R"({"resetType":"overflow","desStatus":"bootcode","timeout":2000})", P::Boot,
         CHIP_STATUS_BOOTCODE, 1},
        {"firmware to boot code by immediate reset", CHIP_STATUS_ROS, P::Bridge,
         R"({"resetType":"immediate","desStatus":"bootcode","timeout":2000})", P::Boot,
         CHIP_STATUS_BOOTCODE, 0},
        {"firmware to ROM code by power-on reset", CHIP_STATUS_ROS, P::Bridge,
         R"({"resetType":"por","desStatus":"romcode","reg":403046640,"regValue":1})", P::Rom,
         CHIP_STATUS_ROMCODE, 0},
        {"firmware to ROM code by power-on reset, register as hex text", CHIP_STATUS_ROS, P::Bridge,
         R"({"resetType":"por","desStatus":"romcode","reg":"0x180600F0","regValue":"1"})", P::Rom,
         CHIP_STATUS_ROMCODE, 0},
        {"firmware to ROM code by overflow", CHIP_STATUS_ROS, P::Bridge,
         R"({"resetType":"overflow"})", P::Rom, CHIP_STATUS_ROMCODE, 1},
        {"ROM code back to firmware by hardware reset", CHIP_STATUS_ROMCODE, P::Rom,
         R"({"resetType":"hw","desStatus":"ros","timeout":2000})", P::Bridge, CHIP_STATUS_ROS, 0},
        {"boot code back to firmware by hardware reset", CHIP_STATUS_BOOTCODE, P::Boot,
         R"({"resetType":"hw","desStatus":"ros","timeout":2000})", P::Bridge, CHIP_STATUS_ROS, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        WatchdogChip c(row.from, row.before);
        EXPECT_TRUE(c.reset(row.request)) << c.stdoutText;
        EXPECT_EQ(c.chip.restarts(), 1);
        EXPECT_EQ(c.chip.personality(), row.after);
        EXPECT_FALSE(c.chip.inReset());
        EXPECT_EQ(c.io->m_chipStatus, uint32_t(row.status));
        EXPECT_EQ(c.memory.word(kMarker), kPowerOn);
        EXPECT_EQ(c.memory.word(0x18062208), row.watchdogArm);
    }
}

// Without a restart the marker keeps the value the reset wrote: the check fails.
TEST_F(FacadeTest, ResetWithoutRestartFailsOnTheMarker)
{
    WatchdogChip c;
    c.chip.porRegister = 0;  // the power-on register restarts nothing
    EXPECT_FALSE(c.reset(R"({"resetType":"por","desStatus":"ros","reg":"0x180600F0","regValue":1,
                           "timeout":2000})"));
    EXPECT_EQ(c.chip.restarts(), 0);
    EXPECT_EQ(c.memory.word(kMarker), 0xFFFFFFFFu);
    EXPECT_EQ(c.chip.personality(), SimConsoleChip::Personality::Bridge);
}

// The watchdog's restart write restarts only an armed chip, after count / 10000 ms.
TEST_F(FacadeTest, WatchdogModeRestartsOnlyWhenArmed)
{
    WatchdogChip c;
    c.memory.setWord(kMarker, 0x12345678);
    c.memory.setWord(0x18062204, 0xFF);
    EXPECT_EQ(c.chip.restarts(), 0);
    EXPECT_EQ(c.memory.word(kMarker), 0x12345678u);
    c.memory.setWord(0x18062210, 1350000);
    c.memory.setWord(0x18062208, 1);
    const double start = kvx::platform::monotonicMs();
    c.memory.setWord(0x18062204, 0xFF);
    EXPECT_EQ(c.chip.restarts(), 1);
    EXPECT_EQ(c.memory.word(kMarker), kPowerOn);
    // Silent until the restart 135 ms later, then the ROM control byte catches the ROM console.
    while (kvx::platform::monotonicMs() - start < 130)
        kvx::platform::sleepMs(5);
    c.chip.input("\x81");
    EXPECT_EQ(c.chip.take(64), "");
    EXPECT_EQ(c.chip.personality(), SimConsoleChip::Personality::Bridge);
    kvx::platform::sleepMs(10);
    c.chip.input("\x81");
    EXPECT_EQ(c.chip.personality(), SimConsoleChip::Personality::Rom);
}

// The hardware reset on the serial COM port itself: the chip follows the simulated serial
// device's RTS line. The serial driver reads on its own thread, so this runs on the real clock.
TEST_F(FacadeTest, HardwareResetOverTheSerialComPortBringsTheFirmwareBack)
{
    SimSerialDevice com1{1};
    kvx::sim::SimBridge memory;
    memory.setAddressMask(0x1FFFFFFF);
    memory.setWord(kMarker, kPowerOn);
    SimConsoleChip chip(memory, SimConsoleChip::Personality::Rom);
    chip.ack = "Kavonix>";
    chip.restartable = true;
    chip.watchdog = true;
    chip.markerPowerOn = kPowerOn;
    chip.attach([&com1](const std::string &bytes, double) { com1.feed(bytes); });
    com1.setWriteHook([&chip](const std::string &bytes) { chip.input(bytes); });
    com1.setLineChangeHook([&chip](char line, bool level) {
        if (line == 'R')
            chip.setRts(level);
    });

    CIoInstance io("reset-serial");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(io.create_comm(28, "", "", ""));
    io.setConnectType(CONNECT_TYPE_SERIAL);
    io.setChipStatus(CHIP_STATUS_ROMCODE);
    ASSERT_TRUE(io.openPort());
    const bool ok = io.resetToStatus(R"({"resetType":"hw","desStatus":"ros","timeout":500})");
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ok) << out;

    EXPECT_EQ(chip.restarts(), 1);
    EXPECT_FALSE(chip.inReset());
    EXPECT_EQ(chip.personality(), SimConsoleChip::Personality::Bridge);
    EXPECT_EQ(io.m_chipStatus, uint32_t(CHIP_STATUS_ROS));
    EXPECT_EQ(memory.word(kMarker), kPowerOn);
    // The device saw RTS raised, then dropped.
    std::string rts;
    for (const SimSerialDevice::LineChange &change : com1.lineChanges())
        if (change.line == 'R')
            rts += change.level ? '1' : '0';
    EXPECT_NE(rts.find("10"), std::string::npos) << rts;
    EXPECT_FALSE(com1.rts());
    io.closePort();
    chip.detach();
}

}  // namespace
