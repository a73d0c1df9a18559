// Version-2 device files against the simulated bridge's file system: ranges of a device file,
// whole-file copies both ways with their chunking, retries, progress and failure messages.
// PC paths are drive-letter paths; the tests run in a temporary folder, so "C:/a.bin" is the
// file a.bin in a folder "C:" there.
#include "protocol/roscmdv2protocol.h"

#include "rosv2_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using kvx::sim::Bytes;
using kvx::sim::SimBridge;

namespace {

using V2 = BridgeSetup<CRosCmdV2Protocol>;

// Runs the test in a fresh folder.
struct InTempDir {
    QTemporaryDir dir;
    QString previous = QDir::currentPath();
    InTempDir() { QDir::setCurrent(dir.path()); }
    ~InTempDir() { QDir::setCurrent(previous); }
};

Bytes pattern(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 7 + i / 256);
    return b;
}

void writePcFile(const QString &path, const Bytes &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char *>(content.data()), qint64(content.size()));
}

Bytes readPcFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray a = f.readAll();
    return Bytes(a.begin(), a.end());
}

uint32_t be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// (sub-command, offset, count or data length) of every file chunk frame the bridge received.
struct Chunk {
    uint8_t sub;
    uint32_t offset;
    uint32_t count;
    bool operator==(const Chunk &o) const
    {
        return sub == o.sub && offset == o.offset && count == o.count;
    }
};

std::vector<Chunk> chunks(const SimBridge &b)
{
    std::vector<Chunk> out;
    for (const auto &r : b.requests()) {
        const Bytes p = r.payload();
        if (r.command() != 0xCB || p.size() < 5 || (p[0] != 0x01 && p[0] != 0x03))
            continue;
        out.push_back(
            {p[0], be32(p.data() + 1), p[0] == 0x01 ? be32(p.data() + 5) : uint32_t(p.size() - 5)});
    }
    return out;
}

const Bytes kClose = {0xCB, 0x01, 0x02, 0x32};

std::vector<double> g_own;
std::vector<float> g_global;
void ownProgress(double f, const std::string &) { g_own.push_back(f); }
void globalProgress(float f) { g_global.push_back(f); }

struct ProgressCapture {
    KvxProgressCallback previous = g_progressCallback;
    explicit ProgressCapture(CProtocol &p)
    {
        g_own.clear();
        g_global.clear();
        p.setProgressCallback(ownProgress, 0.0, 1.0);
        g_progressCallback = globalProgress;
    }
    ~ProgressCapture() { g_progressCallback = previous; }
};

}  // namespace

