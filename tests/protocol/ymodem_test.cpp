// YMODEM sending against the simulated receiver and against scripted byte streams: block
// layout, padding, block numbers, the closing block, resends and the give-up rules.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "protocol/rosprotocol.h"
#include "protocol/ymodemsender.h"
#include "sim/fake_port.h"
#include "sim/sim_ymodem_receiver.h"

namespace {

using kvx::platform::ScopedVirtualClock;
using kvx::sim::SimYmodemReceiver;

const std::string kCancel(5, '\x18');

std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 31 + 7) & 0xFF);
    return s;
}

std::string timeParam(int isBurn, int errorMax = 999, unsigned timeDivide = 499, int timeMax = 5)
{
    return "{\"timeDivide\": " + std::to_string(timeDivide) + ", \"timeMax\": "
           + std::to_string(timeMax) + ", \"errorMax\": " + std::to_string(errorMax)
           + ", \"isBurn\": " + std::to_string(isBurn) + "}";
}

struct Transfer {
    ScopedVirtualClock clock;
    QTemporaryDir dir;
    FakePort port;
    CRosProtocol protocol{&port};
    CYmodemSender sender{&protocol};

    explicit Transfer(double step = 0.05) : clock(step) { port.open(); }

    std::string file(const std::string &name, const std::string &content)
    {
        const QString path = dir.filePath(QString::fromStdString(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content.data(), qint64(content.size()));
        return path.toStdString();
    }
    uint32_t send(const std::string &path, const std::string &time)
    {
        AArray params;
        params["filePath"] = AArray::Value(path);
        params["timeParam"] = AArray::Value(time);
        return sender.send(params);
    }
    const std::vector<std::string> &writes() { return port.channel(FakePort::Main).writes; }
    // Packets as they went out: writes of one packet joined (sendBytes cuts at 512).
    std::vector<std::string> packets()
    {
        std::vector<std::string> out;
        std::string all = port.written();
        size_t i = 0;
        while (i < all.size()) {
            size_t n = all[i] == 0x01 ? 133 : all[i] == 0x02 ? 1029 : all[i] == 0x18 ? 5 : 1;
            out.push_back(all.substr(i, n));
            i += n;
        }
        return out;
    }
};

TEST(Ymodem, BlockSizesAndPaddingFollowTheFileSize)
{
    struct Case {
        size_t size;
        std::string kinds;  // data blocks: L long, S short
        size_t lastData;    // file bytes in the last block
    } cases[] = {
        {100, "S", 100},   {128, "S", 128}, {129, "L", 129},   {1000, "L", 1000},
        {1024, "L", 1024}, {1025, "LS", 1}, {2100, "LLS", 52},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        Transfer t;
        SimYmodemReceiver rx(t.port);
        const std::string content = pattern(c.size);
        const std::string path = t.file("fw.bin", content);
        rx.start();
        EXPECT_EQ(t.send(path, timeParam(1)), 2u);
        EXPECT_TRUE(rx.done);
        EXPECT_EQ(rx.crcErrors, 0u);
        EXPECT_EQ(rx.fileName, "fw.bin");
        EXPECT_EQ(rx.fileSize, c.size);
        // Header, data blocks, EOT twice, closing block.
        ASSERT_EQ(rx.packets.size(), c.kinds.size() + 4);
        std::string kinds;
        for (size_t i = 1; i <= c.kinds.size(); ++i)
            kinds += rx.packets[i][0] == 0x02 ? 'L' : 'S';
        EXPECT_EQ(kinds, c.kinds);
        EXPECT_EQ(rx.packets[c.kinds.size() + 1], "\x04");
        EXPECT_EQ(rx.packets[c.kinds.size() + 2], "\x04");
        // The file, then zero fill up to the end of the last block.
        ASSERT_GE(rx.data.size(), c.size);
        EXPECT_EQ(rx.data.substr(0, c.size), content);
        EXPECT_EQ(rx.data.substr(c.size), std::string(rx.data.size() - c.size, '\0'));
        const size_t lastBlock = c.kinds.back() == 'L' ? 1024 : 128;
        EXPECT_EQ(rx.data.size() - c.size, lastBlock - c.lastData);
        EXPECT_EQ(t.sender.progress(), 1.0);
    }
}

TEST(Ymodem, HeaderWithAndWithoutTheSeparatingZero)
{
    for (int isBurn : {0, 1}) {
        Transfer t;
        SimYmodemReceiver rx(t.port);
        const std::string path = t.file("fw.bin", pattern(1000));
        rx.start();
        ASSERT_EQ(t.send(path, timeParam(isBurn)), 2u);
        const std::string head = isBurn ? std::string("fw.bin\0"
                                                      "1000",
                                                      11)
                                        : "fw.bin1000";
        EXPECT_EQ(rx.header, head + std::string(128 - head.size(), '\0')) << isBurn;
        EXPECT_EQ(rx.packets[0].substr(0, 3), std::string("\x01\x00\xFF", 3));
    }
}

TEST(Ymodem, TheClosingBlockIsEmptyWithAZeroCrc)
{
    Transfer t;
    SimYmodemReceiver rx(t.port);
    rx.start();
    ASSERT_EQ(t.send(t.file("a.bin", "x"), timeParam(1)), 2u);
    EXPECT_EQ(rx.packets.back(), std::string("\x01\x00\xFF", 3) + std::string(130, '\0'));
    EXPECT_EQ(CYmodemSender::crc16(reinterpret_cast<const uint8_t *>("123456789"), 9), 0x31C3);
    EXPECT_EQ(t.sender.state(), 0u);
}

TEST(Ymodem, BlockNumbersCountModulo256)
{
    Transfer t;
    SimYmodemReceiver rx(t.port);
    const std::string content = pattern(256 * 1024 + 1);
    rx.start();
    ASSERT_EQ(t.send(t.file("big.bin", content), timeParam(1)), 2u);
    ASSERT_EQ(rx.blockNumbers.size(), 257u);
    EXPECT_EQ(rx.blockNumbers[254], 255);
    EXPECT_EQ(rx.blockNumbers[255], 0);
    EXPECT_EQ(rx.blockNumbers[256], 1);
    const std::string &block256 = rx.packets[256];
    EXPECT_EQ(uint8_t(block256[1]), 0x00);
    EXPECT_EQ(uint8_t(block256[2]), 0xFF);
    EXPECT_EQ(rx.packets[257][0], 0x01);  // the last byte goes in a short block
    EXPECT_EQ(rx.data.substr(0, content.size()), content);
}

std::vector<float> g_progress;
void recordProgress(float f) { g_progress.push_back(f); }
std::vector<double> g_ownProgress;
void recordOwnProgress(double f, const std::string &text)
{
    EXPECT_TRUE(text.empty());
    g_ownProgress.push_back(f);
}

TEST(Ymodem, ReportsProgressAsDataBlocksAreBuilt)
{
    Transfer t;
    SimYmodemReceiver rx(t.port);
    rx.start();
    g_progress.clear();
    g_ownProgress.clear();
    g_progressCallback = recordProgress;
    t.protocol.setProgressCallback(recordOwnProgress, 0.0, 1.0);
    const uint32_t outcome = t.send(t.file("p.bin", pattern(4096)), timeParam(1));
    g_progressCallback = nullptr;
    ASSERT_EQ(outcome, 2u);
    std::vector<float> steps;
    for (float f : g_progress)
        if (steps.empty() || steps.back() != f)
            steps.push_back(f);
    EXPECT_EQ(steps, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(g_ownProgress.size(), g_progress.size());
}

TEST(Ymodem, SendFileRunsTheSenderWithTheDefaultTimeParameters)
{
    Transfer t;
    SimYmodemReceiver rx(t.port);
    const std::string path = t.file("fw.bin", pattern(300));
    rx.start();
    EXPECT_TRUE(t.protocol.sendFile(path.c_str(), 1, nullptr));
    // The defaults have "isBurn" 0: the size digits follow the name directly.
    EXPECT_EQ(rx.header.substr(0, 9), "fw.bin300");
    CYmodemSender *first = t.protocol.m_ymodem;
    ASSERT_NE(first, nullptr);

    // The sender is kept; a second transfer runs from the idle state again.
    SimYmodemReceiver again(t.port);
    again.start();
    const std::string burn = timeParam(1);
    EXPECT_TRUE(t.protocol.sendFile(path.c_str(), 1, burn.c_str()));
    EXPECT_EQ(t.protocol.m_ymodem, first);
    EXPECT_EQ(again.fileName, "fw.bin");
    EXPECT_EQ(again.fileSize, 300u);

    // Anything but a finished transfer is a failure.
    EXPECT_FALSE(t.protocol.sendFile((path + ".missing").c_str(), 1, burn.c_str()));
}

TEST(Ymodem, TheReceiverCancelsInEveryState)
{
    // Packets of a 100-byte file: 0 header, 1 data, 2 EOT, 3 EOT, 4 closing block.
    struct Case {
        uint32_t packet;
        char byte;
    } cases[] = {{0, 0x18}, {0, 'A'}, {1, 'a'}, {1, 0x18}, {2, 'A'}, {3, 'a'}, {4, 0x18}, {4, 'A'}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.packet);
        Transfer t;
        SimYmodemReceiver rx(t.port);
        rx.replaceAt = c.packet;
        rx.replaceWith = c.byte;
        rx.start();
        EXPECT_EQ(t.send(t.file("c.bin", pattern(100)), timeParam(1)), 3u);
        EXPECT_EQ(t.writes().back(), kCancel);
        EXPECT_EQ(rx.packets.size(), c.packet + 1);
        EXPECT_FALSE(rx.done);
        EXPECT_EQ(t.sender.state(), 0u);
    }
    // Before the transfer starts.
    Transfer t;
    t.port.deliver("a");
    EXPECT_EQ(t.send(t.file("c.bin", pattern(100)), timeParam(1)), 3u);
    EXPECT_EQ(t.port.written(), kCancel);
}

// After block 0's ACK only a 'C' is due; a second ACK (noise on the line) must not build the
// next data block under block number 1, which would drop the file's first 1024 bytes unnoticed.
TEST(Ymodem, ARepeatedAckOfTheHeaderBuildsNoFurtherBlock)
{
    Transfer t;
    SimYmodemReceiver rx(t.port);
    rx.replaceAt = 0;
    rx.replaceText = "\x06\x06"
                     "C";
    rx.start();
    const std::string content = pattern(3000);
    EXPECT_EQ(t.send(t.file("d.bin", content), timeParam(1)), 2u);
    EXPECT_TRUE(rx.done);
    EXPECT_EQ(rx.blockNumbers, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(rx.data.substr(0, content.size()) == content) << "the file arrived altered";
}

TEST(Ymodem, SilenceForTenSecondsCancels)
{
    {
        Transfer t(0.5);
        const double start = t.clock->peekMs();
        EXPECT_FALSE(t.protocol.sendFile(t.file("s.bin", pattern(10)).c_str(), 1, nullptr));
        EXPECT_EQ(t.port.written(), kCancel);
        EXPECT_GE(t.clock->peekMs() - start, 10000.0);
        EXPECT_LT(t.clock->peekMs() - start, 10100.0);
    }
    Transfer t(0.5);
    SimYmodemReceiver rx(t.port);
    rx.silentFrom = 1;
    rx.start();
    EXPECT_EQ(t.send(t.file("s.bin", pattern(2000)), timeParam(1)), 3u);
    EXPECT_EQ(t.writes().back(), kCancel);
    EXPECT_EQ(rx.packets.size(), 2u);
}

TEST(Ymodem, NakIsAnsweredWithTheSameBlockUntilErrorMax)
{
    {
        Transfer t;
        SimYmodemReceiver rx(t.port);
        rx.nakFrom = 1;
        rx.nakCount = 3;
        rx.start();
        EXPECT_EQ(t.send(t.file("n.bin", pattern(1500)), timeParam(1)), 2u);
        ASSERT_GE(rx.packets.size(), 5u);
        EXPECT_EQ(rx.packets[1], rx.packets[4]);  // block 1 four times, then block 2
        EXPECT_EQ(uint8_t(rx.packets[5][1]), 2);
        EXPECT_EQ(rx.data.substr(0, 1500), pattern(1500));
    }
    // The 1000th NAK of one block gives up: 999 resends.
    Transfer t;
    SimYmodemReceiver rx(t.port);
    rx.nakFrom = 1;
    rx.nakCount = 1000;
    rx.start();
    EXPECT_EQ(t.send(t.file("n.bin", pattern(1500)), timeParam(1)), 5u);
    EXPECT_EQ(rx.packets.size(), 1u + 1000u);
    EXPECT_EQ(t.writes().back(), kCancel);
}

TEST(Ymodem, RepeatedStartBeyondErrorMaxGivesUp)
{
    Transfer t;
    SimYmodemReceiver rx(t.port);
    rx.replaceAt = 4;  // the closing block is answered with 'C' again and again
    rx.replaceWith = 'C';
    rx.replaceCount = 100;
    rx.start();
    EXPECT_EQ(t.send(t.file("r.bin", pattern(100)), timeParam(1, 2)), 5u);
    // Sent once, resent for the first two 'C', given up on the third.
    EXPECT_EQ(rx.packets.size(), 4u + 3u);
    EXPECT_EQ(t.writes().back(), kCancel);
}

// Unexpected bytes, one every 2 ms, after the start 'C' or after block 0.
struct Noise {
    uint32_t count;
    bool afterHeader;
    unsigned timeDivide;
    uint32_t outcome;
    size_t headers;  // block 0 packets sent
};

TEST(Ymodem, UnexpectedBytesResendAndFinallyGiveUp)
{
    const Noise cases[] = {
        // While waiting for 'C' nothing is resent; the 3000th gives up.
        {2999, false, 499, 3, 1},  // then 'C', block 0, silence
        {3000, false, 499, 4, 0},
        // After block 0: resent after the 500th, 1000th, ... 2500th; the 3000th gives up.
        {1200, true, 499, 3, 3},
        {3000, true, 499, 4, 6},
        // A divisor of 2^32 never resends and never gives up.
        {50, true, 4294967295u, 3, 1},
    };
    for (const Noise &c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + (c.afterHeader ? " after header" : " before"));
        // Each byte is read well before the next arrives, so no resend's purge drops one.
        Transfer t(0.05);
        auto noise = [&] {
            for (uint32_t i = 0; i < c.count; ++i)
                t.port.deliver("?", 2.0 * (i + 1));
        };
        bool armed = true;
        if (c.afterHeader) {
            t.port.onWrite = [&](int, const std::string &) {
                if (armed) {
                    armed = false;
                    noise();
                }
            };
            t.port.deliver("C");
        } else {
            noise();
            t.port.deliver("C", 2.0 * (c.count + 1));
        }
        EXPECT_EQ(t.send(t.file("z.bin", pattern(10)), timeParam(1, 999, c.timeDivide)), c.outcome);
        size_t headers = 0;
        for (const std::string &p : t.packets())
            headers += p.size() == 133 && p[1] == 0;
        EXPECT_EQ(headers, c.headers);
        EXPECT_EQ(t.writes().back(), kCancel);
    }
}

TEST(Ymodem, UnbuildableHeadersEndWithOutcomeFiveBeforeAnyBlock)
{
    struct Case {
        std::string name;
        std::string content;
        bool fits;
    } cases[] = {
        {std::string(123, 'n'), pattern(1000), true},  // 123 + zero + 4 digits = 128
        {std::string(124, 'n'), pattern(1000), false},
        {"empty.bin", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.size());
        Transfer t;
        SimYmodemReceiver rx(t.port);
        rx.start();
        const uint32_t outcome = t.send(t.file(c.name, c.content), timeParam(1));
        if (c.fits) {
            EXPECT_EQ(outcome, 2u);
            EXPECT_EQ(rx.fileName, c.name);
            continue;
        }
        EXPECT_EQ(outcome, 5u);
        EXPECT_EQ(t.port.written(), kCancel);
    }
    Transfer t;
    t.port.deliver("C");
    EXPECT_EQ(t.send(t.dir.filePath("absent").toStdString(), timeParam(1)), 5u);
    EXPECT_EQ(t.port.written(), kCancel);

    // Sizes and positions are 32-bit: a file of 4 GiB (sparse here) is refused unread.
    Transfer huge;
    const std::string path = huge.file("huge.bin", "");
    QFile f(QString::fromStdString(path));
    if (!f.resize(qint64(1) << 32))
        GTEST_SKIP() << "no sparse 4 GiB file here";
    huge.port.deliver("C");
    EXPECT_EQ(huge.send(path, timeParam(1)), 5u);
    EXPECT_EQ(huge.port.written(), kCancel);
    f.remove();
}

TEST(Ymodem, PortFailuresCancel)
{
    {
        Transfer t;
        t.port.close();
        testing::internal::CaptureStdout();
        EXPECT_EQ(t.send(t.file("f.bin", "x"), timeParam(1)), 3u);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(t.writes().empty());
    }
    Transfer t;
    SimYmodemReceiver rx(t.port);
    t.port.channel(FakePort::Main).writeResults = {0};  // block 0 does not go out
    rx.start();
    EXPECT_EQ(t.send(t.file("f.bin", "x"), timeParam(1)), 3u);
    EXPECT_EQ(t.protocol.m_error.m_code, 3);
    EXPECT_EQ(t.writes().back(), kCancel);
}

}  // namespace
