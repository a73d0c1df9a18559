// Burning through the exports of libkvxio.so against a simulated capture bridge: whole burns
// with their log, progress, flash and the device found again; the file checks and their status
// codes; the version readers; the rescue register access; all on the library's virtual clock.
#include "host_fixture.h"
#include "sim/special_files.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace kvx::host;

namespace {

std::vector<std::string> g_log;
std::vector<float> g_progress;
int g_beforeBurn = 0;

void onLog(const char *text, int32_t length) { g_log.emplace_back(text, size_t(length)); }
void onProgress(float percent) { g_progress.push_back(percent); }
void onBeforeBurn() { ++g_beforeBurn; }

QByteArray sha(const QByteArray &b)
{
    return QCryptographicHash::hash(b, QCryptographicHash::Sha256);
}

void putU32(QByteArray &b, int at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (8 * i));
}

QByteArray testKey()
{
    QFile file(QStringLiteral(KVXIO_TEST_DATA_DIR "/burn/test-image-key.hex"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QByteArray::fromHex(file.readAll().trimmed());
}

struct Package {
    QByteArray name;
    uint32_t fileType;
    QByteArray data;
    uint32_t spiOffset = 0;
};

// An upgrade image written here from the file layout, independently of the library's builder.
QByteArray makeImage(const std::vector<Package> &packages, uint32_t forceMark = 0)
{
    const int n = int(packages.size());
    int size = 128 + 128 * n;
    for (const Package &p : packages)
        size += p.data.size();
    QByteArray image(size + 512, '\0');
    image.replace(0, 8, QByteArray("VQUPIMG\0", 8));
    putU32(image, 40, uint32_t(n));
    putU32(image, 108, forceMark);
    putU32(image, 112, uint32_t(size));
    int offset = 128 + 128 * n;
    for (int i = 0; i < n; ++i) {
        const Package &p = packages[size_t(i)];
        const int e = 128 + 128 * i;
        image.replace(e, p.name.size(), p.name);
        putU32(image, e + 16, uint32_t(offset));
        putU32(image, e + 20, uint32_t(p.data.size()));
        putU32(image, e + 24, p.spiOffset);
        putU32(image, e + 28, 4096);
        putU32(image, e + 32, p.fileType);
        image.replace(e + 96, 32, sha(p.data));
        image.replace(offset, p.data.size(), p.data);
        offset += p.data.size();
    }
    image.replace(size + 256, 256, testKey());
    image.replace(8, 32, sha(image.mid(40, 88 + 128 * n)));
    return image;
}

QByteArray usbInfo(uint16_t vid2, uint16_t pid2)
{
    QByteArray data(1024, '\0');
    const uint16_t ids[6] = {0x1111, 0x0001, vid2, pid2, 0x4444, 0x0005};
    for (int i = 0; i < 6; ++i)
        data[898 + 2 * i] = char(ids[i]), data[899 + 2 * i] = char(ids[i] >> 8);
    return data;
}

QByteArray bytesOf(const Bytes &b)
{
    return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size()));
}

class HostBurn : public Host {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        g_log.clear();
        g_progress.clear();
        g_beforeBurn = 0;
        // The key block of the images the library builds.
        setenv("KVXIO_IMAGE_KEY", KVXIO_TEST_DATA_DIR "/burn/test-image-key.hex", 1);
    }

    // One bridge, selected and open; its key and USB identity set.
    void openDevice(uint32_t connectionIndex = 0)
    {
        device = attach(identity("BURN-HOST-1", "Burn Host", 1, 0x1234, 0x5678));
        const QByteArray key = sha(testKey());
        device.bridge->setKeyHash(Bytes(key.begin(), key.end()));
        device.bridge->setUsbConnection(connectionIndex, 0x1234, 0x5678);
        SimBridgeUvcPeer::restartOnFinish(device, 300);
        ASSERT_EQ(lib.initialize(), 0);
        printed([&] { return lib.setDevice("BURN-HOST-1", "", -1, -1); });
        ASSERT_EQ(lib.openPort(), 0);
    }

    std::string file(const char *name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path.toStdString();
    }

    std::vector<unsigned> upgradeSequence() const
    {
        std::vector<unsigned> seq;
        for (const SimBridge::UpgradeFrame &f : device.bridge->upgradeFrames())
            if (f.data || f.word == "upgrade")
                seq.push_back(f.data ? 0u : f.sub);
        return seq;
    }

    QTemporaryDir dir;
    SimBridgeUvcPeer::Pair device;
};

}  // namespace

