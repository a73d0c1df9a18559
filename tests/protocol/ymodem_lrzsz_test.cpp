// A file sent over a pseudo-terminal to lrzsz's rb, a standard YMODEM receiver written
// elsewhere, arrives byte for byte. The receiver is a real process, so this runs on the real
// clock (rb itself waits about three seconds in all: a second before its first 'C', one after
// the EOT and one before asking for the next header).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <string>

#include "protocol/rosprotocol.h"
#include "sim/pty_port.h"

namespace {

TEST(YmodemLrzsz, StandardReceiverGetsTheFileByteForByte)
{
    const QString rb = QStringLiteral("/usr/bin/rb");
    if (!QFileInfo(rb).isExecutable())
        GTEST_SKIP() << "lrzsz is not installed";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir("in"));
    // Every byte value, the line-control ones included, and a short last block.
    QByteArray content;
    for (int i = 0; i < 5000; ++i)
        content.append(char((i * 131 + i / 256) & 0xFF));
    const QString source = dir.filePath("fw.bin");
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    PtyPort port;
    ASSERT_TRUE(port.open()) << port.openError();
    port.turnaroundMs = 5.0;
    CRosProtocol protocol(&port);

    QProcess receiver;
    receiver.setWorkingDirectory(dir.filePath("in"));
    receiver.setStandardInputFile(QString::fromStdString(port.peerInputPath()));
    receiver.setStandardOutputFile(QString::fromStdString(port.peerOutputPath()),
                                   QIODevice::Append);
    receiver.setStandardErrorFile(dir.filePath("rb.log"));
    receiver.start(rb, {"--ymodem", "-b", "-vv", "-R"});
    ASSERT_TRUE(receiver.waitForStarted(5000));
    port.peerPid = receiver.processId();

    const char *timeParam = R"({"timeDivide": 499, "timeMax": 5, "errorMax": 999, "isBurn": 1})";
    const bool sent = protocol.sendFile(source.toLocal8Bit().constData(), 1, timeParam);
    const bool finished = receiver.waitForFinished(15000);
    if (!finished)
        receiver.kill();
    QFile log(dir.filePath("rb.log"));
    log.open(QIODevice::ReadOnly);
    const std::string rbLog = log.readAll().toStdString();
    EXPECT_TRUE(sent) << rbLog;
    EXPECT_TRUE(finished);
    EXPECT_EQ(receiver.exitCode(), 0) << rbLog;

    QFile received(dir.filePath("in/fw.bin"));
    ASSERT_TRUE(received.open(QIODevice::ReadOnly)) << rbLog;
    EXPECT_TRUE(received.readAll() == content);
}

}  // namespace
