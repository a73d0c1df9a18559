// The bridge console against the simulated console chip on the fake port (virtual clock):
// debug-mode entry and exit, "p" and "s" with their echo checks, the address mapping.
#include "protocol/rosbridgeprotocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/regex.h"
#include "platform/clock.h"
#include "sim/fake_port.h"
#include "sim/sim_bridge.h"
#include "sim/sim_console_chip.h"

namespace {

using kvx::platform::ScopedVirtualClock;
using kvx::sim::SimBridge;
using kvx::sim::SimConsoleChip;

// Drives the bridge console protocol through stopping, running and word access, and checks both
// the bytes it sends and how it judges the answers. Bridge links the protocol to the simulated
// chip through the port, and the chip reads and writes the simulated memory. Register access works
// only after stop() has brought the console into debug mode, so most access tests call
// enterDebug() first. Tests then bend the chip's answers with its knobs and look at the returned
// bytes, the error fields and the printed text. Memory words and byte buffers correspond high byte
// first.
struct Bridge {
    ScopedVirtualClock clock{0.01};
    FakePort port;
    SimBridge memory;
    // The chip refers to memory and the protocol to port; members are built in the order declared,
    // so both come after what they use.
    SimConsoleChip chip{memory, SimConsoleChip::Personality::Bridge};
    CRosBridgeProtocol protocol{&port};
    Bridge()
    {
        port.open();
        chip.attach(port);
    }
    // Stops the console, then forgets what that wrote.
    void enterDebug()
    {
        // ASSERT_TRUE leaves only this helper, not the calling test, which goes on with the
        // failure recorded.
        ASSERT_TRUE(protocol.stop(0));
        // Afterwards written() holds just the commands of the test, so it can be compared as a
        // whole.
        port.clearWrites();
    }
};

// The pattern may match anywhere in the text; a test that means the whole output has to anchor it
// with ^ and $.
bool matches(const std::string &text, const std::string &pattern)
{
    return CRegex(pattern).partialMatch(text);
}

TEST(BridgeConsole, StopSendsOnlyTheBurstWhileReceptionIsHeldBack)
{
    Bridge b;
    // Reads are entered in the event list too, which the check for no reads before the release
    // depends on.
    b.port.recordReads = true;
    ASSERT_TRUE(b.protocol.stop(0));
    EXPECT_TRUE(b.protocol.m_stopped);
    EXPECT_TRUE(b.chip.debugMode());
    EXPECT_EQ(b.protocol.m_name, "ROS");
    const auto events = b.port.events();
    // The end index stands for "not found yet", so the loop keeps the first pause and the first
    // release and ignores those of later attempts.
    size_t pause = events.size(), release = events.size();
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].kind == FakePort::Event::Pause && pause == events.size())
            pause = i;
        if (events[i].kind == FakePort::Event::Release && release == events.size())
            release = i;
    }
    ASSERT_LT(pause, release);
    // No read may happen before the release, and between pause and release the only events allowed
    // are writes of the single byte 0x11.
    for (size_t i = 0; i < release; ++i) {
        EXPECT_NE(events[i].kind, FakePort::Event::Read) << i;
        if (i > pause) {
            EXPECT_EQ(events[i].bytes, "\x11") << i;
        }
    }
    // At least 10 ms after the pause began, the burst lasted over 9 ms and ten more bytes
    // followed it.
    EXPECT_GE(events[release].atMs - events[pause].atMs, 19.0);
    // Counts the events strictly between the two: a pause at 0 and a release at 11 leave 10.
    EXPECT_GE(release - pause - 1, 10u);
}

