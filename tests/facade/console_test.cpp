// The bridge chip's consoles through the facade: the factory makes the bridge console for the
// running firmware and the standby-MCU console for the standby state, and register words reach
// the simulated console chip behind a simulated capture device.
#include <gtest/gtest.h>

#include <memory>

#include "facade/facade_fixture.h"
#include "platform/clock.h"
#include "platform/sim/simuvc.h"
#include "protocol/rosbridgeprotocol.h"
#include "protocol/standbyprotocol.h"
#include "sim/qt_log_capture.h"
#include "sim/sim_bridge.h"
#include "sim/sim_console_chip.h"

namespace {

using kvx::sim::SimBridge;
using kvx::sim::SimConsoleChip;

TEST_F(FacadeTest, BridgeChipStatesGiveTheirConsoles)
{
    QtLogCapture log;
    CIoInstance io("console-test");
    ASSERT_TRUE(io.create_comm(49, "", "", ""));
    io.setConnectType(CONNECT_TYPE_USB_UVC_EX);
    io.setChipStatus(CHIP_STATUS_ROS);
    auto *bridge = dynamic_cast<CRosBridgeProtocol *>(io.m_protocol);
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(bridge->m_name, "ROS");
    EXPECT_EQ(bridge->m_prompt, "p/s/c>");
    EXPECT_EQ(bridge->m_port, io.m_port);
    EXPECT_EQ(io.m_settings["rw-ctrl"]["ROS"]["try_count"].toInt(), 3);

    io.setChipStatus(CHIP_STATUS_STANDBY);
    auto *standby = dynamic_cast<CStandbyProtocol *>(io.m_protocol);
    ASSERT_NE(standby, nullptr);
    EXPECT_EQ(standby->m_name, "Standby");
    EXPECT_EQ(standby->m_prompt, "emcu>");
    for (const std::string &text : log.texts(QtCriticalMsg))
        EXPECT_EQ(text.find("Unimplemented"), std::string::npos) << text;
}

// The console chip behind a simulated capture device, the facade on the extension unit.
struct ConsoleDevice {
    kvx::platform::ScopedVirtualClock clock{0.01};
    SimBridge memory;
    std::shared_ptr<SimConsoleChip> chip;
    std::shared_ptr<kvx::platform::SimUvcDevice> device;
    std::unique_ptr<CIoInstance> io;

    ConsoleDevice(SimConsoleChip::Personality personality, EChipStatus status)
    {
        kvx::platform::simUvcRegistry().setSystemDevices(false);
        kvx::platform::simUvcRegistry().detachAll();
        chip = std::make_shared<SimConsoleChip>(memory, personality);
        kvx::platform::SimUvcIdentity identity;
        identity.serial = "CONSOLE-1";
        device = std::make_shared<kvx::platform::SimUvcDevice>(identity);
        device->setPeer(std::make_shared<kvx::sim::SimConsoleUvcPeer>(chip));
        kvx::platform::simUvcRegistry().attach(device);
        io = std::make_unique<CIoInstance>("console-device");
        EXPECT_TRUE(io->create_comm(49, "", "", ""));
        io->setConnectType(CONNECT_TYPE_USB_UVC_EX);
        io->setChipStatus(status);
        EXPECT_TRUE(openSimDevice(*io, identity));
    }
    ~ConsoleDevice()
    {
        io.reset();
        kvx::platform::simUvcRegistry().detachAll();
    }
};

TEST_F(FacadeTest, RegisterWordsReachTheBridgeConsoleBehindACaptureDevice)
{
    ConsoleDevice d(SimConsoleChip::Personality::Bridge, CHIP_STATUS_ROS);
    ASSERT_NE(dynamic_cast<CRosBridgeProtocol *>(d.io->m_protocol), nullptr);
    ASSERT_TRUE(d.io->m_protocol->stop(0));
    d.memory.setWord(0x18062204, 0xCAFE0001);
    EXPECT_EQ(d.io->readWord(0xB8062204), 0xCAFE0001u);
    EXPECT_TRUE(d.io->writeWord(0xB8062208, 0x00C0FFEE));
    EXPECT_EQ(d.memory.word(0x18062208), 0x00C0FFEEu);
    EXPECT_TRUE(d.io->m_protocol->run());
    EXPECT_FALSE(d.chip->debugMode());
}

TEST_F(FacadeTest, RegisterWordsReachTheStandbyConsoleBehindACaptureDevice)
{
    ConsoleDevice d(SimConsoleChip::Personality::Standby, CHIP_STATUS_STANDBY);
    ASSERT_NE(dynamic_cast<CStandbyProtocol *>(d.io->m_protocol), nullptr);
    d.memory.setWord(0x18060040, 0x12345678);
    d.io->m_protocol->m_runningAccess = true;
    EXPECT_EQ(d.io->readWord(0xB8060040), 0x12345678u);
    EXPECT_TRUE(d.io->writeWord(0xB8060044, 0x0BADF00D));
    EXPECT_EQ(d.memory.word(0x18060044), 0x0BADF00Du);
}

}  // namespace
