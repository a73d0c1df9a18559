// The ROM-code consoles (settings, the answer wait, the connect by control byte, the four
// workers, the address form and the connect by prompt) against the simulated console chip in
// its ROM personality on the fake port (virtual clock).
#include "protocol/vovromprotocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boot_fixture.h"

namespace {

using kvx::sim::Bytes;
using kvx::sim::SimConsoleChip;

// The factory's two forms of the console, constructible from a port alone.
struct PhysicalRom : CVovRomProtocol {
    explicit PhysicalRom(CPort *port) : CVovRomProtocol(port, true) {}
};
struct SegmentRom : CVovRomProtocol {
    explicit SegmentRom(CPort *port) : CVovRomProtocol(port, false) {}
};
// The base's own connect, which the console that is made replaces.
struct BaseRom : CBaseVovRomProtocol {
    explicit BaseRom(CPort *port) : CBaseVovRomProtocol(port) {}
    bool readBytes(uint32_t a, void *b, uint32_t n, uint8_t) override
    {
        return _readBytes(a, b, n);
    }
    bool writeBytes(uint32_t a, const void *b, uint32_t n, uint8_t) override
    {
        return _writeBytes(a, b, n);
    }
};

template <typename Protocol>
struct Rom : BootConsole<Protocol> {
    Rom()
    {
        this->chip.setPersonality(SimConsoleChip::Personality::Rom);
        this->protocol.m_controlCode = 0x81;
    }
    // A caught console with nine bytes 11 to 99 at 0x18062204 (either address form).
    void caught()
    {
        this->memory.setAddressMask(0x1FFFFFFF);
        this->protocol.m_stopped = true;
        this->memory.setBytes(0x18062204,
                              Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99});
    }
    // Commands the chip ran, the empty lines of the liveness probe left out.
    std::string commandText()
    {
        std::string text;
        for (const std::string &line : this->commands())
            text += line + "|";
        return text;
    }
};

// ---- settings ----

TEST(RomConsole, ConfigureReadsTheRomGroupOrTheTopLevel)
{
    Rom<PhysicalRom> r;
    EXPECT_EQ(r.protocol.m_name, "ROM code");
    EXPECT_EQ(r.protocol.m_prompt, "d/g/c>");
    EXPECT_EQ(r.protocol.m_tryCount, 1u);
    EXPECT_EQ(r.protocol.m_tryCountWord, 0u);
    r.protocol.configure(AArray::fromJson(
        R"({"control-code": 5, "rom": {"control-code": 385, "response-flag": "rom>",
            "rom-connect-timeout": 250.5, "try_count": 1, "hw-setting": "hw1"}})"));
    EXPECT_EQ(r.protocol.m_controlCode, 0x81);
    EXPECT_EQ(r.protocol.m_responseFlag, "rom>");
    EXPECT_DOUBLE_EQ(r.protocol.m_romConnectTimeout, 250.5);
    EXPECT_EQ(r.protocol.m_tryCountWord, 1u);
    EXPECT_EQ(r.protocol.m_tryCount, 1u);
    EXPECT_EQ(r.protocol.m_hwSetting, "hw1");
    EXPECT_EQ(r.protocol.getConfig()["rom"]["control-code"].toInt(), 0x81);

    // The top level without "rom": the members, but never the hardware setting.
    r.protocol.configure(AArray::fromJson(R"({"control-code": 17, "try_count": 3,
        "hw-setting": "top"})"));
    EXPECT_EQ(r.protocol.m_controlCode, 17);
    EXPECT_EQ(r.protocol.m_tryCountWord, 3u);
    EXPECT_EQ(r.protocol.m_tryCount, 3u);
    EXPECT_EQ(r.protocol.m_hwSetting, "hw1");
    EXPECT_EQ(r.protocol.m_responseFlag, "rom>");
    EXPECT_EQ(r.protocol.getConfig()["rom"]["control-code"].toInt(), 17);
}

TEST(RomConsole, ConnectWordDoesNotBecomeTheAttemptCount)
{
    struct Case {
        const char *settings;
        uint32_t word, tries;
    } cases[] = {
        {R"({"try_count": 500303824})", 0x1DD207D0u, 1},
        {R"({"try_count": 0})", 0, 1},
        {R"({"try_count": 10})", 10, 10},
        {R"({"rw-ctrl": {"ROM code": {"try_count": 232914944}}, "rom": {"try_count": 5}})", 5, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings);
        Rom<PhysicalRom> r;
        r.protocol.configure(AArray::fromJson(c.settings));
        EXPECT_EQ(r.protocol.m_tryCountWord, c.word);
        EXPECT_EQ(r.protocol.m_tryCount, c.tries);
    }
}

// ---- the answer wait and the base's connect ----

