// The boot-code consoles through the facade: the chip database's boot-code protocols of four
// chips give the four console classes with the chip's ack and control byte, and register words
// and the I2C forwarders reach the simulated console chip on a fake port.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include "facade/console_facade.h"
#include "facade/facade_fixture.h"
#include "platform/clock.h"
#include "protocol/vovbootprotocol.h"
#include "sim/fake_port.h"
#include "sim/qt_log_capture.h"
#include "sim/sim_bridge.h"
#include "sim/sim_console_chip.h"

namespace {

using kvx::sim::SimBridge;
using kvx::sim::SimConsoleChip;

struct BootFacade : ConsoleFacade {
    explicit BootFacade(int32_t chipId)
        : ConsoleFacade(chipId, CHIP_STATUS_BOOTCODE, SimConsoleChip::Personality::Boot)
    {
    }
    CBaseBootProtocol *boot() { return dynamic_cast<CBaseBootProtocol *>(io->m_protocol); }
};

TEST_F(FacadeTest, BootCodeStatesGiveTheBootConsoles)
{
    struct Row {
        int32_t chip;
        uint32_t id;
        const std::type_info &type;
        const char *ack;
    } rows[] = {
        {0, 1, typeid(CBootProtocol), "<KavoNix>"},
        {3, 4, typeid(CVovBootProtocol), "Kavonix>"},
        {19, 13, typeid(CVovBootKvrProtocol), "Kavonix>"},
        {28, 21, typeid(CVovBootFalcorProtocol), "Kavonix>"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.chip);
        BootFacade f(r.chip);
        for (const std::string &text : f.critical)
            EXPECT_EQ(text.find("protocolFactory] Unimplemented"), std::string::npos) << text;
        ASSERT_NE(f.io->m_protocol, nullptr);
        EXPECT_TRUE(typeid(*f.io->m_protocol) == r.type);
        EXPECT_EQ(f.io->getProtocolType(), r.id);
        EXPECT_EQ(f.boot()->m_ack, r.ack);
        EXPECT_EQ(f.boot()->m_controlCode, 27);
        EXPECT_EQ(f.boot()->m_port, f.port);
        EXPECT_EQ(f.io->getBootControlCode(), 27u);
        f.io->setBootControlCode(5);
        EXPECT_EQ(f.io->getBootControlCode(), 5u);
        f.io->setBootControlCode(27);
        EXPECT_EQ(f.io->getBootControlCode(), 27u);
        EXPECT_EQ(f.boot()->m_controlCode, 27);
    }
}

TEST_F(FacadeTest, RegisterWordsReachTheBootConsoles)
{
    for (int32_t chipId : {3, 19, 28}) {
        SCOPED_TRACE(chipId);
        BootFacade f(chipId);
        f.chip.ack = f.boot()->m_ack;
        f.chip.noEcho = chipId != 3;  // "mw" answers are read without the echo
        ASSERT_TRUE(f.io->m_protocol->connect());
        f.memory.setWord(0x18062204, 0xCAFE0001);
        testing::internal::CaptureStdout();
        EXPECT_EQ(f.io->readWord(0x18062204), 0xCAFE0001u);
        EXPECT_TRUE(f.io->writeWord(0x18062208, 0x00C0FFEE));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(f.memory.word(0x18062208), 0x00C0FFEEu);
    }

    BootFacade plain(0);
    plain.chip.ack = "<KavoNix>";
    ASSERT_TRUE(plain.io->m_protocol->connect());
    EXPECT_THROW(plain.io->readWord(0x18062204), const char *);
    EXPECT_THROW(plain.io->writeWord(0x18062204, 1), const char *);
}

// The boot-code connect's table reaches the console: its control byte and the packed word, which
// is no attempt count; a later settings apply keeps the count and never stores the word.
TEST_F(FacadeTest, BootCodeConnectTableReachesTheConsole)
{
    BootFacade f(28);
    f.chip.ack = "Kavonix>";
    f.io->setBootControlCode(5);
    testing::internal::CaptureStdout();
    f.io->connectBootCode(false, 0x1DD207D0);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(f.boot(), nullptr);
    EXPECT_EQ(f.boot()->m_tryCountWord, 0x1DD207D0u);
    EXPECT_EQ(f.boot()->m_controlCode, 27);
    EXPECT_EQ(f.boot()->m_tryCount, 3u);

    CProtocol *console = f.io->m_protocol;
    f.io->applySettings();
    ASSERT_EQ(f.io->m_protocol, console);
    EXPECT_EQ(f.boot()->m_tryCount, 3u);
    EXPECT_EQ(f.io->m_settings["rw-ctrl"][f.boot()->m_name]["try_count"].toInt(), 3);
    const std::string word = std::to_string(0x1DD207D0u);
    for (const AArray *table : {&f.io->m_settings, &f.boot()->m_config}) {
        const AArray::Value control = table->get("rw-ctrl");
        ASSERT_TRUE(control.isTable());
        const QString json = AArray::toJson(*control.m_table);
        EXPECT_FALSE(json.contains(QString::fromStdString(word))) << json.toStdString();
    }
}

TEST_F(FacadeTest, I2cForwardersReachTheFalcorConsole)
{
    BootFacade f(28);
    f.chip.ack = "Kavonix>";
    // The facade's boot-code connect hands over a packed connect word without the magic-code
    // marker: the console is caught by prompt and the word is no attempt count.
    ASSERT_TRUE(f.io->connectBootCode(true, 0x1DD107D0));
    EXPECT_EQ(f.boot()->m_tryCountWord, 0x1DD107D0u);
    EXPECT_EQ(f.boot()->m_tryCount, 3u);
    f.memory.setI2CBytes(0x4A, 0x18062204, {0, 0, 0, 1, 0, 0, 0, 2});
    f.chip.clearLog();
    uint32_t words[2] = {};
    ASSERT_TRUE(f.io->iRealOneCableRead(0x4A, 0x18062204, words, 2, 0));
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[1], 2u);
    const uint32_t values[1] = {0xABCD0123};
    ASSERT_TRUE(f.io->iRealOneCableWrite(0x4A, 0x18062210, values, 1, 0));
    std::vector<std::string> lines;
    for (const std::string &line : f.chip.lines()) {
        if (!line.empty())
            lines.push_back(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"i2c_md 4a 18062204", "i2c_md 4a 18062208",
                                               "i2c_mw 4a 18062210 abcd0123"}));
}

}  // namespace
