#pragma once
// Shared set-up of the facade tests: a temporary folder for settings files and a facade started
// the way the exported interface starts it (embedded chip database, chip 54).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include "base/aarray.h"
#include "facade/ioinstance.h"
#include "platform/sim/simuvc.h"
#include "sim/fake_port.h"
#include "sim/fake_protocol.h"

class FacadeTest : public ::testing::Test {
protected:
    std::string path(const std::string &name) const
    {
        return (m_dir.path() + "/").toStdString() + name;
    }

    static void writeFile(const std::string &path, const QByteArray &content)
    {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path;
        file.write(content);
    }

    static QByteArray readFile(const std::string &path)
    {
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        return file.readAll();
    }

    static AArray readJson(const std::string &path)
    {
        return AArray::fromJson(QString::fromUtf8(readFile(path)));
    }

    // A facade with the embedded database and chip 54; with `select`, also on the UVC extension
    // unit in the running-firmware state, as the exported device selection leaves it.
    static std::unique_ptr<CIoInstance> startFacade(bool select, const std::string &settings = "",
                                                    const std::string &rwCtrl = "")
    {
        auto io = std::make_unique<CIoInstance>("facade-test");
        EXPECT_TRUE(io->create_comm(54, settings, rwCtrl, ""));
        if (select) {
            io->setConnectType(CONNECT_TYPE_USB_UVC_EX);
            io->setChipStatus(CHIP_STATUS_ROS);
        }
        return io;
    }

    QTemporaryDir m_dir;
};

// Selects the simulated capture device by its serial number and ids and opens the port.
inline bool openSimDevice(CIoInstance &io, const kvx::platform::SimUvcIdentity &identity)
{
    AArray select;
    select.set("usb-serialNum", identity.serial.c_str());
    select.set("usb-vid", identity.vid);
    select.set("usb-pid", identity.pid);
    io.mergePortSettings(AArray::toJson(select).toUtf8().constData());
    return io.openPort();
}

// A facade without chip database, a fake port in place of its port (opened with `open`) and a
// fake protocol installed as the version-2 protocol.
struct FakeProtocolFacade {
    CIoInstance io;
    FakePort *port = new FakePort;
    FakeProtocol *proto = new FakeProtocol;

    explicit FakeProtocolFacade(const char *name = "fake-protocol-facade", bool open = false)
        : io(name)
    {
        io.m_port = port;
        io.installProtocol(proto, PROTOCOL_TYPE_TV_ROS_CMDV2);
        if (open)
            port->open();
    }
};