TEST(BridgeConsole, StopFailsAfterTryCountPlusTwoAttempts)
{
    Bridge b;
    b.chip.silent = true;
    EXPECT_FALSE(b.protocol.stop(0));
    EXPECT_FALSE(b.protocol.m_stopped);
    EXPECT_EQ(b.protocol.error().m_message, "Entry debug mode failed!");
    // Reception is held back once per attempt, so the pauses count the attempts: 3 + 2 = 5.
    int pauses = 0;
    for (const auto &e : b.port.events())
        pauses += e.kind == FakePort::Event::Pause;
    EXPECT_EQ(pauses, 5);

    // A closed port fails at once.
    Bridge c;
    c.port.close();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(c.protocol.stop(0));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.protocol.error().m_code, 5);
    EXPECT_EQ(c.protocol.error().m_message, "Entry debug mode failed!");
    EXPECT_TRUE(c.port.events().empty());
}

TEST(BridgeConsole, RunLeavesDebugModeAndSetsTheFlag)
{
    // A failed run() means that the console still counts as stopped, hence result and stopped are
    // opposites in each row. With a count of 0 or -1 no attempt is made, nothing is sent, and
    // run() still reports success. -1 arrives as 0xFFFFFFFF in the unsigned field and must not
    // turn into billions of attempts.
    struct Case {
        const char *name;
        bool debug;      // the console is in debug mode
        uint32_t tries;  // try_count
        bool result, stopped;
        size_t writes;
    } cases[] = {
        {"in debug mode", true, 3, true, false, 1},
        {"running firmware does not answer", false, 3, false, true, 3},
        {"try_count 0", false, 0, true, false, 0},
        {"try_count -1", false, 0xFFFFFFFFu, true, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bridge b;
        if (c.debug)
            b.enterDebug();
        // Starts from the opposite of the expected flag, so run() has to set it itself.
        b.protocol.m_stopped = !c.stopped;
        // Set after enterDebug(), so that stop() still works with its default count.
        b.protocol.m_tryCount = c.tries;
        testing::internal::CaptureStdout();
        EXPECT_EQ(b.protocol.run(), c.result);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(b.protocol.m_stopped, c.stopped);
        // One write of four 0x1A bytes per attempt: three when nobody answers, one when the first
        // succeeds.
        EXPECT_EQ(b.port.channel(FakePort::Main).writes,
                  std::vector<std::string>(c.writes, "\x1A\x1A\x1A\x1A"));
        EXPECT_FALSE(b.chip.debugMode());
        if (!c.result) {
            EXPECT_EQ(b.protocol.error().m_message, "Escape from debug mode failed!");
        }
    }
}

TEST(BridgeConsole, ReadAndWriteOneWordEachWithTheMappedAddress)
{
    Bridge b;
    b.enterDebug();
    b.memory.setWord(0x18062204, 0x000000FF);
    uint8_t bytes[4] = {};
    ASSERT_TRUE(b.protocol.readBytes(0xB8062204, bytes, 4, 'D'));
    // The command carries the mapped address, not the 0xB8062204 that was asked for.
    EXPECT_EQ(b.port.written(), "p18062204\r");
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0, 0, 0, 0xFF}));

    b.port.clearWrites();
    const uint8_t value[4] = {0, 0, 0, 0xFF};
    // Cleared first, so the 0xFF found afterwards can only come from the write.
    b.memory.setWord(0x18062204, 0);
    ASSERT_TRUE(b.protocol.writeBytes(0xB8062204, value, 4, 'D'));
    // Address and value each end in their own CR; the value has eight digits with leading zeros.
    EXPECT_EQ(b.port.written(), "s18062204\r000000ff\r");
    EXPECT_EQ(b.memory.word(0x18062204), 0xFFu);

    // Below 0xC0000000 the samples lose their top three bits: 0xB8062204 & 0x1FFFFFFF =
    // 0x18062204, and 0x40001000 and 0x80001000 both end at 0x1000. 0xC0001000 passes unchanged.
    EXPECT_EQ(b.protocol.mapAddress(0xB8062204), 0x18062204u);
    EXPECT_EQ(b.protocol.mapAddress(0xC0001000), 0xC0001000u);
    EXPECT_EQ(b.protocol.mapAddress(0x40001000), 0x00001000u);
    EXPECT_EQ(b.protocol.mapAddress(0x80001000), 0x00001000u);
}