TEST_F(HostBurn, AWholeBurnThroughTheExports)
{
    openDevice(1);  // connection 1: the device comes back with the second pair of USB_INFO
    SimUvcIdentity after = identity("BURN-HOST-1", "Burn Host", 1, 0x2222, 0x3333);
    SimBridgeUvcPeer::restartOnFinish(device, 300, &after);
    const QByteArray cfg(5000 - 904, 'c'), user(900, 'u');
    const std::string image =
        file("fw.img", makeImage({{"SW_CFG", 0xff22, cfg},
                                  {"USER_DEFAULT", 0xff22, user},
                                  {"USB_INFO", 0xff22, usbInfo(0x2222, 0x3333)}}));
    lib.setBeforeBurnCallBack(onBeforeBurn);

    ASSERT_EQ(lib.burnToFlashWithLog(image.c_str(), onProgress, onLog), 0)
        << testing::PrintToString(g_log);

    EXPECT_EQ(g_log,
              (std::vector<std::string>{
                  "Enter Rescue...[try=0]", "[1/3]Upgrade 'SW_CFG'...", "Upgrade 'SW_CFG'...[ok]",
                  "[2/3]Upgrade 'USER_DEFAULT'...", "Upgrade 'USER_DEFAULT'...[ok]",
                  "[3/3]Upgrade 'USB_INFO'...", "Upgrade 'USB_INFO'...[ok]"}));
    ASSERT_FALSE(g_progress.empty());
    EXPECT_FLOAT_EQ(g_progress.front(), 0.0f);
    EXPECT_FLOAT_EQ(g_progress.back(), 100.0f);
    EXPECT_TRUE(std::is_sorted(g_progress.begin(), g_progress.end()));
    const auto flash = device.bridge->flash();
    ASSERT_EQ(flash.size(), 3u);
    EXPECT_EQ(bytesOf(flash.at("SW_CFG")), cfg);
    EXPECT_EQ(bytesOf(flash.at("USER_DEFAULT")), user);
    EXPECT_EQ(device.bridge->finishCount(), 1);
    EXPECT_EQ(upgradeSequence().back(), 0xEE06u);
    EXPECT_EQ(g_beforeBurn, 1);
    EXPECT_TRUE(device.bridge->requestErrors().empty()) << device.bridge->requestErrors().front();
    // Found again under the second pair and open as before.
    EXPECT_EQ(device.device->identity().pid, 0x3333);
    EXPECT_EQ(lib.isOpen(), 0);

    // The callbacks went with that burn: a plain burn reports nothing and calls nothing.
    g_log.clear();
    g_progress.clear();
    ASSERT_EQ(lib.burnToFlash(image.c_str(), nullptr), 0);
    EXPECT_TRUE(g_log.empty());
    EXPECT_TRUE(g_progress.empty());
    EXPECT_EQ(g_beforeBurn, 1);

    // The method keeps the facade: registers in rescue mode are reachable.
    device.bridge->setWord(0x40000000, 0xCAFEF00D);
    uint32_t value = 0;
    EXPECT_EQ(lib.rescueReadLbus(0x40000000, &value), 0);
    EXPECT_EQ(value, 0xCAFEF00Du);
    EXPECT_EQ(lib.rescueWriteLbus(0x40000004, 5), 0);
    EXPECT_EQ(device.bridge->word(0x40000004), 5u);
}

