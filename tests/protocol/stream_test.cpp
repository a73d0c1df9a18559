// The console core on the scripted fake port and the virtual clock: reading up to a prompt or a
// pattern, the open-ended number rule, parsing answers into words and the retrying exchange.
#include "protocol/streamprotocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/regex.h"
#include "platform/clock.h"
#include "sim/fake_port.h"

namespace {

using kvx::platform::ScopedVirtualClock;

class TestConsole : public CStreamProtocol {
public:
    using CStreamProtocol::CStreamProtocol;
    bool readBytes(uint32_t, void *, uint32_t, uint8_t) override { return false; }
    bool writeBytes(uint32_t, const void *, uint32_t, uint8_t) override { return false; }
};

struct Console {
    ScopedVirtualClock clock{0.01};
    FakePort port;
    TestConsole console{&port};
    Console()
    {
        port.open();
        console.m_name = "ROS";
        console.m_prompt = "emcu>";
        console.m_stopped = true;
    }
    // Bytes arriving in pieces, each gapMs after the one before.
    void arrive(const std::vector<std::string> &pieces, double gapMs = 1.0)
    {
        double at = 0;
        for (const std::string &p : pieces) {
            port.deliver(p, at);
            at += gapMs;
        }
    }
};

bool matches(const std::string &text, const std::string &pattern)
{
    return CRegex(pattern).fullMatch(text);
}

TEST(StreamGetResponse, FindsThePromptCaselesslyAnywhereInTheAnswer)
{
    const std::string banner(300, '#');
    struct Case {
        const char *name;
        std::vector<std::string> pieces;
        std::string prompt;  // empty: m_prompt
        bool found;
        std::string answer;
    } cases[] = {
        {"split", {"ok\r\nem", "cu", ">"}, "", true, "ok\r\nemcu>"},
        {"capitals", {"OK\r\nEMCU>"}, "", true, "OK\r\nEMCU>"},
        {"after 300 characters", {banner, "emcu>"}, "", true, banner + "emcu>"},
        {"NUL shown as a dot", {std::string("a\0b emcu>", 9)}, "", true, "a.b emcu>"},
        {"garbled", {"emcu)"}, "", false, "emcu)"},
        {"pattern, dot-all", {"x\r\ny Done"}, "x..y\\s+done", true, "x\r\ny Done"},
        {"pattern that does not compile", {"((("}, "(((", false, "((("},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Console t;
        t.arrive(c.pieces);
        std::string answer = "old";
        testing::internal::CaptureStdout();
        EXPECT_EQ(t.console.getResponse(answer, 100, c.prompt), c.found);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(t.console.error().m_code, c.found ? 0 : 10);
    }
}

TEST(StreamGetResponse, TimeOutReadsAtLeastOnceAndReportsWhatCame)
{
    Console t;
    t.port.deliver("abc");
    t.port.deliver("late emcu>", 50);
    std::string answer;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(t.console.getResponse(answer, 0, ""));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(t.port.channel(FakePort::Main).readCalls, 1u);
    EXPECT_TRUE(matches(out, "getResponse\\d+ timeOut,acceptString:abc\n")) << out;
    EXPECT_EQ(t.console.error().m_code, 10);
    EXPECT_EQ(t.console.error().m_icResponse, "abc");
}

TEST(StreamGetResponse, WithoutAnyPromptFailsWithCodeTwo)
{
    Console t;
    t.console.m_prompt.clear();
    t.port.deliver("emcu>");
    std::string answer = "old";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(t.console.getResponse(answer, 100, ""));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("prompt is empty"), std::string::npos) << err;
    EXPECT_EQ(t.console.error().m_code, 2);
    EXPECT_EQ(t.console.error().m_detail, "prompt is empty");
    EXPECT_EQ(t.port.channel(FakePort::Main).readCalls, 0u);
    EXPECT_TRUE(answer.empty());
}

// A number of open length that ends at the last byte read may be cut: it counts only once a
// further read brings nothing. The console's prompt and closed patterns count at once.
TEST(StreamGetResponse, AnOpenEndedValueAtTheEndWaitsForOneMoreRead)
{
    const std::string pattern = "p\\s+([x0-9a-f]{8,10})\\s+([x0-9a-f]{8,10})";
    {
        Console t;
        t.arrive({"p 0x18062204 0x123456", "78\r\n"}, 1.0);
        std::string answer;
        ASSERT_TRUE(t.console.getResponse(answer, 800, pattern, true));
        uint32_t words[2] = {};
        ASSERT_TRUE(t.console.parseResponse(answer, pattern, words, 2));
        EXPECT_EQ(words[1], 0x12345678u);
    }
    {
        // Without the rule the cut value is taken.
        Console t;
        t.arrive({"p 0x18062204 0x123456", "78\r\n"}, 1.0);
        std::string answer;
        ASSERT_TRUE(t.console.getResponse(answer, 800, pattern, false));
        EXPECT_EQ(answer, "p 0x18062204 0x123456");
    }
    {
        // A value that really ends there is taken after one empty read.
        Console t;
        t.port.deliver("p 18062204 000000ff");
        std::string answer;
        ASSERT_TRUE(t.console.getResponse(answer, 800, pattern, true));
        EXPECT_EQ(t.port.channel(FakePort::Main).readCalls, 2u);
        EXPECT_LT(t.clock->peekMs(), 100.0);
    }
    {
        // The prompt at the last byte ends the read at once.
        Console t;
        t.port.deliver("value emcu>");
        std::string answer;
        ASSERT_TRUE(t.console.getResponse(answer, 800, "", true));
        EXPECT_EQ(t.port.channel(FakePort::Main).readCalls, 1u);
    }
}