TEST(BridgeConsole, AnswersInOtherShapesStillParse)
{
    struct Case {
        const char *name;
        // The lambdas in the table capture nothing, so they convert to this plain function
        // pointer.
        void (*knob)(SimConsoleChip &);
    } cases[] = {
        {"0x numbers", [](SimConsoleChip &c) { c.hexPrefix = true; }},
        {"capitals", [](SimConsoleChip &c) { c.capitals = true; }},
        {"a byte per read", [](SimConsoleChip &c) { c.bytePerRead = true; }},
        {"value cut before its end",
         [](SimConsoleChip &c) {
             // The prefix makes the cut treacherous: "0x123456" has eight characters from the set
             // the answer pattern accepts, so it passes for a complete number. Only waiting for
             // the rest gives 0x12345678.
             c.hexPrefix = true;
             c.splitAt = {21};  // "p 0x18062204 0x123456" | "78\r\np/s/c>"
             c.gapMs = 1.0;     // within the short wait for data
         }},
        {"NUL bytes and a banner",
         [](SimConsoleChip &c) {
             c.nulBytes = true;
             c.banner = std::string(300, '*');
         }},
        {"late", [](SimConsoleChip &c) { c.lateMs = 500.0; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bridge b;
        b.enterDebug();
        b.memory.setWord(0x18062204, 0x12345678);
        // A second word shows that nothing left over from the first answer spoils the next one.
        b.memory.setWord(0x18062208, 0x9ABCDEF0);
        // Turned on only after debug mode is reached, so the entry itself sees ordinary answers.
        c.knob(b.chip);
        uint8_t bytes[8] = {};
        ASSERT_TRUE(b.protocol.readBytes(0x18062204, bytes, 8, 'D'));
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8),
                  (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}));
    }
}

TEST(BridgeConsole, AnEchoOfAnotherAddressFailsWithCodeOneAndTheWalkGoesOn)
{
    Bridge b;
    b.enterDebug();
    // The chip now answers a read with the address 4 too high and a write with the data 1 too
    // high, as the messages below show.
    b.chip.wrongEcho = true;
    uint8_t bytes[12];
    std::memset(bytes, 0xEE, sizeof bytes);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(b.protocol.readBytes(0x18062204, bytes, 12, 'D'));
    const std::string out = testing::internal::GetCapturedStdout();
    // All three words are asked for: a mismatch is noted and the walk goes on, unlike after a
    // time-out.
    EXPECT_EQ(b.port.written(), "p18062204\rp18062208\rp1806220c\r");
    EXPECT_EQ(b.protocol.error().m_code, 1);
    EXPECT_EQ(b.protocol.error().m_message, "read failed");
    const std::string detail = b.protocol.error().m_detail;
    // The detail is that of the first word, although the walk went on to 1806220c. The lengths 8
    // to 10 in the pattern admit eight digits with or without 0x.
    EXPECT_EQ(detail, "The response is: \"p18062204\r\np 18062208 00000000\r\np/s/c>\". Regex is \""
                      ".*?p\\s+([xX0-9A-Fa-f]{8,10})\\s+([xX0-9A-Fa-f]{8,10})\". "
                      "Address(18062208)of response is not equal writed address(18062204)\n");
    EXPECT_NE(out.find(detail), std::string::npos);
    EXPECT_TRUE(matches(out, "readBytes\\d+read failed!\n")) << out;
    // Data from an answer with the wrong address is not stored, so the buffer keeps its filler.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 12), std::vector<uint8_t>(12, 0xEE));

    b.port.clearWrites();
    const uint8_t value[4] = {0, 0, 0, 5};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(b.protocol.writeBytes(0x18062204, value, 4, 'D'));
    const std::string wout = testing::internal::GetCapturedStdout();
    EXPECT_EQ(b.protocol.error().m_code, 1);
    EXPECT_EQ(b.protocol.error().m_message, "Write failed!");
    // The address matches here and only the data differs, 6 against 5, so a write is checked for
    // both.
    EXPECT_NE(b.protocol.error().m_detail.find("Address(18062204),data(6) of response is not equal "
                                               "writed address(18062204),data(5)\n"),
              std::string::npos)
        << b.protocol.error().m_detail;
    EXPECT_TRUE(matches(wout, "writeBytes\\d+Write failed!\n")) << wout;
}