TEST_F(HostBurn, HdcpKeysAndBuiltImagesGoToTheirPlaces)
{
    openDevice();
    const QByteArray key(1024, 'k');
    ASSERT_EQ(lib.burnHDCP(file("key.bin", key).c_str()), 0);
    EXPECT_EQ(bytesOf(device.bridge->flash().at("HDCP")), key);
    EXPECT_EQ(device.bridge->flashOffsets().at("HDCP"), 0x480000u);
    EXPECT_EQ(upgradeSequence(),
              (std::vector<unsigned>{0xEE05, 0xEE07, 0xEE00, 0, 0xEE08, 0xEE06}));

    const std::string a = file("a.bin", QByteArray(10, 'a')),
                      b = file("b.bin", QByteArray(20, 'b')),
                      c = file("c.bin", QByteArray(30, 'v'));
    ASSERT_EQ(lib.burnMultiFiles(3, onProgress, 0, a.c_str(), 1, b.c_str(), 7, c.c_str()), 0);
    EXPECT_EQ(bytesOf(device.bridge->flash().at("CUSTOMER_VER")), QByteArray(30, 'v'));
    EXPECT_FLOAT_EQ(g_progress.back(), 100.0f);

    const Library::FileRecord rest[] = {{2, b.c_str()}};
    ASSERT_EQ(lib.burnMultiFiles2(2, nullptr, 0, a.c_str(), rest), 0);
    EXPECT_EQ(bytesOf(device.bridge->flash().at("EDID_Flash")), QByteArray(20, 'b'));
}

