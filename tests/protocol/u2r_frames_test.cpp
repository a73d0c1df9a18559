// U2R frames on the line: reads, writes, the word-by-word write, the patterns of stop and run,
// and connect, against the simulated bridge's U2R mode (or a scripted port for replies the
// bridge never gives).
#include "protocol/u2rprotocol.h"

#include "u2r_fixture.h"

#include <gtest/gtest.h>

using kvx::sim::Bytes;
using kvx::sim::SimBridge;

namespace {

using U2R = U2RSetup<CU2RProtocol>;

Bytes withLrc(Bytes f)
{
    f.push_back(SimBridge::lrc(f.data(), f.size()));
    return f;
}

const Bytes kStop = {0xD3, 0x08, 0xFF, 0x00, 0xFE, 0x01, 0xFC, 0x02, 0xFB, 0x03, 0x2B};
const Bytes kRun = {0xD3, 0x08, 0x00, 0xFF, 0x01, 0xFE, 0x02, 0xFC, 0x03, 0xFB, 0x2B};
const Bytes kConnectWrite = {0xD1, 0x08, 0x18, 0x06, 0x02, 0x14, 0xA0, 0x50, 0x00, 0x00, 0x03};

}  // namespace

TEST(U2RFrames, Reads)
{
    {
        SCOPED_TRACE("length 0");
        U2R s;
        uint8_t buffer[4];
        EXPECT_TRUE(s.protocol.readBytes(0xB8001000, buffer, 0, 0x44));
        EXPECT_TRUE(s.frames().empty());
    }
    {
        SCOPED_TRACE("6 bytes, 32-bit address: two words asked, six copied");
        U2R s;
        s.bridge.setBytes(0x18001000, {1, 2, 3, 4, 5, 6, 7, 8});
        uint8_t buffer[8];
        std::fill(buffer, buffer + 8, 0xEE);
        EXPECT_TRUE(s.protocol.readBytes(0xB8001000, buffer, 6, 0x44));
        EXPECT_EQ(s.frames(), std::vector<Bytes>{withLrc({0xD0, 0x05, 0x18, 0x00, 0x10, 0x00, 0x02})});
        EXPECT_EQ(Bytes(buffer, buffer + 8), (Bytes{1, 2, 3, 4, 5, 6, 0xEE, 0xEE}));
    }
    {
        SCOPED_TRACE("16-bit address");
        U2R s;
        s.bridge.setWord(0x1234, 0xCAFEF00D);
        uint8_t buffer[4] = {};
        EXPECT_TRUE(s.protocol.readBytes(0x1234, buffer, 4, 0x24));
        EXPECT_EQ(s.frames(), std::vector<Bytes>{withLrc({0xD0, 0x03, 0x12, 0x34, 0x01})});
        EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0xCA, 0xFE, 0xF0, 0x0D}));
    }
}

TEST(U2RFrames, ReadsRefusedBeforeAnythingIsSent)
{
    struct Case {
        const char *name;
        uint32_t length;
        bool buffer;
        uint8_t width;
        int code;
    };
    const Case cases[] = {
        {"no address width", 4, true, 0x04, 11},
        {"above 1020 bytes", 1024, true, 0x44, 2},
        {"null buffer", 4, false, 0x44, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        U2R s;
        std::vector<uint8_t> buffer(c.length);
        EXPECT_FALSE(s.protocol.readBytes(0x18001000, c.buffer ? buffer.data() : nullptr,
                                          c.length, c.width));
        EXPECT_EQ(s.protocol.m_error.m_code, c.code);
        EXPECT_NE(s.protocol.m_error.m_sourceCode.find("u2rprotocol.cpp\treadBytes"),
                  std::string::npos);
        EXPECT_TRUE(s.frames().empty());
    }
    // 1020 bytes (255 words) still fit.
    U2R s;
    std::vector<uint8_t> buffer(1020);
    EXPECT_TRUE(s.protocol.readBytes(0x18001000, buffer.data(), 1020, 0x44));
    EXPECT_EQ(s.frames().at(0)[6], 0xFF);
}

// A payload shorter than asked is copied as far as it goes, and the read succeeds.
TEST(U2RFrames, AShortPayloadIsCopiedAndTrue)
{
    ScriptedU2R<CU2RProtocol> s({raw({0xD0, 0x02, 0xAB, 0xCD, 0xB6})});
    s.protocol.setRunningAccess(true);
    uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_TRUE(s.protocol.readBytes(0x18001000, buffer, 4, 0x44));
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0xAB, 0xCD, 0xEE, 0xEE}));
}

TEST(U2RFrames, ReadFailureKeepsTheExchangeError)
{
    U2R s;
    failEveryReply(s.bridge, SimBridge::Fault::Kernel);
    uint8_t buffer[4];
    EXPECT_FALSE(s.protocol.readBytes(0x18001000, buffer, 4, 0x44));
    EXPECT_EQ(s.protocol.m_error.m_code, 15);
    EXPECT_EQ(s.protocol.m_error.m_message, "Read failed!");

    // Register access waits for the stop.
    s.protocol.setRunningAccess(false);
    EXPECT_FALSE(s.protocol.readBytes(0x18001000, buffer, 4, 0x44));
    EXPECT_EQ(s.protocol.m_error.m_code, 9);
}