TEST(BridgeConsole, ATimeOutInTheSecondWordStopsTheWalk)
{
    Bridge b;
    b.enterDebug();
    // A value unlike 3, to show that the read sets the count itself: with 7 in force, word 2 would
    // be sent seven times.
    b.protocol.m_tryCount = 7;
    int commands = 0;
    // This replaces the hook that fed the chip, so it has to pass the bytes on itself. The chip
    // falls silent only after it has taken the first command, which is therefore still answered.
    b.port.onWrite = [&](int, const std::string &bytes) {
        b.chip.input(bytes);
        if (++commands == 1)
            b.chip.silent = true;
    };
    uint8_t bytes[12] = {};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(b.protocol.readBytes(0x18062204, bytes, 12, 'D'));
    testing::internal::GetCapturedStdout();
    // Code 10 ends the walk, where code 1 above let it continue.
    EXPECT_EQ(b.protocol.error().m_code, 10);
    EXPECT_EQ(b.protocol.error().m_message, "read failed");
    // Word 2 was tried three times, word 3 never.
    EXPECT_EQ(b.port.written(), "p18062204\rp18062208\rp18062208\rp18062208\r");
    EXPECT_EQ(b.protocol.m_tryCount, 3u);
}

TEST(BridgeConsole, AReadOfSixBytesStoresSixAndAWriteTakesMissingBytesAsZero)
{
    Bridge b;
    b.enterDebug();
    b.memory.setWord(0x18000000, 0x01020304);
    b.memory.setWord(0x18000004, 0x05060708);
    uint8_t bytes[8];
    // The last two bytes keep 0xEE: the second word is read whole, but only its first two bytes
    // are stored.
    std::memset(bytes, 0xEE, sizeof bytes);
    ASSERT_TRUE(b.protocol.readBytes(0x18000000, bytes, 6, 'D'));
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0xEE, 0xEE}));

    const uint8_t one = 0xAB;
    ASSERT_TRUE(b.protocol.writeBytes(0x18000010, &one, 1, 'D'));
    // The single byte fills the top of the word, 0xAB << 24, and the other three bytes in memory
    // are overwritten with zero.
    EXPECT_EQ(b.memory.word(0x18000010), 0xAB000000u);
    // A length of 0 touches nothing.
    b.port.clearWrites();
    EXPECT_TRUE(b.protocol.readBytes(0x18000000, bytes, 0, 'D'));
    EXPECT_TRUE(b.port.written().empty());
}

TEST(BridgeConsole, RegisterAccessNeedsDebugMode)
{
    // enterDebug() is left out on purpose: without it both accesses are refused.
    Bridge b;
    uint8_t bytes[4] = {};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(b.protocol.readBytes(0xB8062204, bytes, 4, 'D'));
    EXPECT_FALSE(b.protocol.writeBytes(0xB8062204, bytes, 4, 'D'));
    const std::string out = testing::internal::GetCapturedStdout();
    // The anchors allow one line per call and nothing else. The address printed is already the
    // mapped one, so mapping happens before the refusal.
    EXPECT_TRUE(matches(out, "^readBytes\\d+Can not read anymore!addr:18062204\n"
                             "writeBytes\\d+Can not write anymore!addr:18062204\n$"))
        << out;
    EXPECT_EQ(b.protocol.error().m_code, 9);
    EXPECT_TRUE(b.port.written().empty());
}

}  // namespace