TEST_F(HostBurn, FileProblemsAreStatusFourteen)
{
    openDevice();
    const struct {
        const char *name;
        std::function<int32_t()> call;
        std::string printed;
    } cases[] = {
        {"null path", [&] { return lib.burnToFlash(nullptr, nullptr); }, ""},
        {"empty path", [&] { return lib.burnToFlashWithLog("", nullptr, onLog); }, ""},
        {"missing file", [&] { return lib.burnHDCP("/nonexistent/kvxio/key.bin"); }, ""},
        {"a folder is not opened",
         [&] { return lib.burnToFlash(dir.path().toLocal8Bit().constData(), nullptr); },
         "[kvx_burnToFlash]'" + dir.path().toStdString() + "' is not a regular file!"},
        {"a build with a missing file",
         [&] {
             return lib.burnMultiFiles(2, nullptr, 0, file("x.bin", "x").c_str(), 1,
                                       "/nonexistent/y.bin");
         },
         ""},
        {"a build with an oversized file",
         [&] {
             return lib.burnMultiFiles(1, nullptr, 0,
                                       file("big.bin", QByteArray(4097, 'z')).c_str());
         },
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = printed(c.call);
        EXPECT_EQ(result.first, 14);
        EXPECT_EQ(result.second, c.printed);
    }
    EXPECT_TRUE(device.bridge->upgradeFrames().empty());
}

TEST_F(HostBurn, InputsThatAreNoNonEmptyRegularFilesAreRefusedBeforeTheDevice)
{
    // A FIFO would block the open for ever, a device such as /dev/zero never end, and an empty
    // file would be burned as an empty package over what the device holds.
    openDevice();
    const std::string fifo = dir.filePath("fifo.img").toStdString();
    const std::string nullLink = dir.filePath("null.img").toStdString();
    const std::string folder = dir.filePath("folder.img").toStdString();
    ASSERT_TRUE(kvx::sim::makeFifo(QString::fromStdString(fifo)));
    ASSERT_TRUE(kvx::sim::makeDeviceLink(QString::fromStdString(nullLink)));
    ASSERT_TRUE(kvx::sim::makeFolder(QString::fromStdString(folder)));
    const std::string empty = file("empty.bin", QByteArray());
    const std::string good = file("good.bin", QByteArray(10, 'g'));
    const struct {
        std::string path;
        const char *problem;
    } inputs[] = {
        {fifo, "is not a regular file"},
        {nullLink, "is not a regular file"},
        {folder, "is not a regular file"},
        {empty, "is empty"},
    };
    char version[4096] = {};
    const struct {
        const char *name;
        std::function<int32_t(const char *)> call;
    } calls[] = {
        {"kvx_burnToFlash", [&](const char *p) { return lib.burnToFlash(p, onProgress); }},
        {"kvx_burnToFlashWithLog",
         [&](const char *p) { return lib.burnToFlashWithLog(p, nullptr, onLog); }},
        {"kvx_burnHDCP", [&](const char *p) { return lib.burnHDCP(p); }},
        {"kvx_Get_Customer_version",
         [&](const char *p) { return lib.Get_Customer_version(p, version); }},
        {"kvx_burnMultiFiles",
         [&](const char *p) { return lib.burnMultiFiles(2, nullptr, 0, good.c_str(), 1, p); }},
    };
    for (const auto &call : calls) {
        for (const auto &input : inputs) {
            SCOPED_TRACE(std::string(call.name) + " " + input.path);
            const auto result = printed([&] { return call.call(input.path.c_str()); });
            EXPECT_EQ(result.first, 14);
            EXPECT_EQ(result.second, std::string("[") + call.name + "]'" + input.path + "' "
                                         + input.problem + "!");
        }
    }
    // Larger than an image can be: refused by its size, unread (the file is sparse).
    const std::string huge = file("huge.img", QByteArray());
    ASSERT_TRUE(QFile::resize(QString::fromStdString(huge), qint64(1) << 31));
    EXPECT_EQ(
        printed([&] { return lib.burnToFlash(huge.c_str(), nullptr); }),
        std::make_pair(14, "[kvx_burnToFlash]'" + huge + "' is larger than 2147483647 bytes!"));
    EXPECT_TRUE(device.bridge->upgradeFrames().empty());
    EXPECT_TRUE(device.bridge->flash().empty());
}

TEST_F(HostBurn, FailedBurnsAreStatusElevenWithTheirLog)
{
    openDevice();
    const std::string image = file("fw.img", makeImage({{"SW_CFG", 0xff22, QByteArray(100, 's')}}));

    device.bridge->setUpgradeFault("enter_rescue", SimBridge::UpgradeReply::Silence);
    EXPECT_EQ(lib.burnToFlashWithLog(image.c_str(), nullptr, onLog), 11);
    ASSERT_GE(g_log.size(), 24u);
    EXPECT_EQ(g_log[0], "Enter Rescue...[try=0]");
    EXPECT_EQ(g_log[21], "Enter Rescue...[try=21]");
    EXPECT_EQ(g_log[22], "Fail to enter rescue flow.");
    EXPECT_EQ(lib.isOpen(), 0);

    g_log.clear();
    device.bridge->clearUpgradeFaults();
    device.device->injectFault(kvx::platform::UvcStep::Activate, 5);
    EXPECT_EQ(lib.burnToFlashWithLog(image.c_str(), nullptr, onLog), 11);
    EXPECT_EQ(g_log, (std::vector<std::string>{"Init 'USB(UVC_EX)'...[fail]!"}));
}

TEST_F(HostBurn, RescueAccessNeedsABurnFirst)
{
    uint32_t value = 1;
    EXPECT_EQ(lib.rescueReadLbus(0, &value), 2);
    EXPECT_EQ(lib.rescueWriteLbus(0, 1), 2);
    ASSERT_EQ(lib.initialize(), 0);
    EXPECT_EQ(lib.rescueReadLbus(0, &value), 8);
    EXPECT_EQ(lib.rescueWriteLbus(0, 1), 9);
    EXPECT_EQ(value, 1u);
}

TEST_F(HostBurn, TheBeforeBurnCallbackNeedsInitialize)
{
    lib.setBeforeBurnCallBack(onBeforeBurn);
    openDevice();
    ASSERT_EQ(lib.burnHDCP(file("key.bin", QByteArray(16, 'k')).c_str()), 0);
    EXPECT_EQ(g_beforeBurn, 0);
}

TEST_F(HostBurn, VersionsAreReadWithoutInitialize)
{
    char out[4096 + 16];
    std::memset(out, '#', sizeof out);
    const QByteArray version("KVX 1.2.3");
    EXPECT_EQ(lib.Get_Customer_version(
                  file("v.img", makeImage({{"CUSTOMER_VER", 0xff22, version}})).c_str(), out),
              0);
    EXPECT_EQ(QByteArray(out, version.size()), version);

    std::memset(out, '#', sizeof out);
    const struct {
        const char *name;
        QByteArray image;
    } refused[] = {
        {"no such package", makeImage({{"SW_CFG", 0xff22, "x"}})},
        {"larger than the buffer", makeImage({{"CUSTOMER_VER", 0xff22, QByteArray(4097, 'v')}})},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lib.Get_Customer_version(file("r.img", c.image).c_str(), out), 11);
        EXPECT_EQ(out[0], '#');
    }
    EXPECT_EQ(lib.Get_Customer_version("", out), 14);

    QByteArray keyFile(4096, '\0');
    for (int i = 0; i < keyFile.size(); ++i)
        keyFile[i] = char(i * 7 + 3);
    const auto *bytes = reinterpret_cast<const uint8_t *>(keyFile.constData());
    uint8_t record[16];
    const struct {
        uint16_t size;
        int status;
        int filledUpTo;  // record bytes taken from the file; the rest is 0
    } cases[] = {{1022, 10, 0}, {1023, 0, 5}, {1061, 0, 10}, {3124, 0, 14}, {4096, 0, 15}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        std::memset(record, 0xEE, sizeof record);
        ASSERT_EQ(lib.Get_HDCP_Version_ByFile(bytes, c.size, record), c.status);
        if (c.status != 0) {
            EXPECT_EQ(record[0], 0xEE);  // nothing written
            continue;
        }
        const int from[15] = {32,   33,   34,   35,   36,   1056, 1057, 1058,
                              1059, 1060, 3120, 3121, 3122, 3123, 3124};
        for (int i = 0; i < 15; ++i)
            EXPECT_EQ(record[i], i < c.filledUpTo ? uint8_t(keyFile[from[i]]) : 0) << i;
        EXPECT_EQ(record[15], 0);
    }
    EXPECT_EQ(lib.Get_HDCP_Version_ByFile(nullptr, 4096, record), 10);
}

