// The boot-code console base (settings, the catch with the control byte, the liveness check),
// the console without register access, and the "dump"/"port" console, against the simulated
// console chip on the fake port (virtual clock).
#include "protocol/vovbootprotocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot_fixture.h"

namespace {

using kvx::sim::Bytes;

// Checks how boot consoles take their settings, get caught by a control byte, prove they are alive
// and move memory bytes with text commands. BootConsole wires port, simulated chip, memory and
// protocol together: what the protocol writes reaches the chip, whose answer comes back through
// the port. The tests turn chip or port knobs, call one protocol method, then compare its result,
// the error fields and the recorded writes. The m_stopped flag carries the caught state from one
// call to the next. Delays run on the virtual clock, so timing can be checked to the millisecond.
template <typename Protocol>
using Boot = BootConsole<Protocol>;

// ---- configure ----

TEST(BootConsole, ConfigureReadsTheBootGroupOrTheTopLevel)
{
    Boot<CBootProtocol> b;
    // The defaults are pinned first, because the checks after the first configure() must differ
    // from them to prove anything.
    EXPECT_EQ(b.protocol.m_name, "BOOT code");
    EXPECT_EQ(b.protocol.m_prompt, "kavonix>");
    EXPECT_EQ(b.protocol.m_tryCountWord, 0u);
    // Both levels carry a control code and an ack, so the result shows which one wins: neither 5
    // nor "top" may reach the members.
    b.protocol.configure(AArray::fromJson(
        R"({"control-code": 5, "ack": "top", "boot": {"control-code": 283, "ack": "Kavonix>",
            "response-flag": "Boot>", "try_count": 500}})"));
    // 283 is 256 + 27, so 27 is what remains in one byte.
    EXPECT_EQ(b.protocol.m_controlCode, 27);  // low 8 bits
    EXPECT_EQ(b.protocol.m_ack, "Kavonix>");
    EXPECT_EQ(b.protocol.m_responseFlag, "Boot>");
    EXPECT_EQ(b.protocol.m_tryCountWord, 500u);
    // The stored settings hold the reduced value too, not the 283 that was passed in.
    EXPECT_EQ(b.protocol.getConfig()["boot"]["control-code"].toInt(), 27);

    // Without "boot" the top level feeds the members; absent keys keep theirs.
    b.protocol.configure(AArray::fromJson(R"({"control-code": 13, "ack": "x>"})"));
    EXPECT_EQ(b.protocol.m_controlCode, 13);
    EXPECT_EQ(b.protocol.m_ack, "x>");
    EXPECT_EQ(b.protocol.m_responseFlag, "Boot>");
    EXPECT_EQ(b.protocol.m_tryCountWord, 500u);
    // The value came from the top level, yet it is reported under "boot": getConfig() keeps one
    // layout whichever level fed the members.
    EXPECT_EQ(b.protocol.getConfig()["boot"]["control-code"].toInt(), 13);

    // A "boot" entry that is no table sets nothing.
    EXPECT_NO_THROW(b.protocol.configure(AArray::fromJson(R"({"boot": 7, "ack": "y>"})")));
    // The key "boot" alone rules out the top level, even when its value is unusable; otherwise
    // "y>" would have been taken.
    EXPECT_EQ(b.protocol.m_ack, "x>");
}