TEST(RomConsole, GetResponseRomSearchesTheWholeAnswerWithinItsLimits)
{
    Rom<PhysicalRom> r;
    r.chip.silent = true;
    std::string answer;
    // The prompt in capitals after a long answer is found.
    r.port.deliver(std::string(300, 'x') + "D/G/C>", 5);
    EXPECT_TRUE(r.protocol.getResponseRom(answer, 10, 30, ""));
    EXPECT_EQ(answer.size(), 306u);
    // A pattern anywhere in the answer, caselessly.
    r.port.deliver("abc P 18062204 0x1", 0);
    EXPECT_TRUE(r.protocol.getResponseRom(answer, 10, 30, R"(p\s+18062204)"));

    // Nothing within the idle time: code 10 soon after it.
    double start = kvx::platform::monotonicMs();
    EXPECT_FALSE(r.protocol.getResponseRom(answer, 10, 30, ""));
    EXPECT_EQ(r.protocol.m_error.m_code, 10);
    EXPECT_LT(kvx::platform::monotonicMs() - start, 15);
    // Text that never holds the prompt: code 10 after the total time, the text as IC response.
    r.port.deliver("noise", 3);
    start = kvx::platform::monotonicMs();
    EXPECT_FALSE(r.protocol.getResponseRom(answer, 10, 30, ""));
    EXPECT_GE(kvx::platform::monotonicMs() - start, 30);
    EXPECT_EQ(r.protocol.m_error.m_icResponse, "noise");
    // Without a prompt: code 2.
    r.protocol.m_prompt.clear();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(r.protocol.getResponseRom(answer, 10, 30, ""));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("prompt is empty"), std::string::npos);
    EXPECT_EQ(r.protocol.m_error.m_code, 2);
}

TEST(RomConsole, BaseConnectSendsTheControlByteUpTo101Times)
{
    Rom<BaseRom> r;
    EXPECT_TRUE(r.protocol.connect());
    EXPECT_TRUE(r.protocol.m_stopped);
    EXPECT_EQ(r.count(char(0x81)), 1u);

    Rom<BaseRom> silent;
    silent.chip.silent = true;
    EXPECT_FALSE(silent.protocol.connect());
    EXPECT_FALSE(silent.protocol.m_stopped);
    EXPECT_EQ(silent.count(char(0x81)), 101u);
    EXPECT_EQ(silent.protocol.m_error.m_message, "connect failed");
    EXPECT_EQ(silent.protocol.m_error.m_code, 10);
}

// ---- word workers ----

TEST(RomConsole, WordWritesAndReadsGoOutAsTheConsoleCommands)
{
    Rom<PhysicalRom> r;
    r.caught();
    const uint8_t data[4] = {0x12, 0x34, 0x56, 0x78};
    r.port.clearWrites();
    EXPECT_TRUE(r.protocol.writeBytes(0xB8062204, data, 4, 0x44));
    EXPECT_EQ(r.writes().back(), "s18062204\r12345678\r");
    EXPECT_EQ(r.memory.word(0x18062204), 0x12345678u);
    EXPECT_EQ(r.protocol.m_tryCount, 3u);

    // Echoes with "0x" pass as well.
    r.chip.hexPrefix = true;
    r.memory.setWord(0x18062208, 0xCAFEF00D);
    uint8_t out[8] = {};
    EXPECT_TRUE(r.protocol.readBytes(0x18062204, out, 8, 0x44));
    EXPECT_EQ(r.commandText().substr(r.commandText().size() - 20), "p18062204|p18062208|");
    const uint8_t want[8] = {0x12, 0x34, 0x56, 0x78, 0xCA, 0xFE, 0xF0, 0x0D};
    EXPECT_EQ(0, std::memcmp(out, want, 8));
}