TEST_F(HostBurn, AMultiFileCountOfOneOrLessBurnsTheFirstPairAlone)
{
    openDevice();
    const std::string version = file("v.bin", QByteArray("KVX 9")),
                      other = file("o.bin", QByteArray(8, 'o'));
    const Library::FileRecord rest[] = {{1, other.c_str()}};
    const struct {
        const char *name;
        std::function<int32_t()> call;
    } cases[] = {
        {"count 0", [&] { return lib.burnMultiFiles(0, nullptr, 7, version.c_str()); }},
        {"count -1", [&] { return lib.burnMultiFiles(-1, nullptr, 7, version.c_str()); }},
        // A record is there, but the count says it is not.
        {"records, count 1",
         [&] { return lib.burnMultiFiles2(1, nullptr, 7, version.c_str(), rest); }},
        {"records, count 0",
         [&] { return lib.burnMultiFiles2(0, nullptr, 7, version.c_str(), rest); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = device.bridge->upgradeFrames().size();
        ASSERT_EQ(c.call(), 0);
        const auto frames = device.bridge->upgradeFrames();
        const size_t starts = size_t(std::count_if(
            frames.begin() + long(before), frames.end(), [](const SimBridge::UpgradeFrame &f) {
                return f.word == "upgrade" && f.sub == 0xEE03;
            }));
        EXPECT_EQ(starts, 1u);
        EXPECT_EQ(bytesOf(device.bridge->flash().at("CUSTOMER_VER")), QByteArray("KVX 9"));
        EXPECT_EQ(device.bridge->flash().count("USER_DEFAULT"), 0u);
    }
}