TEST(BootConsole, ConnectWordDoesNotBecomeTheAttemptCount)
{
    // One key feeds two members: word is the expected m_tryCountWord, tries the expected
    // m_tryCount. A count of 10 serves as both, while 0 and 500303824 are kept as the word but
    // leave 3 attempts. In the last row each group feeds its own member: 4 attempts from
    // "rw-ctrl", word 0 from "boot".
    struct Case {
        const char *settings;
        uint32_t word, tries;
    } cases[] = {
        {R"({"try_count": 500303824})", 0x1DD207D0u, 3},  // 0x1DD207D0
        {R"({"try_count": 0})", 0, 3},
        {R"({"try_count": 10})", 10, 10},
        {R"({"rw-ctrl": {"BOOT code": {"try_count": 500303824}}, "boot": {"ack": "a"}})", 77, 3},
        {R"({"rw-ctrl": {"BOOT code": {"try_count": 4}}, "boot": {"try_count": 0}})", 0, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings);
        Boot<CVovBootFalcorProtocol> b;
        // 77 marks a word that configure() did not touch. The fourth row expects it back: its
        // "boot" group has no try_count, and the large number under "rw-ctrl" must not stand in
        // for it.
        b.protocol.m_tryCountWord = 77;
        b.protocol.configure(AArray::fromJson(c.settings));
        EXPECT_EQ(b.protocol.m_tryCountWord, c.word);
        EXPECT_EQ(b.protocol.m_tryCount, c.tries);
        // The settings report the count in use, so a rejected 500303824 reads back as 3.
        EXPECT_EQ(b.protocol.getConfig()["rw-ctrl"]["BOOT code"]["try_count"].toInt(),
                  int(c.tries));
    }
}

// ---- connect ----

TEST(BootConsole, ConnectFindsTheAwaitedTextCaselessly)
{
    // ack is what the chip sends and responseFlag what the protocol is told to await. The two
    // differ in case in the last rows; with an empty flag the protocol relies on the text it was
    // built with, as no m_ack is set here.
    struct Case {
        const char *ack, *responseFlag;
        double lateMs;
    } cases[] = {
        {"Kavonix>", "", 0},
        {"kavonix>", "", 5},  // the answer comes 5 ms after the byte
        {"boot ready>", "Boot Ready>", 0},
        {"BOOT READY>", "boot ready>", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ack);
        Boot<CBootProtocol> b;
        b.chip.ack = c.ack;
        // 3 and 5 ms are shorter than the 11 ms kept between attempts, so a late answer still
        // belongs to the first byte.
        b.chip.lateMs = c.lateMs;
        b.protocol.m_responseFlag = c.responseFlag;
        EXPECT_TRUE(b.protocol.connect());
        EXPECT_TRUE(b.protocol.m_stopped);
        // A second 0x1B would mean that connect() gave up on the answer too early or sent on after
        // finding it.
        EXPECT_EQ(b.count(0x1B), 1u);
    }
}

TEST(BootConsole, ConnectPacesItsAttemptsAndGivesUpAfterTen)
{
    Boot<CBootProtocol> b;
    // The chip answers only from the seventh control byte on, which is still within the ten
    // attempts.
    b.chip.controlNeeded = 7;
    ASSERT_TRUE(b.protocol.connect());
    std::vector<double> sent;
    for (const auto &e : b.port.events())
        sent.push_back(e.atMs);
    // Seven events in all also shows that nothing but the control bytes was sent.
    ASSERT_EQ(sent.size(), 7u);
    // The gap is measured from send to send: with the first byte at 0 ms, the second may go out at
    // 11 ms at the earliest.
    for (size_t i = 1; i < sent.size(); ++i)
        EXPECT_GE(sent[i] - sent[i - 1], 11.0) << i;
    // One purge per attempt, so old input is dropped before the next answer is awaited.
    EXPECT_EQ(b.port.purges.size(), 7u);

    Boot<CBootProtocol> silent;
    silent.chip.silent = true;
    // Set beforehand, so that the check below proves that a failed connect() clears the flag.
    silent.protocol.m_stopped = true;
    EXPECT_FALSE(silent.protocol.connect());
    EXPECT_EQ(silent.protocol.error().m_message, "connect failed");
    EXPECT_FALSE(silent.protocol.m_stopped);
    EXPECT_EQ(silent.count(0x1B), 10u);

    Boot<CBootProtocol> closed;
    // The fixture has opened the port, so it must be closed again to reach this path. The open
    // check comes before the first control byte, hence no events.
    closed.port.close();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(closed.protocol.connect());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(closed.protocol.error().m_code, 5);
    EXPECT_TRUE(closed.port.events().empty());
}

// ---- isConnect ----