TEST(StreamGetResponse, AFloodEndsAtItsTimeOutWithEveryByteInTheResponse)
{
    Console t;
    // About 11.5 bytes per millisecond (115200 baud) for two seconds, never a prompt.
    std::string all;
    for (int ms = 0; ms < 2000; ++ms) {
        std::string piece(ms % 2 ? 11 : 12, char('a' + ms % 26));
        all += piece;
        t.port.deliver(piece, ms);
    }
    std::string answer;
    const double start = t.clock->peekMs();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(t.console.getResponse(answer, 800, ""));
    testing::internal::GetCapturedStdout();
    const double spent = t.clock->peekMs() - start;
    EXPECT_GE(spent, 800.0);
    EXPECT_LT(spent, 820.0);
    EXPECT_GT(answer.size(), 8000u);
    EXPECT_EQ(all.compare(0, answer.size(), answer), 0);
    EXPECT_EQ(t.console.error().m_icResponse, answer);
}

TEST(StreamWaitForMatch, CapturesAreReadAsTheyStand)
{
    struct Case {
        std::string text;
        const char *pattern;
        uint32_t captures;
        bool matched;
        uint32_t word0, word1;
    } cases[] = {
        {"val=0x1F;", "val=(\\w+);", 1, true, 31, 7},
        {"val=1f;", "val=(\\w+);", 1, true, 1, 7},
        {"B 12", "(?:a (\\d+))|b (\\d+)", 2, true, 12, 7},  // only group 2: into word 0
        {"a 5 6", "a (\\d+) (\\d+)", 2, true, 5, 6},
        {"READY", "ready", 0, true, 9, 7},
        {"val=3", "val=\\d", 1, false, 9, 7},  // fewer groups than captures asked for
        {"((", "((", 0, false, 9, 7},          // does not compile
        {std::string("x\0 ready", 8), "ready", 0, false, 9, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        Console t;
        t.port.deliver(c.text);
        uint32_t words[2] = {9, 7};
        EXPECT_EQ(t.console.waitForMatch(c.pattern, words, c.captures, 20), c.matched);
        EXPECT_EQ(words[0], c.word0);
        EXPECT_EQ(words[1], c.word1);
        EXPECT_EQ(t.console.error().m_code, c.matched ? 0 : 10);
    }
}

TEST(StreamWaitForMatch, NulDropsTheRestOfThePieceAndThreeCapturesThrow)
{
    Console t;
    t.port.deliver(std::string("ab\0cd", 5));
    EXPECT_FALSE(t.console.waitForMatch("abcd", nullptr, 0, 10));
    EXPECT_EQ(t.console.error().m_icResponse, "ab");

    Console u;
    u.port.deliver("a");
    try {
        u.console.waitForMatch("(a)(b)(c)", nullptr, 3, 10);
        ADD_FAILURE() << "no throw";
    } catch (const char *what) {
        EXPECT_STREQ(what, "not implement");
    }
    EXPECT_EQ(u.port.channel(FakePort::Main).readCalls, 1u);
}

TEST(StreamParseResponse, CapturesAreHexadecimalAndItemsFollowTheLine)
{
    const char *line = "p\\s+(\\S+)\\s+(\\S+)";
    struct Case {
        const char *name;
        std::string answer;
        std::string line, item;
        size_t capacity;
        bool ok;
        std::vector<uint32_t> words;  // the array afterwards (capacity words and one guard)
    } cases[] = {
        {"plain and prefixed", "p 1A 0x10", line, "", 2, true, {26, 16, 0xEEEEEEEE}},
        {"capital prefix", "p 0X1A 1", line, "", 2, true, {26, 1, 0xEEEEEEEE}},
        {"behind an echo",
         "p18062204\r\np 18062204 ff\r\n",
         "p\\s+(\\w{8})\\s+(\\w+)",
         "",
         2,
         true,
         {0x18062204, 0xFF, 0xEEEEEEEE}},
        {"three items",
         "addr 10: 1 2 3 >",
         "(addr) (\\w+):",
         "\\s+([0-9a-f]+)",
         5,
         true,
         {0xADD, 0x10, 1, 2, 3, 0xEEEEEEEE}},
        {"full array, hex pairs after",
         "addr 10: 1 2 3 4 41 42 >",
         "(addr) (\\w+):",
         "\\s+([0-9a-f]+)",
         3,
         true,
         {0xADD, 0x10, 1, 0xEEEEEEEE}},
        {"empty item match ends the scan",
         "addr 10: 1",
         "(addr) (\\w+):",
         "\\s*(\\d*)",
         4,
         true,
         {0xADD, 0x10, 1, 0xEEEEEEEE, 0xEEEEEEEE}},
        {"one group", "p 1 2", "p (\\d) \\d", "", 2, false, {0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE}},
        {"broken", "p 1 2", "p (\\d) (\\d", "", 2, false, {0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Console t;
        std::vector<uint32_t> words(c.capacity + 1, 0xEEEEEEEE);
        EXPECT_EQ(t.console.parseResponse(c.answer, c.line, c.item, words.data(), c.capacity),
                  c.ok);
        EXPECT_EQ(words, c.words);
        EXPECT_EQ(t.console.error().m_code, c.ok ? 0 : 18);
    }
}

TEST(StreamParseResponse, CodeEighteenNamesTheAnswerAndThePattern)
{
    Console t;
    uint32_t words[4] = {};
    EXPECT_FALSE(t.console.parseResponse("x 1 2", "p (\\d) (\\d)", words, 4));
    EXPECT_EQ(t.console.error().m_code, 18);
    EXPECT_EQ(t.console.error().m_detail,
              "The response is :\"x 1 2\". And Regex is \"p (\\d) (\\d)\"");
    EXPECT_NE(t.console.error().m_sourceCode.find("parseResponse"), std::string::npos);

    // An item pattern that matches nothing names the rest of the answer.
    EXPECT_FALSE(t.console.parseResponse("p 1 2 ;;", "p (\\d) (\\d)", "(\\d+)", words, 4));
    EXPECT_EQ(t.console.error().m_detail, "The response is :\" ;;\". And Regex is \"(\\d+)\"");
}

TEST(StreamSendAndAccept, EveryAttemptPurgesAndSendsAndAFailureIsReported)
{
    Console t;
    CStreamProtocol::setLastResponse("earlier");
    t.port.queueReply("no prompt here");
    std::string answer;
    const double start = t.clock->peekMs();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(t.console.SendAndAcceptBytes("r 0\r", answer, ""));
    const std::string out = testing::internal::GetCapturedStdout();
    // A silent peer costs try_count x timeout x 80 ms.
    const double spent = t.clock->peekMs() - start;
    EXPECT_GE(spent, 3 * 800.0);
    EXPECT_LT(spent, 3 * 800.0 + 60.0);
    EXPECT_EQ(t.port.channel(FakePort::Main).writes, std::vector<std::string>(3, "r 0\r"));
    EXPECT_EQ(t.port.purges, std::vector<unsigned>(3, 3u));
    EXPECT_TRUE(matches(out, "(getResponse\\d+ timeOut,acceptString:[^\n]*\n){3}"
                             "SendAndAcceptBytes\\d+sLastResponse:earlier\n"
                             "SendAndAcceptBytes\\d+sendString:r 0\r acceptString:\n"))
        << out;
    EXPECT_EQ(t.console.error().m_code, 10);
    EXPECT_EQ(t.console.error().m_sendCommands, "r 0\r");
    EXPECT_EQ(CStreamProtocol::lastResponse(), "");
}

TEST(StreamSendAndAccept, SucceedsOnALaterAttempt)
{
    Console t;
    t.port.queueReply("nothing");
    t.port.channel(FakePort::Main).writeResults = {-1};
    t.port.queueReply("ok emcu>");
    std::string answer;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(t.console.SendAndAcceptBytes("x", answer, ""));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(matches(out, "SendAndAcceptBytes\\d+send fail\n")) << out;
    EXPECT_EQ(answer, "ok emcu>");
    EXPECT_EQ(CStreamProtocol::lastResponse(), "ok emcu>");
    EXPECT_EQ(t.port.channel(FakePort::Main).writes.size(), 2u);
}

TEST(StreamSendAndAccept, NoAttemptForATryCountOfZeroOrLessAndNoneWithoutAccess)
{
    for (uint32_t tries : {0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(tries);
        Console t;
        t.console.m_tryCount = tries;
        std::string answer = "kept";
        EXPECT_TRUE(t.console.SendAndAcceptBytes("x", answer, ""));
        EXPECT_EQ(answer, "kept");
        EXPECT_EQ(CStreamProtocol::lastResponse(), "kept");
        EXPECT_TRUE(t.port.channel(FakePort::Main).writes.empty());
        EXPECT_TRUE(t.port.purges.empty());
    }
    Console t;
    t.console.m_stopped = false;
    CStreamProtocol::setLastResponse("untouched");
    std::string answer;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(t.console.SendAndAcceptBytes("x", answer, ""));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(matches(out, "SendAndAcceptBytes\\d+canReadWrite fail\n")) << out;
    EXPECT_EQ(t.console.error().m_code, 9);
    EXPECT_EQ(CStreamProtocol::lastResponse(), "untouched");
    EXPECT_TRUE(t.port.channel(FakePort::Main).writes.empty());
}

}  // namespace
