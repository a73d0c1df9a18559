#include "base/iorecorder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

const std::string kHeader =
    "<html><head>\n<meta HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; CHARSET=UTF-8\">"
    "</head><body><!--StartFragment --><PRE><CODE>\n";
const std::string kFooter = "</CODE></PRE></body></html>";

std::string bold(const std::string &t)
{
    return "<P><FONT face=\"Courier New\" color=\"#000000\"><B>" + t + "</B></FONT></P>\n";
}
std::string plain(const std::string &t)
{
    return "<P><FONT face=\"Courier New\" color=\"#000000\">" + t + "</FONT></P>\n";
}
std::string red(const std::string &t)
{
    return "<P><FONT face=\"Courier New\" color=\"#ff0000\">" + t + "</FONT></P>\n";
}
std::string blue(const std::string &t)
{
    return "<P><FONT face=\"Courier New\" color=\"#0000ff\">" + t + "</FONT></P>\n";
}
std::string blanks(size_t n) { return std::string(n, ' '); }

std::string readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll().toStdString();
}

void writeFile(const QString &path, const std::string &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), qint64(text.size()));
}

// Exports a log text through a recorder and gives the page.
std::string exportLog(const QTemporaryDir &dir, const std::string &log)
{
    const QString path = dir.filePath("IO0.log");
    writeFile(path, log);
    CIoRecorder recorder;
    ::testing::internal::CaptureStdout();
    recorder.startRecording(path.toStdString().c_str(), false);
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(recorder.exportHtml());
    return readFile(path + ".html");
}

const std::string kFull16 =
    "\t00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \t................\n";
const std::string kBlock16 = "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \t................\n";

TEST(TraceHtml, EntriesBecomeTitlesAndColouredBlocks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string log = "Request:\t(0.5  ms)\t0.5\n" + kFull16 + "\t41 42 43 44 " + blanks(36)
                            + "\tABCD\nAnswer:\t(1.25  ms)\t1.75\n\t61 62 63 " + blanks(39)
                            + "\tabc\n";
    EXPECT_EQ(exportLog(dir, log),
              kHeader + bold("Request:0.5")
                  + red(kBlock16 + "41 42 43 44 " + blanks(36) + "\tABCD" + blanks(12) + "\n")
                  + bold("Answer:1.25")
                  + blue("61 62 63 " + blanks(39) + "\tabc" + blanks(13) + "\n") + kFooter);
}

