// The "md"/"mw" boot console and its Falcor variant (connect by prompt, I2C access), against the
// simulated console chip on the fake port (virtual clock).
#include "protocol/vovbootprotocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot_fixture.h"

namespace {

using kvx::sim::Bytes;
using kvx::sim::SimConsoleChip;

template <typename Protocol>
struct Console : BootConsole<Protocol> {
    Console() { this->caught(); }
};

using Kvr = Console<CVovBootKvrProtocol>;
using Falcor = Console<CVovBootFalcorProtocol>;

TEST(KvrBootConsole, ReadsAndWritesOneUnitPerCommand)
{
    Kvr k;
    uint8_t bytes[4] = {};
    ASSERT_TRUE(k.protocol.readBytes(0x18062204, bytes, 4, 0x44));
    EXPECT_EQ(k.commands(), (std::vector<std::string>{"md.l 0x18062204 0x1"}));
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4),
              (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(k.protocol.m_tryCount, 3u);

    // The write's answer pattern would take the echo of the command itself: no echo here.
    Kvr w;
    w.chip.noEcho = true;
    w.protocol.m_tryCount = 7;
    const uint8_t value[4] = {0, 0, 0, 0xFF};
    ASSERT_TRUE(w.protocol.writeBytes(0x18062204, value, 4, 0x44));
    EXPECT_EQ(w.commands(), (std::vector<std::string>{"mw.l 0x18062204 0xff 1"}));
    EXPECT_EQ(w.memory.word(0x18062204), 0xFFu);
    EXPECT_EQ(w.protocol.m_tryCount, 3u);

    // Half-words: three "md.w" two addresses apart, stored high byte first.
    Kvr h;
    uint8_t six[6] = {};
    ASSERT_TRUE(h.protocol.readBytes(0x18062204, six, 6, 0x42));
    EXPECT_EQ(h.commands(), (std::vector<std::string>{"md.w 0x18062204 0x1", "md.w 0x18062206 0x1",
                                                      "md.w 0x18062208 0x1"}));
    EXPECT_EQ(std::vector<uint8_t>(six, six + 6), h.memory.bytes(0x18062204, 6));

    // A byte write steps the address by the address width (0x40: 4).
    Kvr b;
    b.chip.noEcho = true;
    const uint8_t two[2] = {0xA1, 0xA2};
    ASSERT_TRUE(b.protocol.writeBytes(0x18062204, two, 2, 0x41));
    EXPECT_EQ(b.commands(),
              (std::vector<std::string>{"mw.b 0x18062204 0xa1 1", "mw.b 0x18062208 0xa2 1"}));
}

TEST(KvrBootConsole, EchoChecks)
{
    // An address echoed with bits 29 and 31 set is the same register.
    Kvr high;
    high.chip.echoAddressBits = 0xA0000000u;
    uint8_t bytes[4] = {};
    EXPECT_TRUE(high.protocol.readBytes(0x18062204, bytes, 4, 0x44));
    EXPECT_EQ(bytes[0], 0x11);

    // A write echo with the value but another address counts as written.
    Kvr value;
    value.chip.noEcho = true;
    value.chip.wrongEcho = true;
    const uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_TRUE(value.protocol.writeBytes(0x18062204, data, 4, 0x44));
}

TEST(KvrBootConsole, TimeOutEndsTheReadWhereAMismatchDoesNot)
{
    uint8_t bytes[12] = {};
    // Unit 2 of 3 is answered with the next address: the third is still sent.
    Kvr mismatch;
    mismatch.onCommand(2, [](SimConsoleChip &chip) { chip.wrongEcho = true; });
    mismatch.onCommand(3, [](SimConsoleChip &chip) { chip.wrongEcho = false; });
    testing::internal::CaptureStdout();
    EXPECT_FALSE(mismatch.protocol.readBytes(0x18062204, bytes, 12, 0x44));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(mismatch.commands().size(), 3u);
    EXPECT_EQ(mismatch.protocol.error().m_code, 1);
    EXPECT_EQ(mismatch.protocol.error().m_message, "read failed");
    EXPECT_NE(mismatch.protocol.error().m_detail.find(
                  "Address(1806220c)of response is not equal writed address(18062208)"),
              std::string::npos);
    EXPECT_NE(out.find("read failed!"), std::string::npos);

    // Unit 2 of 3 is not answered: the read ends there.
    Kvr timeout;
    timeout.onCommand(2, [](SimConsoleChip &chip) { chip.silent = true; });
    testing::internal::CaptureStdout();
    EXPECT_FALSE(timeout.protocol.readBytes(0x18062204, bytes, 12, 0x44));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(timeout.protocol.error().m_code, 10);
    EXPECT_EQ(timeout.protocol.error().m_message, "read failed");
    EXPECT_EQ(timeout.commands().size(), 4u);  // unit 2 three times (try_count 3), no unit 3
    EXPECT_EQ(timeout.commands().back(), "md.l 0x18062208 0x1");
}

TEST(KvrBootConsole, ProbeAndWidthFailures)
{
    // A console that does not answer the probe.
    Kvr silent;
    silent.chip.silent = true;
    uint8_t bytes[4] = {};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(silent.protocol.readBytes(0x18062204, bytes, 4, 0x44));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(silent.protocol.error().m_code, 19);
    EXPECT_EQ(silent.protocol.error().m_message, "Please first connect with bootcode");

    // Not stopped: the access check fails before any byte goes out.
    Kvr running;
    running.protocol.m_stopped = false;
    EXPECT_FALSE(running.protocol.writeBytes(0x18062204, bytes, 4, 0x44));
    EXPECT_EQ(running.protocol.error().m_code, 9);
    EXPECT_TRUE(running.port.events().empty());

    // No data bit in the width: code 11 after the probe, no command.
    for (bool write : {false, true}) {
        Kvr width;
        EXPECT_FALSE(write ? width.protocol.writeBytes(0x18062204, bytes, 4, 0x40)
                           : width.protocol.readBytes(0x18062204, bytes, 4, 0x40));
        EXPECT_EQ(width.protocol.error().m_code, 11);
        EXPECT_EQ(width.port.written(), "\r\r");
    }
}

// ---- Falcor ----

TEST(FalcorBootConsole, ConnectByPromptPurgesOnceAndEndsWithTheProbe)
{
    for (uint32_t word : {0u, 0x0DD10000u}) {
        SCOPED_TRACE(word);
        Falcor f;
        f.protocol.m_stopped = false;
        f.protocol.m_tryCountWord = word;
        f.chip.controlNeeded = 3;
        ASSERT_TRUE(f.protocol.connect());
        EXPECT_TRUE(f.protocol.m_stopped);
        EXPECT_EQ(f.port.written().substr(0, 3), "\x1b\x1b\x1b");
        EXPECT_EQ(f.port.written().substr(3), "\r\r");  // the probe
        EXPECT_EQ(f.port.purges.size(), 2u);            // once, and the probe's
    }

    // The console echoes the control byte: a CR, then the probe.
    Falcor e;
    e.protocol.m_stopped = false;
    e.chip.echoControl = true;
    ASSERT_TRUE(e.protocol.connect());
    EXPECT_EQ(e.port.written(), "\x1b\r\r\r");

    Falcor silent;
    silent.chip.silent = true;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(silent.protocol.connectByPrompt());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(silent.protocol.error().m_message, "connect failed");
    EXPECT_EQ(silent.port.written(), std::string(10, '\x1b'));
    EXPECT_FALSE(silent.protocol.m_stopped);
}

TEST(FalcorBootConsole, I2cReadsOneWordPerCommand)
{
    struct Case {
        const char *name;
        int digits;
        bool prefix, capitals, ok;
    } cases[] = {
        {"eight digits", 8, false, false, true},
        {"0x and eight digits", 8, true, false, true},
        {"0X in capitals", 8, true, true, true},
        {"seven digits", 7, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Falcor f;
        f.memory.setI2CBytes(0x4A, 0x18062204,
                             Bytes{0x0A, 0xBC, 0xDE, 0xF1, 0x12, 0x34, 0x56, 0x78});
        f.chip.valueDigits = c.digits;
        f.chip.hexPrefix = c.prefix;
        f.chip.capitals = c.capitals;
        uint32_t words[2] = {};
        testing::internal::CaptureStdout();
        EXPECT_EQ(f.protocol.iRealOneCableRead(0x4A, 0x18062204, words, 2), c.ok);
        testing::internal::GetCapturedStdout();
        if (c.ok) {
            EXPECT_EQ(f.commands(),
                      (std::vector<std::string>{"i2c_md 4a 18062204", "i2c_md 4a 18062208"}));
            EXPECT_EQ(words[0], 0x0ABCDEF1u);
            EXPECT_EQ(words[1], 0x12345678u);
        } else {
            EXPECT_EQ(f.protocol.error().m_code, 10);
            EXPECT_EQ(f.protocol.error().m_message, "read failed");
        }
    }

    Falcor w;
    const uint32_t words[2] = {0xCAFE0001, 0x0000BEEF};
    ASSERT_TRUE(w.protocol.iRealOneCableWrite(0x4A, 0x18062204, words, 2));
    EXPECT_EQ(w.commands(), (std::vector<std::string>{"i2c_mw 4a 18062204 cafe0001",
                                                      "i2c_mw 4a 18062208 0000beef"}));
    EXPECT_EQ(w.memory.i2cBytes(0x4A, 0x18062204, 8),
              (Bytes{0xCA, 0xFE, 0x00, 0x01, 0x00, 0x00, 0xBE, 0xEF}));
}

TEST(FalcorBootConsole, SendAndAcceptByteTriesTwiceTenSecondsApart)
{
    Falcor f;
    std::string answer;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(f.protocol.sendAndAcceptByte("bogus\r", answer, "i2c_mw\\s*ok"));
    const std::string out = testing::internal::GetCapturedStdout();
    const auto events = f.port.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_GE(events[1].atMs - events[0].atMs, 10800.0);
    EXPECT_EQ(f.protocol.error().m_code, 10);
    EXPECT_EQ(f.protocol.error().m_sendCommands, "bogus\r");
    // Both answers, one after the other.
    const std::string one = "bogus\r\nunknown command\r\nKavonix>";
    EXPECT_EQ(f.protocol.error().m_icResponse, one + one);
    EXPECT_NE(out.find("sendString:bogus\r acceptString:" + one), std::string::npos);

    uint32_t value = 0;
    EXPECT_FALSE(f.protocol.responseParse("i2c_md ok: 1234",
                                          "i2c_md\\s*ok:\\s*([xX0-9A-Fa-f]{8,10})", value));
    EXPECT_EQ(f.protocol.error().m_code, 18);
    EXPECT_EQ(f.protocol.error().m_detail, "The response is :\"i2c_md ok: 1234\". And Regex is "
                                           "\"i2c_md\\s*ok:\\s*([xX0-9A-Fa-f]{8,10})\"");
}

}  // namespace