TEST(BootConsole, IsConnectSendsTwoCrPerPassAndWaitsForThePrompt)
{
    Boot<CBootProtocol> b;
    EXPECT_TRUE(b.protocol.isConnect(0));
    EXPECT_TRUE(b.protocol.m_stopped);
    // Two separate writes, not one of two bytes, and a single pass: the prompt ends the check at
    // once.
    EXPECT_EQ(b.writes(), (std::vector<std::string>{"\r", "\r"}));

    // Silent: 5 passes of 1200 ms, the port never closed without reopen.
    Boot<CBootProtocol> s;
    s.chip.silent = true;
    s.protocol.m_stopped = true;
    // The first CR of the first pass fails to go out; the second is sent all the same.
    s.port.channel(FakePort::Main).writeResults = {0};
    const double start = kvx::platform::monotonicMs();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(s.protocol.isConnect(0));
    const std::string out = testing::internal::GetCapturedStdout();
    const double took = kvx::platform::monotonicMs() - start;
    // 5 * 1200 ms = 6000 ms of waiting; the upper bound leaves less than 100 ms a pass for
    // everything else.
    EXPECT_GE(took, 6000.0);
    EXPECT_LT(took, 6500.0);
    EXPECT_FALSE(s.protocol.m_stopped);
    // Five passes of two give ten recorded writes. The one that failed is recorded without its CR,
    // which leaves nine.
    EXPECT_EQ(s.count('\r'), 9u);
    EXPECT_EQ(s.writes().size(), 10u);
    EXPECT_EQ(s.port.closeCalls, 0);
    EXPECT_EQ(s.protocol.error().m_code, 10);
    EXPECT_EQ(out.find("reopen"), std::string::npos);
}

TEST(BootConsole, IsConnectWithReopenClosesAndOpensThePort)
{
    Boot<CBootProtocol> b;
    b.chip.silent = true;
    b.port.failOpen = true;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(b.protocol.isConnect(1));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("connect failed,do reopen port"), std::string::npos);
    EXPECT_NE(out.find("fail to open port"), std::string::npos);
    // After the first pass the port stays closed: the CRs no longer go out.
    EXPECT_NE(out.find("Sendbytes failed"), std::string::npos);
    // Closing and opening are retried within a pass as well: over five passes, 25 closes come to
    // five a pass.
    EXPECT_EQ(b.port.closeCalls, 25);
    // These are the two CRs of the first pass, sent while the port was still open.
    EXPECT_EQ(b.writes().size(), 2u);

    // A port that opens again: one close per failed pass, then the console answers.
    Boot<CBootProtocol> r;
    r.chip.silent = true;
    int passes = 0;
    // A purge marks a new pass and comes ahead of its CRs. Making the chip answer at the third
    // purge therefore lets exactly two passes fail, which gives the two closes expected below.
    r.port.onPurge = [&](unsigned) {
        if (++passes == 3)
            r.chip.silent = false;
    };
    testing::internal::CaptureStdout();
    EXPECT_TRUE(r.protocol.isConnect(1));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.port.closeCalls, 2);
    EXPECT_TRUE(r.port.isOpen());
}

TEST(BootConsole, PlainConsoleHasNoRegisterAccess)
{
    Boot<CBootProtocol> b;
    // With the port closed, a port error would show up if the methods tried the port before
    // throwing.
    b.port.close();
    uint8_t bytes[4] = {};
    // What is thrown is a plain string, so a handler for std::exception would not catch it.
    EXPECT_THROW(b.protocol.readBytes(0x18062204, bytes, 4, 0x44), const char *);
    try {
        b.protocol.writeBytes(0x18062204, bytes, 4, 0x44);
        ADD_FAILURE() << "no throw";
    } catch (const char *what) {
        EXPECT_STREQ(what, "not implement");
    }
    EXPECT_TRUE(b.port.events().empty());
}

// ---- dump and port ----

struct Vov : BootConsole<CVovBootProtocol> {
    // Starts out caught without calling connect(), so the recorded writes hold only what the
    // access under test sends.
    Vov() { caught(); }
};