TEST(U2RFrames, Writes)
{
    {
        SCOPED_TRACE("length 0: the address alone");
        U2R s;
        EXPECT_TRUE(s.protocol.writeBytes(0xB8001000, nullptr, 0, 0x44));
        EXPECT_EQ(s.frames(), std::vector<Bytes>{withLrc({0xD1, 0x04, 0x18, 0x00, 0x10, 0x00})});
    }
    {
        SCOPED_TRACE("64 words in one frame, two-byte length");
        U2R s;
        Bytes data(256);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i);
        EXPECT_TRUE(s.protocol.writeBytes(0x18002000, data.data(), 256, 0x44));
        ASSERT_EQ(s.frames().size(), 1u);
        Bytes expected = {0xD1, 0x81, 0x04, 0x18, 0x00, 0x20, 0x00};
        expected.insert(expected.end(), data.begin(), data.end());
        EXPECT_EQ(s.frames()[0], withLrc(expected));
        EXPECT_EQ(s.bridge.bytes(0x18002000, 256), data);
    }
    {
        SCOPED_TRACE("a length that is not a multiple of 4 goes out as it is");
        U2R s;
        const uint8_t data[3] = {0xA1, 0xA2, 0xA3};
        EXPECT_TRUE(s.protocol.writeBytes(0x18003000, data, 3, 0x44));
        EXPECT_EQ(s.frames(),
                  std::vector<Bytes>{withLrc({0xD1, 0x07, 0x18, 0x00, 0x30, 0x00, 0xA1, 0xA2, 0xA3})});
    }
    struct Refused {
        const char *name;
        uint32_t length;
        uint8_t width;
        int code;
    };
    const Refused refused[] = {
        {"width 0x24", 4, 0x24, 11},
        {"width 0x42", 4, 0x42, 11},
        {"payload above 32767", 32764, 0x44, 2},
    };
    for (const Refused &r : refused) {
        SCOPED_TRACE(r.name);
        U2R s;
        std::vector<uint8_t> data(r.length);
        EXPECT_FALSE(s.protocol.writeBytes(0x18001000, data.data(), r.length, r.width));
        EXPECT_EQ(s.protocol.m_error.m_code, r.code);
        if (r.code == 11) {
            EXPECT_EQ(s.protocol.m_error.m_detail,
                      "Only support write 32 bits data of 32 bits address");
        }
        EXPECT_TRUE(s.frames().empty());
    }
    // 32763 bytes (payload 32767) still fit the length field.
    U2R s;
    std::vector<uint8_t> data(32763, 0x5A);
    EXPECT_TRUE(s.protocol.writeBytes(0x18010000, data.data(), 32763, 0x44));
    const std::vector<Bytes> frames = s.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(Bytes(frames[0].begin(), frames[0].begin() + 3), (Bytes{0xD1, 0xFF, 0xFF}));
    EXPECT_EQ(frames[0].size(), 3u + 32767 + 1);
}

TEST(U2RFrames, WordByWordWrite)
{
    {
        SCOPED_TRACE("one frame per word, a partial last word padded with zeros");
        U2R s;
        const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
        EXPECT_TRUE(s.protocol.writeBytesCmdV2(0xB8004000, data, 6, 0x44));
        EXPECT_EQ(s.frames(),
                  (std::vector<Bytes>{withLrc({0xD1, 0x08, 0x18, 0x00, 0x40, 0x00, 1, 2, 3, 4}),
                                      withLrc({0xD1, 0x08, 0x18, 0x00, 0x40, 0x04, 5, 6, 0, 0})}));
        EXPECT_TRUE(s.protocol.writeBytesCmdV2(0x18004000, data, 0, 0x44));
        EXPECT_EQ(s.frames().size(), 2u);
        EXPECT_FALSE(s.protocol.writeBytesCmdV2(0x18004000, data, 4, 0x24));
        EXPECT_EQ(s.protocol.m_error.m_code, 11);
        EXPECT_EQ(s.frames().size(), 2u);
    }
    struct Case {
        const char *name;
        SimBridge::Fault fault;
        int code;
        size_t frames;
    };
    // A refused word lets the others follow; a time-out ends the write.
    const Case cases[] = {
        {"kernel error", SimBridge::Fault::Kernel, 15, 3},
        {"time-out", SimBridge::Fault::Silence, 10, 1 + 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        U2R s;
        s.bridge.queueFault(c.fault, c.fault == SimBridge::Fault::Silence ? 3 : 1);
        const uint8_t data[12] = {};
        testing::internal::CaptureStdout();
        EXPECT_FALSE(s.protocol.writeBytesCmdV2(0x18004000, data, 12, 0x44));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(s.protocol.m_error.m_code, c.code);
        EXPECT_EQ(s.protocol.m_error.m_message, "Write failed!");
        EXPECT_EQ(s.frames().size(), c.frames);
    }
}

TEST(U2RStopRun, StopAndRunPatterns)
{
    U2R s;
    EXPECT_TRUE(s.protocol.stop(0));
    EXPECT_TRUE(s.protocol.m_stopped);
    EXPECT_EQ(s.frames(), std::vector<Bytes>{kStop});
    EXPECT_TRUE(s.bridge.stopped());

    testing::internal::CaptureStdout();
    EXPECT_TRUE(s.protocol.run());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "run147bval = 1\n");
    EXPECT_FALSE(s.protocol.m_stopped);
    EXPECT_EQ(s.frames(), (std::vector<Bytes>{kStop, kRun}));
    EXPECT_EQ(s.bridge.patterns(), (std::vector<std::string>{"stop", "run"}));

    // With the switch off nothing goes out; only the flag moves.
    s.protocol.m_stopRunEnabled = false;
    EXPECT_TRUE(s.protocol.stop(0));
    EXPECT_TRUE(s.protocol.m_stopped);
    EXPECT_TRUE(s.protocol.run());
    EXPECT_FALSE(s.protocol.m_stopped);
    EXPECT_EQ(s.frames().size(), 2u);
}

