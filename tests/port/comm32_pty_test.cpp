// The comm driver over a pseudo-terminal on the real clock: the Linux backend end to end.
#include "port/comm32.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/comports.h"
#include "sim/pty_peer.h"

using namespace kvx::platform;

namespace {

// COM number shared by the tests; it comes back as COM11 in the hang-up text, and kCom + 1 is free
// for paths that are no terminal.
constexpr unsigned kCom = 11;

// Returns the 256 byte values in order, among them NUL, CR, LF and the XON/XOFF codes 0x11 and
// 0x13 that a terminal outside raw mode would change or swallow. The counter is an int because an
// 8-bit one would wrap at 255 and loop forever.
std::string everyByte()
{
    std::string s;
    for (int i = 0; i < 256; ++i)
        s.push_back(char(i));
    return s;
}

// Collects at least n bytes, or what has come when ms milliseconds have passed; a short result
// then fails the caller's comparison. Reads are not cut to n, so surplus bytes show up as well.
std::string readFor(CComm32 &d, size_t n, double ms = 20000)
{
    std::string got;
    const double end = monotonicMs() + ms;
    while (got.size() < n && monotonicMs() < end) {
        uint8_t buffer[4096];
        const int32_t r = d.read(buffer, sizeof buffer);
        got.append(reinterpret_cast<char *>(buffer), size_t(r));
        if (r == 0)
            d.waitForData(100);
    }
    return got;
}

TEST(Comm32Pty, EveryByteBothWays)
{
    PtyPeer peer(kCom);
    ASSERT_TRUE(peer.ok()) << peer.error();
    CComm32 d;
    d.init(int32_t(kCom));
    d.setDtr(true);  // a pty has no modem lines: the open goes on without them
    ASSERT_EQ(d.open(), 0u);
    EXPECT_FALSE(d.escape(LineSetRts));
    EXPECT_FALSE(d.cts());

    const std::string all = everyByte();
    EXPECT_EQ(d.Write(reinterpret_cast<const uint8_t *>(all.data()), 256), 256u);
    EXPECT_EQ(peer.receive(256), all);
    ASSERT_TRUE(peer.send(all));
    EXPECT_EQ(readFor(d, 256), all);

    // A silent line costs the receive thread no turn: once it is back in its wait (no turn for
    // 50 ms), it stays there.
    uint64_t turns = d.receiveTurns();
    // Five equal readings in a row, 10 ms apart, count as settled; a change starts the count
    // again. After 500 rounds, about 5 s, the loop gives up and the check below decides.
    for (int quiet = 0, i = 0; quiet < 5 && i < 500; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const uint64_t now = d.receiveTurns();
        quiet = now == turns ? quiet + 1 : 0;
        turns = now;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(d.receiveTurns(), turns);
    EXPECT_EQ(d.close(), 0u);
}

TEST(Comm32Pty, LineSettingsReadBackThroughTheMaster)
{
    PtyPeer peer(kCom);
    ASSERT_TRUE(peer.ok()) << peer.error();
    struct Case {
        uint32_t baud;
        uint8_t stopBits;
        int flow;
        bool two, hardware, xon;
    };
    // Stop bits 1 and 2 both read back as two, flow 3 as hardware, 4 as XON/XOFF and 6 as both.
    // 112500 is no standard termios rate, so it shows that odd rates get through exactly.
    const Case cases[] = {
        {112500, 0, 0, false, false, false}, {4000000, 2, 0, true, false, false},
        {9600, 1, 3, true, true, false},     {115200, 0, 4, false, false, true},
        {57600, 0, 6, false, true, true},
    };
    for (const Case &c : cases) {
        CComm32 d;
        d.init(int32_t(kCom));
        d.setBaudRate(c.baud);
        d.setStopBits(c.stopBits);
        d.setFlowControl(c.flow);
        ASSERT_EQ(d.open(), 0u) << c.baud;
        PtyLineSettings line;
        ASSERT_TRUE(peer.lineSettings(&line));
        EXPECT_EQ(line.baud, c.baud);
        EXPECT_EQ(line.dataBits, 8);
        EXPECT_FALSE(line.parity);
        EXPECT_EQ(line.twoStopBits, c.two) << c.baud;
        EXPECT_EQ(line.hardwareFlow, c.hardware) << c.baud;
        EXPECT_EQ(line.xonOutput, c.xon) << c.baud;
        EXPECT_EQ(line.xonInput, c.xon) << c.baud;
        EXPECT_EQ(d.flowControl(), c.flow);
        EXPECT_EQ(d.close(), 0u);
    }
    // A pty keeps only 8 data bits without parity: the settings cannot be applied.
    CComm32 d;
    d.init(int32_t(kCom));
    d.setParity(2);
    testing::internal::CaptureStdout();
    EXPECT_EQ(d.open(), 8u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "COM Error Code:22\n");
}

TEST(Comm32Pty, WhatIsNoTerminalDoesNotOpen)
{
    PtyPeer peer(kCom);
    ASSERT_TRUE(peer.ok()) << peer.error();
    QTemporaryDir dir;
    QFile file(dir.filePath("file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    for (const std::string &path : {file.fileName().toStdString(), dir.path().toStdString(),
                                    dir.filePath("gone").toStdString()}) {
        setComPortPath(kCom + 1, path);
        CComm32 d;
        d.init(int32_t(kCom + 1));
        EXPECT_EQ(d.open(), 4u) << path;
    }
    setComPortPath(kCom + 1, "");
    // A failed open must not create the missing file.
    EXPECT_FALSE(QFile::exists(dir.filePath("gone")));

    // The port has one owner at a time: the second driver gets 4 while the first holds it and
    // opens once the first has closed.
    CComm32 first, second;
    first.init(int32_t(kCom));
    second.init(int32_t(kCom));
    ASSERT_EQ(first.open(), 0u);
    EXPECT_EQ(second.open(), 4u);
    EXPECT_EQ(first.close(), 0u);
    EXPECT_EQ(second.open(), 0u);
}

TEST(Comm32Pty, HangUpEndsReceptionAndBoundsWrites)
{
    PtyPeer peer(kCom);
    ASSERT_TRUE(peer.ok()) << peer.error();
    CComm32 d;
    d.init(int32_t(kCom));
    ASSERT_EQ(d.open(), 0u);
    testing::internal::CaptureStdout();
    peer.hangUp();
    const double end = monotonicMs() + 20000;
    while (monotonicMs() < end && d.receiveTurns() < 1)
        sleepMs(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double start = monotonicMs();
    const std::string data(64, 'w');
    // How much the dead line still takes is left open; what counts is that Write comes back short
    // and within 10 s instead of hanging.
    EXPECT_LT(d.Write(reinterpret_cast<const uint8_t *>(data.data()), 64), 64u);
    EXPECT_LT(monotonicMs() - start, 10000.0);
    uint8_t b[4];
    EXPECT_EQ(d.read(b, 4), 0);
    EXPECT_EQ(d.close(), 0u);
    const std::string out = testing::internal::GetCapturedStdout();
    // Searched for rather than compared whole, since the failing Write may print error lines of
    // its own to the same output.
    EXPECT_NE(
        out.find("[Error][_ReadThread::139]COM11 has error(LastErrorCode:5;CommErrorCode:na)."),
        std::string::npos)
        << out;
}

}  // namespace