TEST(TraceHtml, LineKinds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char *what;
        std::string log;
        std::string body;
    } cases[] = {
        {"headers of one name merge",
         "Request:\t(0.5  ms)\t0.5\n\t01 \t.\nRequest:\t(0.25  ms)\t0.75\n\t02 \t.\n",
         bold("Request:0.75") + red("01 02 " + blanks(42) + "\t.." + blanks(14) + "\n")},
        {"plain lines are escaped and get a blank", "a & \"b\" <c>\n",
         plain("a &amp; &quot;b&quot; &lt;c&gt; ")},
        {"a dump before any header is dropped; a header without dumps",
         "\t41 \tA\nAnswer:\t(2  ms)\t2\n", bold("Answer:2") + blue("")},
        {"only Answer is blue", "Reply: 3 ms\n\t41 \tA\n",
         bold("Reply:3") + red("41 " + blanks(45) + "\tA" + blanks(15) + "\n")},
        {"exponent times match no header", "Request:\t(1e+06  ms)\t1e+06\n",
         plain("Request:\t(1e+06  ms)\t1e+06 ")},
        {"a token that is no hex pair", "Answer:\t(1  ms)\t1\n\t41 zz \t\n",
         bold("Answer:1") + blue("41 zz " + blanks(42) + "\tA." + blanks(14) + "\n")},
        {"CR LF ends and empty lines", "Request:\t(1  ms)\t1\r\n\r\n\n\t41 \tA\r\n",
         bold("Request:1") + red("41 " + blanks(45) + "\tA" + blanks(15) + "\n")},
        {"a line longer than 255 characters", std::string(300, 'x') + "\nAnswer: 1 ms\n",
         plain(std::string(300, 'x') + " ") + bold("Answer:1") + blue("")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(exportLog(dir, c.log), kHeader + c.body + kFooter) << c.what;
}

TEST(TraceHtml, RecorderOutputWithItsTimePrefix)
{
    // Printed lines carry the time prefix: headers and first dump lines become plain
    // paragraphs, and further dump lines join the paragraph of their first line.
    kvx::platform::ScopedVirtualClock clock(0.0);
    clock->setLocalTime(kvx::platform::LocalTime{2024, 1, 2, 3, 4, 5, 0});
    CIoRecorder recorder;
    ::testing::internal::CaptureStdout();
    recorder.startRecording(nullptr, false);
    clock->advance(2.0);
    std::string bytes17(17, 'A');
    recorder.recordData(bytes17.data(), 17, 1);
    const std::string printed = ::testing::internal::GetCapturedStdout();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string P = "[03:04:05][KVX_IO]";
    const std::string row = "41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 ";
    EXPECT_EQ(exportLog(dir, printed),
              kHeader
                  + plain(P + "***************Start Recording(2024-1-2 3:4:5)***************" + " ")
                  + plain(P + "Answer:\t(2  ms)\t2 ")
                  + plain(P + "\t" + row + "\tAAAAAAAAAAAAAAAA " + "41 ") + kFooter);
}

TEST(TraceHtml, FileNames)
{
    const struct {
        const char *log;
        const char *html;
    } cases[] = {
        {"C:\\logs\\IO3.log", "C:\\logs/IO3.log.html"},
        {"/tmp/a/IO0.log", "/tmp/a/IO0.log.html"},
        {"trace.log", "trace.log.html"},
        {"/trace.log", "/trace.log.html"},
        {"a/", "a/.html"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CIoRecorder::htmlFileNameFor(c.log), c.html) << c.log;
    const std::string longDir = "/" + std::string(300, 'd');
    EXPECT_EQ(CIoRecorder::htmlFileNameFor(longDir + "/IO1.log"), longDir + "/IO1.log.html");

    // A bare name is exported next to the log, in the current folder.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    writeFile("trace.log", "hello\n");
    CIoRecorder recorder("trace.log");
    EXPECT_TRUE(recorder.exportHtml());
    EXPECT_EQ(readFile(dir.filePath("trace.log.html")), kHeader + plain("hello ") + kFooter);
    QDir::setCurrent(previous);

    // No log file: false, and no page.
    CIoRecorder missing(dir.filePath("none.log").toStdString().c_str());
    EXPECT_FALSE(missing.exportHtml());
    EXPECT_FALSE(QFile::exists(dir.filePath("none.log.html")));
    CIoRecorder unnamed;
    EXPECT_FALSE(unnamed.exportHtml());
    // A page that cannot be written still counts as an export.
    ASSERT_TRUE(QDir(dir.path()).mkdir("busy.log.html"));
    writeFile(dir.filePath("busy.log"), "x\n");
    CIoRecorder busy(dir.filePath("busy.log").toStdString().c_str());
    EXPECT_TRUE(busy.exportHtml());
}

TEST(TraceHtml, HelpersEscapeAndReplace)
{
    EXPECT_EQ(CIoRecorder::replaceAll("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(CIoRecorder::replaceAll("", "a", "b"), "");
    EXPECT_EQ(CIoRecorder::replaceAll(std::string("a&\0&", 4), "&", "+"), "a+");
    std::string text = "&amp;<\">";
    CIoRecorder::htmlEscape(text);
    EXPECT_EQ(text, "&amp;amp;&lt;&quot;&gt;");
    std::string block = "x";
    CIoRecorder::renderHexLine(block, "");
    EXPECT_EQ(block, "");
}

bool runningAsRoot()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("Uid:")) {
            const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
            return ids.size() > 1 && ids[1] == "0";  // effective uid
        }
    }
    return false;
}

TEST(TraceHtml, PageRendersInHeadlessChromium)
{
    const QString chromium = QStandardPaths::findExecutable("chromium");
    if (chromium.isEmpty())
        GTEST_SKIP() << "chromium is not installed";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string log = "Request:\t(0.5  ms)\t0.5\n" + kFull16
                            + "Request:\t(0.25  ms)\t0.75\n\t3c 26 3e \t<&>\n"
                              "Answer:\t(1.25  ms)\t2\n\t6f 6b \tok\nplain <text>\n";
    const std::string page = exportLog(dir, log);
    ASSERT_NE(page, "<missing>");

    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    QStringList args{"--headless",
                     "--disable-gpu",
                     "--no-first-run",
                     "--disable-background-networking",
                     "--disable-component-update",
                     "--disable-sync",
                     "--user-data-dir=" + profile.path(),
                     "--dump-dom"};
    if (runningAsRoot())
        args << "--no-sandbox";
    args << QUrl::fromLocalFile(dir.filePath("IO0.log.html")).toString();
    QProcess process;
    process.start(chromium, args);
    ASSERT_TRUE(process.waitForFinished(120000)) << "chromium did not finish";
    const QString dom = QString::fromUtf8(process.readAllStandardOutput());
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    // The DOM holds the merged, coloured entries and the escaped texts as text again.
    EXPECT_TRUE(dom.contains("<b>Request:0.75</b>")) << dom.toStdString();
    EXPECT_TRUE(dom.contains("<b>Answer:1.25</b>"));
    EXPECT_TRUE(dom.contains(
        QRegularExpression("color=\"#ff0000\">00 01 02 [^<]*3c 26 3e [^<]*&lt;&amp;&gt;")));
    EXPECT_TRUE(dom.contains(QRegularExpression("color=\"#0000ff\">6f 6b [^<]*ok")));
    EXPECT_TRUE(dom.contains("plain &lt;text&gt;"));
    EXPECT_EQ(dom.count("<p>"), 5);
}

}  // namespace
