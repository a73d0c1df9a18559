// The embedded-Linux shell console against the console chip's shell personality on the fake
// port (virtual clock): the register node's command lines, the prompt probes of stop, and the
// read's attempts.
#include "protocol/consoleprotocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/fake_port.h"
#include "sim/sim_bridge.h"
#include "sim/sim_console_chip.h"

namespace {

using kvx::sim::SimConsoleChip;

struct Shell {
    kvx::platform::ScopedVirtualClock clock{0.01};
    FakePort port;
    kvx::sim::SimBridge memory;
    SimConsoleChip chip{memory, SimConsoleChip::Personality::Shell};
    CConsoleProtocol protocol{&port};

    Shell()
    {
        port.open();
        chip.attach(port);
        chip.noEcho = true;
        protocol.m_chipStatus = 7;
        memory.setAddressMask(0x1FFFFFFF);
    }
    std::string text() { return port.written(); }
    std::vector<std::string> writes() { return port.channel(FakePort::Main).writes; }
};

TEST(ShellConsole, ReadSelectsThenPrintsTheMappedRegister)
{
    Shell s;
    EXPECT_EQ(s.protocol.m_name, "Console");
    s.memory.setWord(0x18062204, 0x12345678);
    s.memory.setWord(0x18062208, 0x9ABCDEF0);
    uint8_t out[8];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_TRUE(s.protocol.readBytes(0x18062204, out, 6, 0x44));
    EXPECT_EQ(s.text(), "echo 0xb8062204 > /sys/crt/register\rcat /sys/crt/register\r"
                        "echo 0xb8062208 > /sys/crt/register\rcat /sys/crt/register\r");
    const uint8_t want[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xEE, 0xEE};
    EXPECT_EQ(0, std::memcmp(out, want, 8));
    EXPECT_FALSE(s.protocol.readBytes(0x18062204, out, 0, 0x44));
}

TEST(ShellConsole, ReadRetriesAWrongAddressButNotATimeOut)
{
    struct Case {
        uint32_t tries, wrong;
        bool garbled, ok;
        int code;
        size_t cats;
    } cases[] = {
        {3, 1, false, true, 12, 2},   // a wrong address, then the right one (the record keeps it)
        {0, 1, false, false, 12, 1},  // try_count 0: one attempt
        {3, 0, true, false, 10, 1},   // a garbled line, then none: at once
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cats);
        Shell s;
        s.protocol.m_tryCount = c.tries;
        s.chip.wrongAddressTimes = c.wrong;
        s.chip.garbledRegisterLine = c.garbled;
        s.protocol.m_error.clear();
        uint8_t out[4] = {};
        EXPECT_EQ(s.protocol.readBytes(0x18062204, out, 4, 0x44), c.ok);
        EXPECT_EQ(s.protocol.m_error.m_code, c.code);
        size_t cats = 0;
        for (const std::string &line : s.chip.lines())
            cats += line == "cat /sys/crt/register";
        EXPECT_EQ(cats, c.cats);
        if (c.code == 12) {
            EXPECT_EQ(s.protocol.m_error.m_detail,
                      "The read register address is 0xb8062204. But address in response is "
                      "0xb8062208\n");
        }
    }
}

TEST(ShellConsole, WriteSendsOneLinePerWordAndReportsAFailedWrite)
{
    Shell s;
    const uint8_t data[8] = {0x11, 0x22, 0x33, 0x44, 0x00, 0x00, 0x00, 0xFF};
    EXPECT_TRUE(s.protocol.writeBytes(0x18062204, data, 8, 0x44));
    EXPECT_EQ(s.text(), "echo 0xB8062204 0x11223344 > /sys/crt/register\r"
                        "echo 0xB8062208 0x000000FF > /sys/crt/register\r");
    EXPECT_EQ(s.memory.word(0x18062204), 0x11223344u);
    EXPECT_EQ(s.memory.word(0x18062208), 0xFFu);

    // A failed write: false, and the lines after it still go out.
    s.port.clearWrites();
    s.port.channel(FakePort::Main).writeResults = {-1};
    EXPECT_FALSE(s.protocol.writeBytes(0x18062204, data, 8, 0x44));
    const std::string last = "echo 0xB8062208 0x000000FF > /sys/crt/register\r";
    EXPECT_EQ(s.text().substr(s.text().size() - last.size()), last);

    EXPECT_FALSE(s.protocol.writeBytes(0x18062204, data, 0, 0x44));
    EXPECT_EQ(s.protocol.m_error.m_code, 2);
    EXPECT_EQ(s.protocol.m_error.m_message, "Write failed");
    EXPECT_EQ(s.protocol.m_error.m_detail, "Invalid param");
}

TEST(ShellConsole, StopProbesForThePromptAndGoesOnWithoutIt)
{
    const std::string stopLines =
        "chmod 777 /sys/crt/register\necho 0x8382dfee > /sys/crt/register\n";
    struct Case {
        uint32_t from, times;
        bool ok;
        size_t probes;
        bool stopped;
    } cases[] = {
        {1, 0, true, 1, true},    // at once
        {100, 0, true, 4, true},  // never: the stop lines all the same
        {4, 0, true, 5, true},    // only at the fourth probe: one more must come
        {4, 1, false, 5, false},  // ... and does not
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from * 10 + c.times);
        Shell s;
        s.chip.promptFrom = c.from;
        s.chip.promptTimes = c.times;
        EXPECT_EQ(s.protocol.stop(0), c.ok);
        EXPECT_EQ(s.text(), std::string(c.probes, '\r') + (c.stopped ? stopLines : ""));
        EXPECT_EQ(s.chip.firmwareRunning(), !c.stopped);
    }
    // A shell that echoes the CR never matches the prompt pattern.
    Shell echoing;
    echoing.chip.noEcho = false;
    EXPECT_TRUE(echoing.protocol.stop(0));
    EXPECT_EQ(echoing.text(), std::string(4, '\r') + stopLines);

    Shell s;
    EXPECT_TRUE(s.protocol.stop(0));
    EXPECT_TRUE(s.protocol.run());
    EXPECT_TRUE(s.chip.firmwareRunning());
    EXPECT_EQ(s.writes().back(), "echo 0xceaa2565 > /sys/crt/register\n");
}

TEST(ShellConsole, WaitingVariantsEndTheirLinesWithTheProbe)
{
    // The two stop texts run together into one line the shell does not know: no prompt alone.
    Shell s;
    EXPECT_FALSE(s.protocol.stopAndWait());
    EXPECT_TRUE(s.chip.firmwareRunning());
    EXPECT_EQ(s.text(), "\rchmod 777 /sys/crt/register"
                        "echo 0x8382dfee > /sys/crt/register\r");
    s.port.clearWrites();
    EXPECT_TRUE(s.protocol.runAndWait());
    EXPECT_TRUE(s.chip.firmwareRunning());
    EXPECT_EQ(s.text(), "echo 0xceaa2565 > /sys/crt/register\r");
    s.chip.silent = true;
    EXPECT_FALSE(s.protocol.runAndWait());
}

}  // namespace
