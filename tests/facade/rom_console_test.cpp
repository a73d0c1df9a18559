// The ROM-code and shell consoles through the facade: the chip database's ROM-code protocols of
// six chips give the ROM console with the address form of their id and the chip's control byte,
// the console state gives the shell console, and register words reach the console chip on a
// fake port.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "facade/console_facade.h"
#include "facade/facade_fixture.h"
#include "protocol/consoleprotocol.h"
#include "protocol/vovromprotocol.h"
#include "sim/sim_console_chip.h"

namespace {

using kvx::sim::SimConsoleChip;

// The ROM console with the chip's register decoding (0x18 and 0xB8 forms are one register).
struct RomFacade : ConsoleFacade {
    explicit RomFacade(int32_t chipId, EChipStatus status = CHIP_STATUS_ROMCODE,
                       SimConsoleChip::Personality personality = SimConsoleChip::Personality::Rom)
        : ConsoleFacade(chipId, status, personality)
    {
        memory.setAddressMask(0x1FFFFFFF);
    }
    CVovRomProtocol *rom() { return dynamic_cast<CVovRomProtocol *>(io->m_protocol); }
};

TEST_F(FacadeTest, RomCodeStatesGiveTheRomConsole)
{
    struct Row {
        int32_t chip;
        uint32_t id;
        bool romPhyAddr;
        uint32_t controlCode;
    } rows[] = {
        {3, 5, true, 0x81},    {16, 10, false, 0x81}, {18, 11, false, 0x81},
        {28, 12, false, 0x81}, {54, 16, true, 0x81},  {29, 22, false, 0x81},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.chip);
        RomFacade f(r.chip);
        for (const std::string &text : f.critical)
            EXPECT_EQ(text.find("protocolFactory] Unimplemented"), std::string::npos) << text;
        ASSERT_NE(f.rom(), nullptr);
        EXPECT_EQ(f.io->getProtocolType(), r.id);
        EXPECT_EQ(f.rom()->m_romPhyAddr, r.romPhyAddr);
        EXPECT_EQ(f.rom()->getConnectInfo()["romPhyAddr"].toBool(), r.romPhyAddr);
        EXPECT_EQ(f.rom()->m_controlCode, r.controlCode);
        EXPECT_EQ(f.io->getRomControlCode(), r.controlCode);
        EXPECT_EQ(f.rom()->m_port, f.port);
    }
}

// The ROM-code connect's table reaches the console: the packed word (no attempt count) and the
// one-second connect time-out.
TEST_F(FacadeTest, RomCodeConnectTableReachesTheConsole)
{
    RomFacade f(28);
    testing::internal::CaptureStdout();
    f.io->connectRomCode(true, 0x9DD200C8, "gpio=3");
    testing::internal::GetCapturedStdout();
    ASSERT_NE(f.rom(), nullptr);
    EXPECT_EQ(f.rom()->m_tryCountWord, 0x9DD200C8u);
    EXPECT_EQ(f.rom()->m_tryCount, 1u);
    EXPECT_EQ(f.rom()->m_romConnectTimeout, 1000.0);
}

TEST_F(FacadeTest, RegisterWordsReachTheRomConsole)
{
    for (int32_t chipId : {54, 29}) {
        SCOPED_TRACE(chipId);
        RomFacade f(chipId);
        f.chip.romControlCode = uint8_t(f.rom()->m_controlCode);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(f.io->m_protocol->connect());
        f.memory.setWord(0x18062204, 0xCAFE0001);
        EXPECT_EQ(f.io->readWord(0x18062204), 0xCAFE0001u);
        EXPECT_TRUE(f.io->writeWord(0x18062208, 0x00C0FFEE));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(f.memory.word(0x18062208), 0x00C0FFEEu);
        const std::string form = chipId == 54 ? "p18062204" : "pb8062204";
        EXPECT_NE(f.chip.received().find(form), std::string::npos);
    }
}

// The facade's ROM-code connect with a magic-code word: the firmware is restarted by the
// version-2 write frame and the ROM console caught; the word never becomes the attempt count.
TEST_F(FacadeTest, RomConnectWithTheMagicCodeCatchesARestartedChip)
{
    RomFacade f(54);
    f.chip.setPersonality(SimConsoleChip::Personality::Bridge);
    f.chip.restartable = true;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(f.io->connectRomCode(false, 0x1DD20064, ""));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(f.chip.restarts(), 1);
    EXPECT_EQ(f.chip.personality(), SimConsoleChip::Personality::Rom);
    EXPECT_EQ(f.rom()->m_tryCountWord, 0x1DD20064u);
    EXPECT_EQ(f.rom()->m_tryCount, 1u);
    f.memory.setWord(0x18062204, 0x5A5A0001);
    testing::internal::CaptureStdout();
    EXPECT_EQ(f.io->readWord(0xB8062204), 0x5A5A0001u);
    testing::internal::GetCapturedStdout();
}

TEST_F(FacadeTest, ConsoleStateGivesTheShellConsole)
{
    RomFacade f(0, CHIP_STATUS_CONSOLE, SimConsoleChip::Personality::Shell);
    for (const std::string &text : f.critical)
        EXPECT_EQ(text.find("protocolFactory] Unimplemented"), std::string::npos) << text;
    ASSERT_NE(dynamic_cast<CConsoleProtocol *>(f.io->m_protocol), nullptr);
    EXPECT_EQ(f.io->getProtocolType(), 23u);
    f.memory.setWord(0x18062204, 0x12345678);
    EXPECT_EQ(f.io->readWord(0x18062204), 0x12345678u);
    EXPECT_TRUE(f.io->writeWord(0x18062208, 0xA5));
    EXPECT_EQ(f.memory.word(0xB8062208), 0xA5u);
    EXPECT_NE(f.chip.received().find("echo 0xb8062204 > /sys/crt/register\r"), std::string::npos);
}

}  // namespace