TEST(U2RStopRun, StopFailures)
{
    struct Case {
        const char *name;
        std::string reply;
        uint32_t tries;
        int code;
        std::string detail;
    };
    const Case cases[] = {
        {"length 1", raw({0xD1, 0x01, 0x2E}), 3, 16,
         "LRC wrong. The response lrc is 0x2e. But calculate lrc is 0x2e"},
        {"bad LRC", raw({0xD1, 0x00, 0x30}), 3, 16,
         "LRC wrong. The response lrc is 0x30. But calculate lrc is 0x2f"},
        {"not D1", raw({0xD3, 0x00, 0x2D}), 3, 15, "Kernel error."},
        {"silence", "", 3, 10, "A total of 3 bytes needs to be received, but only 0 are received\n"},
        {"try_count 0", raw({0xD1, 0x00, 0x2F}), 0, 2, "try_count is 0: the request was not sent"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedU2R<CU2RProtocol> s({c.reply, c.reply, c.reply});
        s.protocol.m_tryCount = c.tries;
        s.protocol.m_stopped = true;
        EXPECT_FALSE(s.protocol.stop(0));
        EXPECT_FALSE(s.protocol.m_stopped);
        EXPECT_EQ(s.protocol.m_error.m_code, c.code);
        EXPECT_EQ(s.protocol.m_error.m_detail, c.detail);
        if (c.code != 10) {
            EXPECT_NE(s.protocol.m_error.m_sourceCode.find("u2rprotocol.cpp\tstop\n"),
                      std::string::npos)
                << s.protocol.m_error.m_sourceCode;
        }
        EXPECT_EQ(s.port.channel(FakePort::Main).writes.size(), c.tries ? (c.code == 10 ? 3u : 1u) : 0u);
    }
}

TEST(U2RConnect, StopPatternConnectWriteAndAcknowledgement)
{
    U2R s;
    s.protocol.setRunningAccess(false);
    const double start = s.clock->peekMs();
    EXPECT_TRUE(s.protocol.connect());
    EXPECT_GE(s.clock->peekMs() - start, 1300.0);
    EXPECT_EQ(s.frames(), (std::vector<Bytes>{kStop, kConnectWrite}));
    EXPECT_EQ(s.bridge.word(0x18060214), 0xA0500000u);
    EXPECT_FALSE(s.protocol.m_stopped);
    EXPECT_TRUE(s.bridge.purgeCount(SimBridge::Command) == 0) << "connect reads without a purge";

    struct Case {
        const char *name;
        std::string reply;
        int code;
        std::string detail;
    };
    const Case cases[] = {
        {"D3 00 2D", raw({0xD3, 0x00, 0x2D}), 12, "connect response wrong"},
        {"D1 01 2E", raw({0xD1, 0x01, 0x2E}), 12, "connect response wrong"},
        {"bad LRC", raw({0xD1, 0x00, 0x30}), 16, "connnect CRC wrong"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedU2R<CU2RProtocol> f({c.reply, ""});
        f.protocol.m_error.m_message = "earlier";
        EXPECT_FALSE(f.protocol.connect());
        EXPECT_EQ(f.protocol.m_error.m_code, c.code);
        EXPECT_EQ(f.protocol.m_error.m_detail, c.detail);
        EXPECT_EQ(f.protocol.m_error.m_message, "earlier") << "the record is not cleared";
        EXPECT_NE(f.protocol.m_error.m_sourceCode.find("u2rprotocol.cpp\tconnect\n"),
                  std::string::npos);
    }
    // Nothing comes back at all.
    ScriptedU2R<CU2RProtocol> f({"", ""});
    EXPECT_FALSE(f.protocol.connect());
    EXPECT_EQ(f.protocol.m_error.m_code, 10);
}
