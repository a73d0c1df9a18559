// Both serial ports over a pseudo-terminal on the real clock: the Linux backend end to end,
// with the port log on.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>
#include <thread>

#include "platform/clock.h"
#include "port/serialkvxport.h"
#include "port/serialport.h"
#include "sim/pty_peer.h"
#include "sim/qt_log_capture.h"

using namespace kvx::platform;

namespace {

constexpr unsigned kCom = 7;

// Bytes a terminal in cooked mode would swallow or act on, among plain ones.
const std::string kControlBytes = std::string("\x11\x13\x1A\x00\x7F\xFF", 6) + "plain";

struct Output {
    std::string out, err;
};

template <class F>
Output outputOf(F &&f)
{
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    f();
    Output o;
    o.err = ::testing::internal::GetCapturedStderr();
    o.out = ::testing::internal::GetCapturedStdout();
    return o;
}

// Reads from the port until n bytes came or 20 s (real time) passed.
std::string readFor(CPort &port, size_t n)
{
    std::string got;
    const double end = realClock().monotonicMs() + 20000;
    while (got.size() < n && realClock().monotonicMs() < end) {
        char buffer[256];
        const int r = port.read(buffer, sizeof buffer);
        if (r > 0)
            got.append(buffer, size_t(r));
        else
            port.waitForData(20);
        if (r <= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return got;
}

}  // namespace

TEST(SerialPortPty, BytesBothWaysTraceAndHangUp)
{
    PtyPeer peer(kCom);
    ASSERT_TRUE(peer.ok()) << peer.error();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CSerialPort port;
    port.setSettings(AArray::fromJson(R"({"serialport": {"port-name": "COM7"}})"));
    outputOf([&] { ASSERT_TRUE(port.startLog(dir.filePath("io.log").toStdString(), false)); });

    Output o = outputOf([&] { ASSERT_TRUE(port.open()); });
    EXPECT_NE(o.out.find("---------Open Commport(Port:7,Driver Version:,Driver Date:,Provider:,"
                         "manufacturer:,Bandrate:112500,Stop bit:0,Parity:0)----------\n"),
              std::string::npos)
        << o.out;
    PtyLineSettings line;
    ASSERT_TRUE(peer.lineSettings(&line));
    EXPECT_EQ(line.baud, 112500u);

    // 40 bytes: the driver's trace shows them in 16-byte request pieces.
    std::string request = kControlBytes;
    while (request.size() < 40)
        request += char('a' + request.size() % 26);
    o = outputOf([&] { EXPECT_EQ(port.write(request.data(), uint32_t(request.size())), 40); });
    EXPECT_EQ(peer.receive(40), request);
    size_t pieces = 0;
    for (size_t at = 0; (at = o.out.find("Request:\t", at)) != std::string::npos; ++at)
        ++pieces;
    EXPECT_EQ(pieces, 3u) << o.out;
    EXPECT_NE(o.out.find("\t11 13 1a 00 7f ff "), std::string::npos) << o.out;

    // Answers come through the receive thread, which reports them to the trace.
    o = outputOf([&] {
        ASSERT_TRUE(peer.send(kControlBytes));
        EXPECT_EQ(readFor(port, kControlBytes.size()), kControlBytes);
    });
    EXPECT_NE(o.out.find("Answer:\t"), std::string::npos) << o.out;

    // A hang-up: reads give 0, a write comes back within its bound.
    peer.hangUp();
    char buffer[8];
    EXPECT_EQ(port.read(buffer, sizeof buffer), 0);
    const double start = realClock().monotonicMs();
    outputOf([&] { EXPECT_LE(port.write("xyz", 3), 3); });
    EXPECT_LT(realClock().monotonicMs() - start, 15000.0);
    outputOf([&] { port.close(); });
}

TEST(SerialKvxPortPty, BytesBothWaysCodesAndBanners)
{
    PtyPeer peer(kCom);
    ASSERT_TRUE(peer.ok()) << peer.error();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto port = std::make_unique<CSerialKvxPort>();
    port->setSettings(AArray::fromJson(R"({"serialport": {"port-name": "COM7", "stopbit": 1}})"));
    outputOf([&] { ASSERT_TRUE(port->startLog(dir.filePath("io.log").toStdString(), false)); });

    // Opened from a plain thread without a Qt event loop: no Qt warning.
    QtLogCapture log;
    Output o;
    std::thread opener([&] { o = outputOf([&] { EXPECT_TRUE(port->open()); }); });
    opener.join();
    EXPECT_TRUE(log.messages().empty());
    EXPECT_NE(o.out.find("---------Open Commport(Port:COM7,Bandrate:112500,Stop bit:1,Parity:0)"
                         "----------\n"),
              std::string::npos)
        << o.out;
    // Stop code 1 (one and a half) sets two stop bits on the line and reads back as 1.
    PtyLineSettings line;
    ASSERT_TRUE(peer.lineSettings(&line));
    EXPECT_TRUE(line.twoStopBits);
    EXPECT_EQ(line.baud, 112500u);
    EXPECT_EQ(port->settings().get("serialport").m_table->get("stopbit").toInt(), 1);

    o = outputOf([&] {
        EXPECT_EQ(port->write(kControlBytes.data(), uint32_t(kControlBytes.size())),
                  int(kControlBytes.size()));
    });
    EXPECT_EQ(peer.receive(kControlBytes.size()), kControlBytes);
    ASSERT_TRUE(peer.send(kControlBytes));
    o = outputOf([&] { EXPECT_EQ(readFor(*port, kControlBytes.size()), kControlBytes); });
    EXPECT_NE(o.out.find("Answer:\t"), std::string::npos) << o.out;

    // The peer hangs up: the write fails with the two warnings and gives 0.
    peer.hangUp();
    int n = -1;
    o = outputOf([&] { n = port->write("x", 1); });
    EXPECT_EQ(n, 0);
    EXPECT_EQ(o.err, "Failed to write the data to port COM7, error: Input/output error\n");
    const std::vector<std::string> warnings = log.texts(QtWarningMsg);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "[Error] [ writeData_sys :: 259 ]  has error(LastErrorCode: 5 ;");
    EXPECT_EQ(warnings[1], "CommErrorCode: \"na).\"");

    // Destruction closes with the banner in the trace.
    o = outputOf([&] { port.reset(); });
    EXPECT_NE(o.out.find("--------Close COM7--------"), std::string::npos) << o.out;
}

TEST(SerialKvxPortPty, PtyRefusesOtherFrames)
{
    PtyPeer peer(kCom);
    ASSERT_TRUE(peer.ok()) << peer.error();
    struct Case {
        const char *json;
    };
    const Case cases[] = {{R"({"port-name": "COM7", "datasize": 7})"},
                          {R"({"port-name": "COM7", "paritybit": 2})"}};
    for (const Case &c : cases) {
        CSerialKvxPort port;
        port.setSettings(AArray::fromJson(c.json));
        const Output o = outputOf([&] { EXPECT_FALSE(port.open()); });
        EXPECT_EQ(o.err, "Fail to open COM7(Invalid argument).") << c.json;
    }
}