TEST(RomConsole, LengthZeroProbesOnlyAndLengthFiveTouchesFiveBytes)
{
    Rom<PhysicalRom> r;
    r.caught();
    r.port.clearWrites();
    r.chip.clearLog();
    EXPECT_TRUE(r.protocol.readBytes(0x18062204, nullptr, 0, 0x44));
    EXPECT_EQ(r.port.written(), "\r\r");  // the liveness probe alone

    uint8_t out[8];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_TRUE(r.protocol.readBytes(0x18062204, out, 5, 0x44));
    const uint8_t want[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(0, std::memcmp(out, want, 8));
    // A write of 5 takes the missing bytes as zero.
    EXPECT_TRUE(r.protocol.writeBytes(0x18062204, want, 5, 0x44));
    EXPECT_EQ(r.writes().back(), "s18062208\r55000000\r");
}

TEST(RomConsole, WrongEchoesShareOneBudgetForTheWholeCall)
{
    Rom<PhysicalRom> r;
    r.caught();
    testing::internal::CaptureStdout();
    uint8_t out[8] = {};
    // The first slot takes all three extra attempts and succeeds.
    r.chip.wrongAddressTimes = 3;
    r.chip.clearLog();
    EXPECT_TRUE(r.protocol.readBytes(0x18062200, out, 8, 0x44));
    EXPECT_EQ(r.commands().size(), 5u);
    // The budget is spent: the next slot's one wrong echo ends the call.
    r.chip.wrongAddressTimes = 3;
    r.onCommand(5, [](SimConsoleChip &chip) { chip.wrongAddressTimes = 1; });
    r.chip.clearLog();
    EXPECT_FALSE(r.protocol.readBytes(0x18062200, out, 8, 0x44));
    EXPECT_EQ(r.commands().size(), 5u);
    EXPECT_EQ(r.protocol.m_error.m_code, 1);
    EXPECT_EQ(r.protocol.m_error.m_message, "read failed");
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string &detail = r.protocol.m_error.m_detail;
    EXPECT_NE(detail.find("Address(18062208)of response is not equal writed address(18062204)"),
              std::string::npos)
        << "[" << detail << "]";
    EXPECT_NE(printed.find("read failed!"), std::string::npos);

    // A write whose echo names another register: code 1 with both addresses and values.
    Rom<PhysicalRom> w;
    w.caught();
    w.chip.wrongEcho = true;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(w.protocol.writeBytes(0x18062204, out, 4, 0x44));
    testing::internal::GetCapturedStdout();
    EXPECT_NE(w.protocol.m_error.m_detail.find("Address(18062204),data(1) of response is not "
                                               "equal writed address(18062204),data(0)"),
              std::string::npos)
        << "[" << w.protocol.m_error.m_detail << "]";
    EXPECT_EQ(w.protocol.m_error.m_message, "Write failed!");
}

TEST(RomConsole, ReadEchoingTheWrongAddressNamesBoth)
{
    Rom<PhysicalRom> r;
    r.caught();
    r.chip.wrongAddressTimes = 100;
    testing::internal::CaptureStdout();
    uint8_t out[4] = {};
    r.chip.clearLog();
    EXPECT_FALSE(r.protocol.readBytes(0x18062200, out, 4, 0x44));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.commands().size(), 4u);  // the fourth failed attempt ends it
    EXPECT_NE(r.protocol.m_error.m_detail.find(
                  "Address(18062204)of response is not equal writed address(18062200)"),
              std::string::npos);
}

// ---- byte workers ----

TEST(RomConsole, ByteWorkersStepByOneAndKeepToTheLength)
{
    Rom<PhysicalRom> r;
    r.caught();
    r.memory.setBytes(0x18000000, Bytes{0xA5, 0x5A});
    uint8_t out[8];
    std::memset(out, 0xEE, sizeof out);
    r.chip.clearLog();
    EXPECT_TRUE(r.protocol.readBytes(0xB8000000, out, 8, 0x41));
    EXPECT_EQ(r.commandText(), "r18000000|r18000001|");
    const uint8_t want[8] = {0, 0, 0, 0xA5, 0, 0, 0, 0x5A};
    EXPECT_EQ(0, std::memcmp(out, want, 8));

    // One byte: stored at its place, nothing past it.
    std::memset(out, 0xEE, sizeof out);
    EXPECT_TRUE(r.protocol.readBytes(0x18000001, out, 1, 0x41));
    EXPECT_EQ(out[0], 0x5A);
    EXPECT_EQ(out[1], 0xEE);

    const uint8_t one = 0x5A;
    EXPECT_TRUE(r.protocol.writeBytes(0x18000000, &one, 1, 0x41));
    EXPECT_EQ(r.writes().back(), "w18000000\r0000005a\r");
    const uint8_t slot[4] = {0, 0, 0, 0x5A};
    EXPECT_TRUE(r.protocol.writeBytes(0x18000003, slot, 4, 0x41));
    EXPECT_EQ(r.writes().back(), "w18000003\r0000005a\r");
    EXPECT_EQ(r.memory.bytes(0x18000003, 1)[0], 0x5A);

    // The same read with a word width reads a whole word.
    r.chip.clearLog();
    EXPECT_TRUE(r.protocol.readBytes(0x18000000, out, 4, 0x44));
    EXPECT_EQ(r.commandText(), "p18000000|");
}

// ---- access check and liveness ----

