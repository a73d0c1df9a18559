// Linux capture-device backend over a sysfs fixture tree and a stand-in for the uvcvideo query.
#include "platform/uvc.h"
#include "port/qextuvcport.h"
#include "sim/qt_log_capture.h"
#include "sim/sim_uvc_query.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>

using namespace kvx::platform;
using kvx::sim::SimUvcQuery;

namespace {

const std::string kSysfs = KVXIO_TEST_DATA_DIR "/sysfs";
const std::string kCamDevice = kSysfs + "/devices/pci0000:00/0000:00:14.0/usb1/1-3";

std::string fileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class LinuxUvcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dev.isValid());
        // Stand-ins for the device nodes: plain files, never a real device.
        for (const char *node : {"video0", "video2", "video10"}) {
            QFile f(m_dev.path() + "/" + node);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        m_provider = std::make_shared<LinuxUvcProvider>(kSysfs, m_dev.path().toStdString());
        addUvcProvider(m_provider);
    }
    void TearDown() override { removeUvcProvider(m_provider); }

    std::unique_ptr<UvcDevice> openNode(size_t position)
    {
        UvcSourceList sources = m_provider->sources();
        if (position >= sources.size())
            return nullptr;
        UvcFailure failure;
        return sources[position]->activate(&failure);
    }

    QTemporaryDir m_dev;
    std::shared_ptr<LinuxUvcProvider> m_provider;
};

}  // namespace

TEST_F(LinuxUvcTest, FixtureTreeGivesCaptureNodesInOrderAndTheirRecords)
{
    // Metadata nodes are left out; video2 sorts before video10.
    const UvcSourceList sources = m_provider->sources();
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(
        sources[0]->symbolicLink(),
        "\\\\?\\usb#vid_1234&pid_5678&mi_00#kvx&1-3&0&0#{e5323777-f976-4f5b-9b55-b94699c46e44}"
        "\\video0");
    EXPECT_NE(sources[1]->symbolicLink().find("kvx&1-4.2&"), std::string::npos);
    EXPECT_NE(sources[2]->symbolicLink().find("\\video10"), std::string::npos);

    // The device without a serial number (position 1) is not listed; indexes count it.
    const QList<QextUVCDeviceInfo> list = QextUVCPort::devices();
    ASSERT_EQ(list.size(), 2);
    QextUVCDeviceInfo cam;
    cam.port = 3;
    cam.name = QStringLiteral("Cam'A Capture");
    cam.index = 0;
    cam.location = QStringLiteral("0000.0001.0000.003.000.000.000.000.000");
    cam.pid = 0x5678;
    cam.vid = 0x1234;
    cam.serialNum = QStringLiteral("KV_SN_0042");  // '#' and '\' of the serial became '_'
    EXPECT_EQ(list.at(0), cam);
    QextUVCDeviceInfo plain;
    plain.port = 1;
    plain.name = QStringLiteral("Plain Cam");
    plain.index = 2;
    plain.location = QStringLiteral("0000.0002.0000.001.004.003.000.000.000");
    plain.pid = 0x5842;
    plain.vid = 0x0bda;
    plain.serialNum = QStringLiteral("XU-LESS");
    EXPECT_EQ(list.at(1), plain);
}