TEST(RosV2Files, PcPathsAndDirections)
{
    const std::pair<const char *, bool> paths[] = {
        {"C:/data/a.bin", true}, {"D:\\a.bin", true}, {"_://x", true},  {"1:\\/x", true},
        {"/tmp/a.bin", false},   {"C:", false},       {"CC:/x", false}, {"C:a", false},
        {"a.bin", false},        {"", false},         {" C:/x", false},
    };
    for (const auto &p : paths)
        EXPECT_EQ(CRosCmdV2Protocol::isPcPath(p.first), p.second) << p.first;

    struct Case {
        const char *from;
        const char *to;
        bool ok;
        size_t frames;
    };
    const Case cases[] = {
        {"C:/data/a.bin", "/tmp/a.bin", true, 3},  // create, one chunk, close
        {"/tmp/a.bin", "D:\\a.bin", true, 3},      // open, one chunk, close
        {"C:/a", "D:/b", false, 0},
        {"/a", "/b", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        InTempDir tmp;
        writePcFile("C:/data/a.bin", {1, 2, 3});
        QDir().mkpath("D:");
        V2 s;
        s.bridge.setFile("/tmp/a.bin", {4, 5});
        s.bridge.setFile("/a", {6});
        EXPECT_EQ(s.protocol.copyFile(c.from, c.to), c.ok);
        EXPECT_EQ(s.frames().size(), c.frames);
    }
    InTempDir tmp;
    QDir().mkpath("D:");
    V2 s;
    s.bridge.setFile("/tmp/a.bin", {4, 5});
    ASSERT_TRUE(s.protocol.copyFile("/tmp/a.bin", "D:\\a.bin"));
    EXPECT_EQ(readPcFile("D:/a.bin"), (Bytes{4, 5})) << "'\\' read as '/'";
    EXPECT_FALSE(s.protocol.copyFile(nullptr, "/b"));
    EXPECT_EQ(s.protocol.error().m_code, 2);
}

TEST(RosV2Files, CopyBothWaysByteForByte)
{
    struct Case {
        size_t size;
        std::vector<Chunk> reads;
    };
    const Case cases[] = {
        {1, {{1, 0, 1}}},
        {2046, {{1, 0, 2046}}},
        {2047, {{1, 0, 2046}, {1, 2046, 1}}},
        {5000, {{1, 0, 2046}, {1, 2046, 2046}, {1, 4092, 908}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        InTempDir tmp;
        const Bytes content = pattern(c.size);
        V2 s;
        writePcFile("C:/in.bin", content);
        ASSERT_TRUE(s.protocol.copyFile("C:/in.bin", "/fs/copy.bin"));
        EXPECT_EQ(s.bridge.file("/fs/copy.bin"), content);
        std::vector<Chunk> writes = c.reads;
        for (Chunk &w : writes)
            w.sub = 3;
        EXPECT_EQ(chunks(s.bridge), writes);
        auto frames = s.frames();
        EXPECT_EQ(frames.front(), SimBridge::frame(0xCB, {0x05, '/', 'f', 's', '/', 'c', 'o', 'p',
                                                          'y', '.', 'b', 'i', 'n', 0x00}));
        EXPECT_EQ(frames.back(), kClose);

        s.bridge.clearLog();
        QDir().mkpath("E:");
        ASSERT_TRUE(s.protocol.copyFile("/fs/copy.bin", "E:/out.bin"));
        EXPECT_EQ(readPcFile("E:/out.bin"), content);
        EXPECT_EQ(chunks(s.bridge), c.reads);
        EXPECT_EQ(s.frames().back(), kClose);
        EXPECT_FALSE(s.bridge.fileOpen());
        EXPECT_TRUE(s.bridge.requestErrors().empty());
    }
}

TEST(RosV2Files, EmptyFiles)
{
    InTempDir tmp;
    V2 s;
    writePcFile("C:/empty", {});
    EXPECT_FALSE(s.protocol.copyFile("C:/empty", "/e"));
    EXPECT_EQ(s.protocol.error().m_message, "");
    EXPECT_EQ(s.frames().back(), kClose);
    EXPECT_TRUE(chunks(s.bridge).empty());

    s.bridge.setFile("/e", {});
    EXPECT_FALSE(s.protocol.copyFile("/e", "C:/back"));
    EXPECT_EQ(s.protocol.error().m_message, "Fail to read file content!");
    EXPECT_EQ(s.frames().back(), kClose);
}

TEST(RosV2Files, RangesOfADeviceFile)
{
    V2 s;
    const Bytes content = pattern(5000);
    s.bridge.setFile("/f", content);

    Bytes got(5000, 0);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(s.protocol.readFile("/f", 0, 5000, got.data()));
    const std::string banner = testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, content);
    EXPECT_EQ(chunks(s.bridge),
              (std::vector<Chunk>{{1, 0, 2046}, {1, 2046, 2046}, {1, 4092, 908}}));
    EXPECT_NE(
        banner.find("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\nFinish\nxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n"),
        std::string::npos);

    // One byte past the end: refused, the file still closed, the banner still printed.
    s.bridge.clearLog();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(s.protocol.readFile("/f", 1, 5000, got.data()));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Finish"), std::string::npos);
    EXPECT_EQ(s.protocol.error().m_message, "Required data is larger than file size!");
    EXPECT_EQ(s.frames().size(), 2u);
    EXPECT_EQ(s.frames().back(), kClose);

    // A range near 4 GiB does not wrap around.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(s.protocol.readFile("/f", 0xFFFFFFFFu, 2, got.data()));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(s.protocol.error().m_message, "Required data is larger than file size!");
    EXPECT_FALSE(s.protocol.writeFile("/f", 0xFFFFFFFFu, 2, got.data()));

    // A write of length 0 inside the file: only the open and the close.
    s.bridge.clearLog();
    EXPECT_TRUE(s.protocol.writeFile("/f", 10, 0, nullptr));
    EXPECT_EQ(s.frames(),
              (std::vector<Bytes>{SimBridge::frame(0xCB, {0x04, '/', 'f', 0}), kClose}));

    const Bytes patch = {0xAA, 0xBB, 0xCC};
    ASSERT_TRUE(s.protocol.writeFile("/f", 4999 - 2, 3, patch.data()));
    const Bytes patched = s.bridge.file("/f");
    EXPECT_EQ(Bytes(patched.end() - 3, patched.end()), patch);
    EXPECT_EQ(patched.size(), 5000u);
    EXPECT_FALSE(s.protocol.writeFile("/f", 4998, 3, patch.data()));
    EXPECT_EQ(s.protocol.error().m_message, "Required data is larger than file size!");
    EXPECT_FALSE(s.bridge.fileOpen());
}

TEST(RosV2Files, ChunkRetries)
{
    struct Case {
        const char *name;
        int failures;
        bool ok;
    };
    const Case cases[] = {{"three failures, then success", 3, true}, {"four failures", 4, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InTempDir tmp;
        V2 s;
        const Bytes content = pattern(3000);
        s.bridge.setFile("/f", content);
        Bytes got(3000, 0);
        s.bridge.failFileChunks(c.failures);
        testing::internal::CaptureStdout();
        const double start = kvx::platform::monotonicMs();
        EXPECT_EQ(s.protocol.readFile("/f", 0, 3000, got.data()), c.ok);
        testing::internal::GetCapturedStdout();
        EXPECT_GE(kvx::platform::monotonicMs() - start, 10.0 * c.failures) << "10 ms apart";
        // The failed attempts ask for the first chunk again.
        const auto sent = chunks(s.bridge);
        ASSERT_GE(sent.size(), size_t(std::min(c.failures + 1, 4)));
        for (int i = 0; i < std::min(c.failures + 1, 4); ++i)
            EXPECT_EQ(sent[size_t(i)], (Chunk{1, 0, 2046}));
        if (c.ok) {
            EXPECT_EQ(got, content);
        } else {
            EXPECT_EQ(s.protocol.error().m_message, "Fail to read data from file!");
        }
        EXPECT_EQ(s.frames().back(), kClose);

        s.bridge.failFileChunks(c.failures);
        writePcFile("C:/in", content);
        EXPECT_EQ(s.protocol.copyFile("C:/in", "/g"), c.ok);
        if (c.ok) {
            EXPECT_EQ(s.bridge.file("/g"), content);
        } else {
            EXPECT_EQ(s.protocol.error().m_message, "Fail to write data to file!");
        }
    }
}

TEST(RosV2Files, ProgressSequences)
{
    InTempDir tmp;
    V2 s;
    ProgressCapture capture(s.protocol);
    s.bridge.setFile("/f", pattern(5000));
    Bytes got(5000);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(s.protocol.readFile("/f", 0, 5000, got.data()));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_own, (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}));
    EXPECT_TRUE(g_global.empty()) << "ranges report to the protocol's callback only";

    // One chunk: no reports.
    g_own.clear();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(s.protocol.readFile("/f", 0, 2046, got.data()));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(g_own.empty());

    // A refused range of several chunks still reports its start.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(s.protocol.readFile("/f", 1, 5000, got.data()));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_own, std::vector<double>{0.0});

    // Upload of three chunks: 0, 0.05, then steps of 0.9 / 4, the last one capped at 1.0.
    g_own.clear();
    writePcFile("C:/in", pattern(5000));
    ASSERT_TRUE(s.protocol.copyFile("C:/in", "/up"));
    const std::vector<double> upload = {0.0, 0.05, 0.225, 0.45, 0.675, 0.9, 1.0, 1.0};
    ASSERT_EQ(g_own.size(), upload.size());
    ASSERT_EQ(g_global.size(), upload.size());
    for (size_t i = 0; i < upload.size(); ++i) {
        EXPECT_NEAR(g_own[i], upload[i], 1e-9) << i;
        EXPECT_FLOAT_EQ(g_global[i], float(g_own[i])) << i;
    }

    // Download of two chunks: every chunk reports.
    g_own.clear();
    s.bridge.setFile("/two", pattern(3000));
    ASSERT_TRUE(s.protocol.copyFile("/two", "C:/two"));
    const std::vector<double> download = {0.0, 0.05, 0.3, 0.6, 0.9, 1.0, 1.0};
    ASSERT_EQ(g_own.size(), download.size());
    for (size_t i = 0; i < download.size(); ++i)
        EXPECT_NEAR(g_own[i], download[i], 1e-9) << i;
}

TEST(RosV2Files, FailureMessages)
{
    struct Case {
        const char *name;
        std::function<bool(CRosCmdV2Protocol &, SimBridge &)> call;
        std::string message;
        bool closed;  // the close frame was the last frame sent
    };
    uint8_t buffer[300];
    const Case cases[] = {
        {"size of a missing file",
         [](CRosCmdV2Protocol &p, SimBridge &) { return p.getFileSize("/nope") != 0; },
         "Fail to read file size!", false},
        {"range of a missing file",
         [&](CRosCmdV2Protocol &p, SimBridge &) {
             testing::internal::CaptureStdout();
             const bool ok = p.readFile("/nope", 0, 1, buffer);
             testing::internal::GetCapturedStdout();
             return ok;
         },
         "Fail to get file size!", false},
        {"write to a missing file",
         [&](CRosCmdV2Protocol &p, SimBridge &) { return p.writeFile("/nope", 0, 1, buffer); }, "",
         false},
        {"download of a missing file",
         [](CRosCmdV2Protocol &p, SimBridge &) { return p.copyFile("/nope", "C:/x"); },
         "Fail to open the file'/nope'!", false},
        {"upload of a missing PC file",
         [](CRosCmdV2Protocol &p, SimBridge &) { return p.copyFile("C:/missing", "/d"); },
         "Fail to open the file'C:/missing'!", false},
        {"upload refused by the device",
         [](CRosCmdV2Protocol &p, SimBridge &b) {
             b.queueFault(SimBridge::Fault::Kernel);
             return p.copyFile("C:/in", "/d");
         },
         "Fail to open the file'/d'!", false},
        {"download into a folder that is a file",
         [](CRosCmdV2Protocol &p, SimBridge &) { return p.copyFile("/f", "C:/in/x"); },
         "Fail to open the file'C:/in/x'!", false},
        {"short chunk replies",
         [&](CRosCmdV2Protocol &p, SimBridge &b) {
             b.setPayloadLimit(0xCB, 100);
             testing::internal::CaptureStdout();
             const bool ok = p.readFile("/f", 0, 200, buffer);
             testing::internal::GetCapturedStdout();
             return ok;
         },
         "Fail to read data from file!", true},
        {"short chunk replies in a download",
         [](CRosCmdV2Protocol &p, SimBridge &b) {
             b.setPayloadLimit(0xCB, 100);
             return p.copyFile("/f", "C:/y");
         },
         "Fail to read file content!", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InTempDir tmp;
        writePcFile("C:/in", {1, 2, 3});
        V2 s;
        s.bridge.setFile("/f", pattern(300));
        s.protocol.error().clear();
        EXPECT_FALSE(c.call(s.protocol, s.bridge));
        EXPECT_EQ(s.protocol.error().m_message, c.message);
        if (c.closed) {
            EXPECT_EQ(s.frames().back(), kClose);
        } else if (!s.frames().empty()) {
            EXPECT_NE(s.frames().back(), kClose);
        }
    }

    // An open reply without its four size bytes fails the open (and closes what it opened).
    V2 s;
    s.bridge.setFile("/f", pattern(300));
    s.bridge.setPayloadLimit(0xCB, 2);
    EXPECT_EQ(s.protocol.getFileSize("/f"), 0u);
    EXPECT_EQ(s.protocol.error().m_code, 13);
    EXPECT_EQ(s.protocol.error().m_message, "Fail to read file size!");
    EXPECT_FALSE(s.bridge.fileOpen());

    // Null paths and buffers: nothing sent.
    s.bridge.clearLog();
    EXPECT_EQ(s.protocol.getFileSize(nullptr), 0u);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(s.protocol.readFile("/f", 0, 1, nullptr));
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(s.protocol.writeFile("/f", 0, 1, nullptr));
    EXPECT_FALSE(s.protocol.copyFile("/f", nullptr));
    EXPECT_EQ(s.protocol.error().m_code, 2);
    EXPECT_TRUE(s.frames().empty());
}

TEST(RosV2Files, PcFileOf4GiBIsRefused)
{
    InTempDir tmp;
    QDir().mkpath("C:");
    QFile big("C:/big");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    if (!big.resize(qint64(1) << 32))
        GTEST_SKIP() << "no sparse 4 GiB file here";
    big.close();
    V2 s;
    EXPECT_FALSE(s.protocol.copyFile("C:/big", "/d"));
    EXPECT_NE(s.protocol.error().m_message.find("C:/big"), std::string::npos);
    EXPECT_TRUE(chunks(s.bridge).empty());
    EXPECT_EQ(s.frames().back(), kClose);
}