TEST(VovBootConsole, DumpReadsPiecesOfFourBytes)
{
    // The form is chosen once for the whole call: -32 needs width 0x44 and a length that is a
    // multiple of 4. With 6 bytes even the full first piece goes out as -8, and 9 bytes become 4 +
    // 4 + 1 at 18062204, 18062208 and 1806220c.
    struct Case {
        uint32_t length;
        uint8_t width;
        std::vector<std::string> lines;
    } cases[] = {
        {4, 0x44, {"dump -32 18062204 4"}},
        {4, 0x41, {"dump -8 18062204 4"}},
        {6, 0x44, {"dump -8 18062204 4", "dump -8 18062208 2"}},
        {8, 0x44, {"dump -32 18062204 4", "dump -32 18062208 4"}},
        {9, 0x44, {"dump -8 18062204 4", "dump -8 18062208 4", "dump -8 1806220c 1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        Vov v;
        // The two spare bytes of 0x5A reveal a read that stores past its length.
        std::vector<uint8_t> bytes(c.length + 2, 0x5A);
        ASSERT_TRUE(v.protocol.readBytes(0x18062204, bytes.data(), c.length, c.width));
        EXPECT_EQ(v.commands(), c.lines);
        const Bytes want = v.memory.bytes(0x18062204, c.length);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + c.length), want);
        EXPECT_EQ(bytes[c.length], 0x5A);
        // The read has replaced the default "kavonix>" with the ack.
        EXPECT_EQ(v.protocol.m_prompt, "Kavonix>");
    }

    // Length 0 sends nothing.
    Vov z;
    uint8_t none[1] = {0x5A};
    EXPECT_TRUE(z.protocol.readBytes(0x18062204, none, 0, 0x44));
    EXPECT_TRUE(z.port.events().empty());
}

TEST(VovBootConsole, DumpAnswerCountsOnlyWithTheAckAfterIt)
{
    // The answer to the dump comes in pieces cut inside the items, 30 ms apart.
    Vov v;
    v.memory.setWord(0x18062204, 0x12345678);
    // The first piece already looks like an address with one item, 1. Parsing it at once would
    // give a wrong byte, so the read has to wait for the ack.
    v.chip.splitAt = {11};  // "18062204: 1" and "2 34 56 78" with the ack
    v.chip.gapMs = 30;
    uint8_t bytes[4] = {};
    ASSERT_TRUE(v.protocol.readBytes(0x18062204, bytes, 4, 0x41));
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4),
              (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));

    Vov w;
    w.memory.setWord(0x18062204, 0x12345678);
    w.chip.splitAt = {12};  // "18062204: 123" and "45678" with the ack
    w.chip.gapMs = 30;
    // The -32 form prints four bytes as one number, so here a cut would shorten the number rather
    // than lose items.
    ASSERT_TRUE(w.protocol.readBytes(0x18062204, bytes, 4, 0x44));
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4),
              (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
}

TEST(VovBootConsole, FailedReadsMarkTheirBytes)
{
    // No ack in answer to the wake-up CR.
    Vov silent;
    silent.chip.silent = true;
    std::vector<uint8_t> bytes(6, 0x5A);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(silent.protocol.readBytes(0x18062204, bytes.data(), 6, 0x44));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(silent.protocol.error().m_detail, "Send test command failed");
    EXPECT_EQ(silent.protocol.error().m_code, 10);
    // Only the failed piece is marked, four bytes of DE AD DE AD; the walk ends there, so the two
    // bytes of the next piece keep their 0x5A.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xDE, 0xAD, 0xDE, 0xAD, 0x5A, 0x5A}));

    // The second piece's dump line holds no item: code 18, the first piece stays.
    Vov g;
    // With the chip detached the queued replies answer in order: the ack for the wake-up CR, then
    // the dump, and the same again for the second piece.
    g.chip.detach();
    const std::string ack = "Kavonix>";
    g.port.queueReply(ack);
    g.port.queueReply("dump -8 18062204 4\r\n18062204: 11 22 33 44\r\n" + ack);
    g.port.queueReply(ack);
    g.port.queueReply("dump -8 18062208 2\r\n18062208: zz\r\n" + ack);
    std::fill(bytes.begin(), bytes.end(), 0x5A);
    EXPECT_FALSE(g.protocol.readBytes(0x18062204, bytes.data(), 6, 0x44));
    EXPECT_EQ(g.protocol.error().m_code, 18);
    // A piece of two bytes gets a single DE AD.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0xDE, 0xAD}));

    // The dump line never ends in the ack: a time-out of the read command.
    Vov t;
    t.chip.detach();
    t.port.queueReply(ack);
    // Queued three times, so that a repeated command meets the same incomplete answer. The data
    // itself is well formed; only the ack is absent.
    for (int i = 0; i < 3; ++i)
        t.port.queueReply("dump -32 18062204 4\r\n18062204: 11223344\r\n");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(t.protocol.readBytes(0x18062204, bytes.data(), 4, 0x44));
    testing::internal::GetCapturedStdout();
    // The code is 10 as for the unanswered wake-up, so only the detail tells which step timed out.
    EXPECT_EQ(t.protocol.error().m_detail, "Send read command failed");
    EXPECT_EQ(t.protocol.error().m_code, 10);
}