TEST(LinuxUvcStartup, AListingRootThatCannotBeReadFailsTheStartUp)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("class")));
    {
        // A file where the folder of capture nodes belongs: unreadable as a folder, also to root.
        QFile file(root.filePath(QStringLiteral("class/video4linux")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    auto provider = std::make_shared<LinuxUvcProvider>(root.path().toStdString(), "/nonexistent");
    EXPECT_EQ(provider->startupFailure(), UvcStartupStep::CreateStore);
    // A missing root only lists nothing.
    EXPECT_EQ(
        LinuxUvcProvider(root.filePath(QStringLiteral("none")).toStdString()).startupFailure(),
        UvcStartupStep::None);

    addUvcProvider(provider);
    QList<QextUVCDeviceInfo> list;
    std::vector<std::string> critical;
    {
        QtLogCapture log;
        list = QextUVCPort::devices();
        critical = log.texts(QtCriticalMsg);
    }
    removeUvcProvider(provider);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.at(0).index, -1);
    EXPECT_EQ(critical, (std::vector<std::string>{"Create attribute store Fail!"}));
}

TEST(UvcDescriptors, ExtensionUnitFoundByGuidInTheVideoControlInterfaceOnly)
{
    const std::string blob = fileBytes(kCamDevice + "/descriptors");
    ASSERT_FALSE(blob.empty());
    auto find = [&](size_t size, int interfaceNumber) {
        return uvcFindExtensionUnit(reinterpret_cast<const unsigned char *>(blob.data()), size,
                                    kUvcExtensionUnitGuid, interfaceNumber);
    };
    EXPECT_EQ(find(blob.size(), -1), 6);
    EXPECT_EQ(find(blob.size(), 0), 6);
    // The streaming interface carries the GUID bytes in a descriptor that is not a unit.
    EXPECT_EQ(find(blob.size(), 1), -1);
    const std::string plain =
        fileBytes(kSysfs + "/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1.4/2-1.4.3/descriptors");
    EXPECT_EQ(uvcFindExtensionUnit(reinterpret_cast<const unsigned char *>(plain.data()),
                                   plain.size(), kUvcExtensionUnitGuid),
              -1);

    // Every truncation is safe; the unit shows only once its descriptor is whole.
    const size_t unitEnd =
        blob.find(std::string(reinterpret_cast<const char *>(kUvcExtensionUnitGuid), 16)) + 24;
    for (size_t size = 0; size <= blob.size(); ++size)
        EXPECT_EQ(find(size, -1), size >= unitEnd ? 6 : -1) << size;

    // A zero length or one past the end stops the walk.
    std::string broken = blob;
    broken[18] = 0;  // the configuration descriptor
    EXPECT_EQ(uvcFindExtensionUnit(reinterpret_cast<const unsigned char *>(broken.data()),
                                   broken.size(), kUvcExtensionUnitGuid),
              -1);
    EXPECT_EQ(uvcFindExtensionUnit(nullptr, 100, kUvcExtensionUnitGuid), -1);
}

TEST_F(LinuxUvcTest, RequestsAreSizedByTheControlLength)
{
    SimUvcQuery query;
    query.lengths = {{1, 64}, {2, 2}, {3, 32}};
    std::unique_ptr<UvcDevice> device = openNode(0);
    ASSERT_TRUE(device);
    UvcFailure failure;

    // A short SET is padded with zeros to the control's length, on the unit of the descriptors.
    const std::string data = "0123456789";
    ASSERT_TRUE(device->set(1, reinterpret_cast<const unsigned char *>(data.data()), data.size(),
                            &failure));
    ASSERT_EQ(query.count(UvcSetCur, 1), 1);
    const SimUvcQuery::Call &set = query.calls.back();
    EXPECT_EQ(set.unit, 6);
    EXPECT_EQ(set.size, 64);
    EXPECT_EQ(set.bytes, data + std::string(54, '\0'));

    // A longer one is refused before anything is sent.
    const std::string tooLong(65, 'x');
    EXPECT_FALSE(device->set(1, reinterpret_cast<const unsigned char *>(tooLong.data()),
                             tooLong.size(), &failure));
    EXPECT_EQ(failure.step, UvcStep::Property);
    EXPECT_EQ(failure.code, static_cast<uint32_t>(EMSGSIZE));
    EXPECT_NE(failure.detail.find("65 bytes"), std::string::npos) << failure.detail;
    EXPECT_EQ(query.count(UvcSetCur, 1), 1);

    // A GET returns the control's bytes, clamped to the buffer.
    query.values[1] = std::string(64, 'r');
    unsigned char buffer[512] = {};
    size_t got = 0;
    ASSERT_TRUE(device->get(1, buffer, sizeof buffer, &got, &failure));
    EXPECT_EQ(got, 64u);
    ASSERT_TRUE(device->get(1, buffer, 16, &got, &failure));
    EXPECT_EQ(got, 16u);
    EXPECT_EQ(query.calls.back().size, 64);
    // The length was asked once per selector.
    EXPECT_EQ(query.count(UvcGetLen, 1), 1);

    // A driver error is the request's failure with its errno.
    query.failWith = EIO;
    EXPECT_FALSE(device->get(3, buffer, sizeof buffer, &got, &failure));
    EXPECT_EQ(failure.step, UvcStep::Property);
    EXPECT_EQ(failure.code, static_cast<uint32_t>(EIO));
    EXPECT_EQ(got, 0u);
}

TEST_F(LinuxUvcTest, FailuresGiveTheTextsOfTheirSteps)
{
    SimUvcQuery query;
    query.lengths = {{1, 64}, {2, 2}};
    QextUVCDeviceInfo wanted;
    wanted.serialNum = QStringLiteral("kv_sn_0042");
    wanted.vid = 0x1234;
    wanted.pid = 0x5678;

    // Opening the node fails.
    QFile::remove(m_dev.path() + "/video0");
    {
        QextUVCPort port;
        port.selectDevice(wanted);
        port.open();
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(port.errorString().toStdString(),
                  "Activating [port:3,name:Cam'A "
                  "Capture,location:0000.0001.0000.003.000.000.000.000.000] "
                  "video device Fail!");
    }
    QFile node(m_dev.path() + "/video0");
    ASSERT_TRUE(node.open(QIODevice::WriteOnly));

    QextUVCPort port;
    port.selectDevice(wanted);
    port.open();
    ASSERT_TRUE(port.isOpen());
    EXPECT_EQ(port.write("hello", 5), 5);
    EXPECT_EQ(query.values[2], std::string("\x05\x00", 2));

    query.failWith = EIO;
    EXPECT_EQ(port.write("hello", 5), -1);
    EXPECT_EQ(port.errorString(), "[err:0x5]ks_control->KsProperty Fail!");
    query.failWith = 0;
    // Longer than the control: the text is the usual one, the explanation a warning of its own.
    const std::string tooLong(100, 'x');
    std::vector<std::string> warnings;
    {
        QtLogCapture capture;
        EXPECT_EQ(port.write(tooLong.data(), 100), -2);
        warnings = capture.texts(QtWarningMsg);
    }
    EXPECT_EQ(port.errorString(), "[err:0x5a]ks_control->KsProperty Fail!");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("[err:0x5a]ks_control->KsProperty Fail! (the data (100 bytes)", 0),
              0u)
        << warnings[0];
    port.close();

    // A device without the extension unit.
    QextUVCDeviceInfo plain;
    plain.serialNum = QStringLiteral("XU-LESS");
    plain.vid = 0x0bda;
    plain.pid = 0x5842;
    port.selectDevice(plain);
    port.open();
    ASSERT_TRUE(port.isOpen());
    char buffer[64];
    EXPECT_EQ(port.read(buffer, 64), -1);
    EXPECT_EQ(port.errorString(), "ks_topology_info->CreateNodeInstance Fail!");
}
