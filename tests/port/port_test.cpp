#include "port/port.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "base/iorecorder.h"
#include "platform/clock.h"
#include "sim/fake_port.h"

namespace {

template <class F>
std::string stdoutOf(F &&f)
{
    ::testing::internal::CaptureStdout();
    f();
    return ::testing::internal::GetCapturedStdout();
}

std::string readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<missing>";
}

void writeFile(const QString &path, const char *text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

class PortLog : public ::testing::Test {
protected:
    PortLog() : clock(0.0) { EXPECT_TRUE(dir.isValid()); }
    std::string logName(const char *name) const { return dir.filePath(name).toStdString(); }

    // Every hook form once; the trace they leave.
    static std::string allHooks()
    {
        return stdoutOf([] {
            CPort::logRequest("AB", 2);
            CPort::logAnswer("C", 1);
            CPort::logRequest("Xbroken", CPort::LOG_TEXT);
            CPort::logAnswer("!slow", CPort::LOG_TEXT);
            CPort::logRequest("", 0);
            CPort::logAnswer(nullptr, 5);
            CPort::logRequest(nullptr, CPort::LOG_TEXT);
        });
    }

    kvx::platform::ScopedVirtualClock clock;
    QTemporaryDir dir;
};

TEST_F(PortLog, HooksRecordOnlyWhileTheCurrentPortLogs)
{
    FakePort port;
    EXPECT_EQ(allHooks(), "");

    std::string banner = stdoutOf([&] { EXPECT_TRUE(port.startLog(logName("IO0.log"), true)); });
    EXPECT_NE(banner.find("[KVX_IO]***************Start Recording("), std::string::npos);
    EXPECT_TRUE(port.isLogging());
    EXPECT_TRUE(port.ioLog);
    EXPECT_EQ(g_ioRecorder.logFileName(), logName("IO0.log"));

    const std::string trace = allHooks();
    const std::string P = "[12:00:00][KVX_IO]";
    EXPECT_EQ(trace, P + "Request:\t(0  ms)\t0\n\n" + P + "\t41 42 " + std::string(42, ' ')
                         + "\tAB\n\n\n" + P + "Answer:\t(0  ms)\t0\n\n" + P + "\t43 "
                         + std::string(45, ' ') + "\tC\n\n\n" + P + "Error:broken\n" + P
                         + "Warning:slow\n");

    banner = stdoutOf([&] { port.stopLog(); });
    EXPECT_NE(banner.find("***************Stop Recording("), std::string::npos);
    EXPECT_FALSE(port.isLogging());
    EXPECT_FALSE(port.ioLog);
    EXPECT_EQ(allHooks(), "");
}

TEST_F(PortLog, OnlyTheLastConstructedPortCounts)
{
    auto first = std::make_unique<FakePort>();
    stdoutOf([&] { first->startLog(logName("a.log"), false); });
    EXPECT_NE(allHooks(), "");

    // A newer port that does not log silences the older one.
    auto second = std::make_unique<FakePort>();
    EXPECT_EQ(g_currentPort, second.get());
    EXPECT_EQ(allHooks(), "");
    stdoutOf([&] { second->startLog(logName("b.log"), false); });
    EXPECT_NE(allHooks(), "");

    // Destroying either port leaves no current port, until one is constructed again.
    first.reset();
    EXPECT_EQ(g_currentPort, nullptr);
    EXPECT_TRUE(second->isLogging());
    EXPECT_EQ(allHooks(), "");
    FakePort third;
    EXPECT_EQ(g_currentPort, &third);
    EXPECT_EQ(allHooks(), "");
    second.reset();
    EXPECT_EQ(g_currentPort, nullptr);
}

TEST_F(PortLog, FailedStartKeepsTheLogOffAndThePreviousName)
{
    FakePort port;
    stdoutOf([&] {
        ASSERT_TRUE(port.startLog(logName("good.log"), false));
        port.stopLog();
    });
    port.throwOnEnableIoLog = true;
    stdoutOf([&] { EXPECT_FALSE(port.startLog(logName("other.log"), false)); });
    EXPECT_FALSE(port.isLogging());
    EXPECT_EQ(allHooks(), "");

    // clearLog works on the name kept from the good start.
    writeFile(dir.filePath("good.log"), "old trace\n");
    writeFile(dir.filePath("other.log"), "keep\n");
    port.clearLog();
    EXPECT_EQ(readFile(dir.filePath("good.log")), "");
    EXPECT_EQ(readFile(dir.filePath("other.log")), "keep\n");

    // A name whose folder is missing, and no name at all, are left alone.
    FakePort nameless;
    nameless.clearLog();
    stdoutOf([&] { nameless.startLog(logName("none/x.log"), false); });
    nameless.clearLog();
    EXPECT_FALSE(QDir(dir.filePath("none")).exists());
    stdoutOf([&] { nameless.stopLog(); });
}

TEST_F(PortLog, HtmlExportForms)
{
    FakePort port;
    stdoutOf([&] { port.startLog(logName("IO1.log"), false); });
    EXPECT_TRUE(port.exportLogHtml());  // no log file yet: this form still says true
    EXPECT_FALSE(port.exportLogHtmlChecked());
    EXPECT_FALSE(QFile::exists(dir.filePath("IO1.log.html")));

    writeFile(dir.filePath("IO1.log"), "Answer:\t(1  ms)\t1\n\t6f 6b \tok\n");
    EXPECT_TRUE(port.exportLogHtmlChecked());
    const std::string page = readFile(dir.filePath("IO1.log.html"));
    EXPECT_NE(page.find("<B>Answer:1</B>"), std::string::npos);
    EXPECT_NE(page.find("color=\"#0000ff\">6f 6b "), std::string::npos);
    stdoutOf([&] { port.stopLog(); });
}

TEST_F(PortLog, EntriesFromSeveralThreadsDoNotInterleave)
{
    FakePort port;
    stdoutOf([&] { port.startLog(logName("IO2.log"), false); });
    const std::string trace = stdoutOf([] {
        std::vector<std::thread> threads;
        for (char c : {'a', 'b', 'c', 'd'}) {
            threads.emplace_back([c] {
                const std::string bytes(5, c);
                for (int i = 0; i < 50; ++i)
                    CPort::logRequest(bytes.data(), uint32_t(bytes.size()));
            });
        }
        for (std::thread &t : threads)
            t.join();
    });
    stdoutOf([&] { port.stopLog(); });

    // Each header is followed by its own dump line.
    int entries = 0;
    size_t at = 0;
    while ((at = trace.find("Request:", at)) != std::string::npos) {
        const size_t dump = trace.find("[KVX_IO]\t", at);
        ASSERT_NE(dump, std::string::npos);
        EXPECT_EQ(trace.find("Request:", at + 1) > dump, true);
        ++entries;
        at = dump;
    }
    EXPECT_EQ(entries, 200);
}

TEST(Port, DefaultsOfThePortInterface)
{
    FakePort port;
    std::vector<std::string> names{"stale"};
    EXPECT_EQ(port.portNames(names), 0);
    EXPECT_TRUE(names.empty());
    char reply[4] = {};
    EXPECT_EQ(port.writeAndRead("ab", 2, reply, 4), 0);
    EXPECT_EQ(port.connect(), 0);
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(port.isLogging());
    EXPECT_EQ(port.m_error.m_code, 0);

    // setLogFile opens (and empties) a stream that nothing writes to.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeFile(dir.filePath("own.log"), "before");
    port.setLogFile(dir.filePath("own.log").toStdString(), true);
    port.setLogFile(dir.filePath("own.log").toStdString(), false);
    EXPECT_EQ(readFile(dir.filePath("own.log")), "");
    port.setLogFile(dir.filePath("no/such.log").toStdString(), true);
    port.setLogFile("", false);
}

}  // namespace