TEST(RomConsole, WorkersStopAtTheAccessCheckOrTheLivenessProbe)
{
    Rom<PhysicalRom> r;
    r.protocol.m_stopped = false;
    uint8_t out[4] = {};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(r.protocol.readBytes(0x18062204, out, 4, 0x44));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Can not read anymore!addr:18062204"),
              std::string::npos);
    EXPECT_EQ(r.protocol.m_error.m_code, 9);
    EXPECT_TRUE(r.writes().empty());

    // A silent console: code 17 after the port was reopened.
    r.protocol.m_stopped = true;
    r.chip.silent = true;
    struct Case {
        uint8_t width;
        bool write;
        const char *message;
    } cases[] = {
        {0x44, false, ",func name:_readBytes,err:Please first connect with romcode"},
        {0x44, true, ",func name:_writeBytes,err:Please first connect with romcode"},
        {0x41, false, "Please first connect with romcode"},
    };
    for (const Case &c : cases) {
        r.port.closeCalls = 0;
        r.protocol.m_stopped = true;
        testing::internal::CaptureStdout();
        const bool ok = c.write ? r.protocol.writeBytes(0x18062204, out, 4, c.width)
                                : r.protocol.readBytes(0x18062204, out, 4, c.width);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(ok);
        EXPECT_EQ(r.protocol.m_error.m_code, 17);
        EXPECT_NE(r.protocol.m_error.m_message.find(c.message), std::string::npos)
            << r.protocol.m_error.m_message;
        EXPECT_EQ(r.port.closeCalls, 5);
        EXPECT_NE(printed.find("connect failed,do reopen port"), std::string::npos);
        EXPECT_FALSE(r.protocol.m_stopped);
    }
}

// ---- the console that is made ----

TEST(RomConsole, MapAddressFollowsTheFlag)
{
    Rom<PhysicalRom> physical;
    Rom<SegmentRom> segment;
    EXPECT_TRUE(physical.protocol.getConnectInfo()["romPhyAddr"].toBool());
    EXPECT_FALSE(segment.protocol.getConnectInfo()["romPhyAddr"].toBool());
    struct Case {
        uint32_t in, physical, segment;
    } cases[] = {
        {0xB8062204, 0x18062204, 0xB8062204},
        {0x18062204, 0x18062204, 0xB8062204},
        {0x00001000, 0x00001000, 0x00001000},
        {0xB9000000, 0xB9000000, 0xB9000000},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(physical.protocol.mapAddress(c.in), c.physical) << std::hex << c.in;
        EXPECT_EQ(segment.protocol.mapAddress(c.in), c.segment) << std::hex << c.in;
    }
}

// Times of the control bytes the connect sent.
std::vector<double> controlTimes(FakePort &port, char code)
{
    std::vector<double> times;
    for (const FakePort::Event &e : port.events()) {
        if (e.kind == FakePort::Event::Write && e.bytes == std::string(1, code))
            times.push_back(e.atMs);
    }
    return times;
}

TEST(RomConsole, ConnectByPromptRepeatsTheControlByteAfterEachWindow)
{
    struct Case {
        uint32_t word;
        double window;
    } cases[] = {{10, 7}, {0x00050000, 12}, {0, 7}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        Rom<PhysicalRom> r;
        r.chip.silent = true;
        r.protocol.m_tryCountWord = c.word;
        EXPECT_FALSE(r.protocol.connect());
        EXPECT_EQ(r.protocol.m_error.m_code, 10);
        EXPECT_EQ(r.protocol.m_error.m_message, "connect failed");
        EXPECT_DOUBLE_EQ(r.protocol.m_romConnectTimeout, 1000);  // 0 became 1000 for good
        const std::vector<double> times = controlTimes(r.port, char(0x81));
        ASSERT_GT(times.size(), 10u);
        for (size_t i = 1; i < times.size(); ++i)
            EXPECT_NEAR(times[i] - times[i - 1], c.window, 1.1);
        EXPECT_NEAR(times.back() - times.front(), 1000, c.window + 1);
    }
}

TEST(RomConsole, ConnectByPromptGathersTheTextOverWindows)
{
    // The prompt split over two windows.
    Rom<PhysicalRom> r;
    r.chip.splitAt = {4};
    r.chip.gapMs = 10;
    EXPECT_TRUE(r.protocol.connect());
    EXPECT_TRUE(r.protocol.m_stopped);
    EXPECT_GE(r.count(char(0x81)), 2u);

    // The console's blanks and line ends turn into '.', so an awaited text with a blank is never
    // seen; one with '.' in their place is.
    Rom<PhysicalRom> blank;
    blank.protocol.m_responseFlag = "\r\nd/g/c>";
    blank.protocol.m_romConnectTimeout = 50;
    EXPECT_FALSE(blank.protocol.connect());
    Rom<PhysicalRom> dots;
    dots.protocol.m_responseFlag = "..d/g/c>";
    EXPECT_TRUE(dots.protocol.connect());
    // The connect is case-sensitive.
    Rom<PhysicalRom> capitals;
    capitals.protocol.m_responseFlag = "D/G/C>";
    capitals.protocol.m_romConnectTimeout = 50;
    EXPECT_FALSE(capitals.protocol.connect());
}

}  // namespace