TEST(VovBootConsole, AckWithCapitalsKeepsTheLivenessCheck)
{
    Vov v;
    v.chip.ack = "<KavoNix>";
    v.protocol.m_ack = "<KavoNix>";
    uint8_t bytes[4] = {};
    // The read has to come first: it copies the ack into m_prompt, the text isConnect() then waits
    // for.
    ASSERT_TRUE(v.protocol.readBytes(0x18062204, bytes, 4, 0x44));
    EXPECT_EQ(v.protocol.m_prompt, "<KavoNix>");
    EXPECT_TRUE(v.protocol.isConnect(0));
}

TEST(VovBootConsole, PortWritesAndChecksTheEcho)
{
    // A console that echoes nothing is accepted; only an echo that differs makes the write fail,
    // as shown further down.
    for (bool noEcho : {false, true}) {
        SCOPED_TRACE(noEcho);
        Vov v;
        v.chip.noEcho = noEcho;
        const uint8_t value[4] = {0, 0, 0, 0xFF};
        ASSERT_TRUE(v.protocol.writeBytes(0x18062204, value, 4, 0x44));
        // The value is padded with blanks to eight columns, without leading zeros. The bytes go in
        // high byte first: 0, 0, 0, FF is ff.
        EXPECT_EQ(v.writes(), (std::vector<std::string>{"port -32 18062204       ff\r"}));
        EXPECT_EQ(v.memory.word(0x18062204), 0xFFu);
    }

    // Five bytes are two words; byte units go one per command, 4 addresses apart.
    Vov five;
    // The fifth byte becomes the top byte of the second word, the rest being zero: 05000000,
    // printed as " 5000000".
    const uint8_t data[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(five.protocol.writeBytes(0x18062204, data, 5, 0x44));
    EXPECT_EQ(five.writes(), (std::vector<std::string>{"port -32 18062204  1020304\r",
                                                       "port -32 18062208  5000000\r"}));
    Vov bytes;
    ASSERT_TRUE(bytes.protocol.writeBytes(0x18062204, data, 2, 0x41));
    EXPECT_EQ(bytes.writes(), (std::vector<std::string>{"port -8 18062204        1\r",
                                                        "port -8 18062208        2\r"}));
    Vov none;
    EXPECT_TRUE(none.protocol.writeBytes(0x18062204, data, 0, 0x44));
    EXPECT_TRUE(none.writes().empty());

    // A wrong echo, and a width the console has no command for.
    Vov wrong;
    wrong.chip.wrongEcho = true;
    EXPECT_FALSE(wrong.protocol.writeBytes(0x18062204, data, 4, 0x44));
    EXPECT_EQ(wrong.protocol.error().m_code, 12);
    EXPECT_EQ(wrong.protocol.error().m_message, "Write byte failed");
    EXPECT_EQ(wrong.protocol.error().m_detail, "The response is not equeal send command");
    Vov width;
    // The width is checked before anything is sent, so the console sees no part of the command.
    EXPECT_FALSE(width.protocol.writeBytes(0x18062204, data, 4, 0x42));
    EXPECT_EQ(width.protocol.error().m_code, 11);
    EXPECT_TRUE(width.writes().empty());
}

}  // namespace
