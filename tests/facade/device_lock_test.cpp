// The interprocess device lock around device commands: two processes, each with a simulated
// capture device of the same identity behind the UVC extension port, in real time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include "base/aarray.h"
#include "base/globalmutex.h"
#include "facade/facade_fixture.h"
#include "facade/ioinstance.h"
#include "platform/clock.h"
#include "platform/sim/simuvc.h"
#include "port/uvcextensionport.h"
#include "sim/qt_log_capture.h"
#include "sim/sim_bridge_uvc.h"
#include "sim/sim_process.h"

namespace {

using kvx::sim::Bytes;
using kvx::sim::ChildProcess;

constexpr uint32_t kCommand = 0x42;
// How long the device holds each exchange open: long enough for the other process to start
// one of its own meanwhile, well under the carrier's 2000 ms per try.
constexpr double kHoldMs = 40;
constexpr int kCommandsEach = 5;

// Appends one line to the shared record; O_APPEND keeps the lines of both processes whole.
void record(const QString &path, const char *line)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.write(line);
        file.flush();
    }
}

struct LockedDevice {
    QTemporaryDir dir;
    QString recordPath;
    kvx::sim::SimBridgeUvcPeer::Pair pair;
    std::unique_ptr<CIoInstance> io;

    LockedDevice()
    {
        qputenv("KVXIO_LOCK_DIR", (dir.path() + "/locks").toUtf8());
        recordPath = dir.path() + "/record";
        kvx::platform::simUvcRegistry().setSystemDevices(false);
        kvx::platform::simUvcRegistry().detachAll();
        kvx::platform::SimUvcIdentity identity;
        identity.serial = "LOCK-01 A";
        identity.vid = 0x1D6B;
        identity.pid = 0x005A;
        pair = kvx::sim::SimBridgeUvcPeer::make(identity);
        kvx::platform::simUvcRegistry().attach(pair.device);
        pair.bridge->setReply(0, kCommand, {0x01});

        io = std::make_unique<CIoInstance>("lock-test");
        EXPECT_TRUE(io->create_comm(54, "", "", ""));
        io->setConnectType(CONNECT_TYPE_USB_UVC_EX);
        io->setChipStatus(CHIP_STATUS_ROS);
        EXPECT_TRUE(openSimDevice(*io, identity));
    }

    ~LockedDevice()
    {
        io.reset();
        CGlobalMutex::remove(QString());
        kvx::platform::simUvcRegistry().detachAll();
        qunsetenv("KVXIO_LOCK_DIR");
    }

    // The device records the start and end of every exchange it carries out, and holds it open
    // in between.
    void holdExchanges(char who)
    {
        const QString path = recordPath;
        pair.bridge->setHandler(
            0, kCommand,
            [path, who](kvx::sim::SimBridge &, const kvx::sim::SimBridge::DeviceCommand &) {
                const char begin[] = {'B', who, '\n', 0};
                const char end[] = {'E', who, '\n', 0};
                record(path, begin);
                kvx::platform::sleepMs(kHoldMs);
                record(path, end);
                return Bytes{0x01};
            });
    }

    int32_t send(bool locked)
    {
        uint8_t reply[16];
        return locked ? io->sendATCommand(kCommand, nullptr, reply, 0, 0, sizeof reply)
                      : io->sendATCommandUnlocked(kCommand, nullptr, reply, 0, 0, sizeof reply);
    }

    std::vector<std::string> lines() const
    {
        QFile file(recordPath);
        std::vector<std::string> out;
        if (!file.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                out.push_back(line.toStdString());
        }
        return out;
    }

    // Both processes send their commands at the same moment; the record shows how the
    // exchanges met on the device.
    std::vector<std::string> race(bool locked)
    {
        // The parent has used the lock before it forks: the child must not share its lock.
        EXPECT_EQ(send(true), 1);
        QFile::remove(recordPath);
        ChildProcess child([this, locked](ChildProcess &self) {
            holdExchanges('C');
            self.tellParent('r');
            if (self.waitForParent() != 'g')
                return 2;
            for (int i = 0; i < kCommandsEach; ++i) {
                if (send(locked) != 1)
                    return 3;
            }
            return 0;
        });
        holdExchanges('P');
        char c = 0;
        EXPECT_TRUE(child.waitForChild(&c, 5000));
        EXPECT_EQ(c, 'r');
        child.tellChild('g');
        for (int i = 0; i < kCommandsEach; ++i)
            EXPECT_EQ(send(locked), 1);
        EXPECT_EQ(child.join(), 0);
        return lines();
    }
};

// True when some exchange began while another one was still open.
bool interleaved(const std::vector<std::string> &lines)
{
    int open = 0;
    for (const std::string &line : lines) {
        open += line[0] == 'B' ? 1 : -1;
        if (open > 1)
            return true;
    }
    return false;
}

}  // namespace

TEST(FacadeDeviceLock, ExchangesOfTwoProcessesNeverInterleaveUnderTheLock)
{
    QtLogCapture log;
    LockedDevice d;
    const std::vector<std::string> lines = d.race(true);
    ASSERT_EQ(lines.size(), size_t(4 * kCommandsEach));
    EXPECT_FALSE(interleaved(lines));
    int parent = 0;
    for (const std::string &line : lines)
        parent += line == "BP";
    EXPECT_EQ(parent, kCommandsEach);
    EXPECT_TRUE(log.texts(QtCriticalMsg).empty());
}

TEST(FacadeDeviceLock, WithoutTheLockTheExchangesInterleave)
{
    LockedDevice d;
    const std::vector<std::string> lines = d.race(false);
    ASSERT_EQ(lines.size(), size_t(4 * kCommandsEach));
    EXPECT_TRUE(interleaved(lines));
}

TEST(FacadeDeviceLock, AFailedLockIsLoggedAndTheCommandStillGoesOut)
{
    QtLogCapture log;
    LockedDevice d;
    // A lock directory that is a plain file cannot hold lock files.
    const QString blocked = d.dir.path() + "/not-a-directory";
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("KVXIO_LOCK_DIR", blocked.toUtf8());
    CGlobalMutex::remove(QString());
    EXPECT_EQ(d.send(true), 1);
    // Each channel's sender names itself in the message.
    uint8_t reply[16];
    d.io->sendI2CATCommand(kCommand, nullptr, reply, 0, 0, sizeof reply);
    d.io->sendI2CExtraATCommand(kCommand, nullptr, reply, 0, 0, sizeof reply);
    const std::string name = "Global\\wqlnbrxeyotgha_LOCK01A_005a_1d6b";
    EXPECT_EQ(log.texts(QtCriticalMsg),
              (std::vector<std::string>{"[AT]Fail to lock mutex.Err:" + name,
                                        "[I2C]Fail to lock mutex.Err:" + name,
                                        "[I2C Extra]Fail to lock mutex.Err:" + name}));
    EXPECT_EQ(d.pair.bridge->deviceCommands().size(), 3u);
}
