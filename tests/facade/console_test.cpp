// The bridge chip's consoles through the facade: the factory makes the bridge console for the
// running firmware and the standby-MCU console for the standby state, and register words reach
// the simulated console chip behind a simulated capture device and on the serial COM port's line.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include "facade/facade_fixture.h"
#include "platform/clock.h"
#include "platform/sim/simuvc.h"
#include "port/serialport.h"
#include "protocol/rosbridgeprotocol.h"
#include "protocol/standbyprotocol.h"
#include "sim/qt_log_capture.h"
#include "sim/sim_bridge.h"
#include "sim/sim_console_chip.h"
#include "sim/sim_serial.h"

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

// Connect type 0: the bridge console on the serial COM port, the chip on the simulated serial
// device's line (it hears the driver's writes and feeds its answers back). Real clock: the COM
// port's receive thread works in real time, and the stop polls with plain sleeps, which a virtual
// clock would pass without giving that thread any time.
TEST_F(FacadeTest, BridgeConsoleOverTheSerialComPort)
{
    SimSerialDevice com1{1};
    SimBridge memory;
    SimConsoleChip chip(memory, SimConsoleChip::Personality::Bridge);
    chip.attach([&com1](const std::string &bytes, double) { com1.feed(bytes); });
    com1.setWriteHook([&chip](const std::string &bytes) { chip.input(bytes); });

    CIoInstance io("console-serial");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(io.create_comm(49, "", "", ""));
    io.setConnectType(CONNECT_TYPE_SERIAL);
    io.setChipStatus(CHIP_STATUS_ROS);
    ASSERT_NE(dynamic_cast<CRosBridgeProtocol *>(io.m_protocol), nullptr);
    ASSERT_NE(io.m_port, nullptr);
    EXPECT_TRUE(typeid(*io.m_port) == typeid(CSerialPort));
    ASSERT_TRUE(io.openPort());
    testing::internal::GetCapturedStdout();

    memory.setWord(0x18062204, 0xCAFE0001);
    ASSERT_TRUE(io.m_protocol->stop(0));
    EXPECT_TRUE(chip.debugMode());
    EXPECT_EQ(com1.written().find_first_not_of('\x11'), std::string::npos);
    com1.clearWrites();

    EXPECT_EQ(io.readWord(0xB8062204), 0xCAFE0001u);
    EXPECT_EQ(com1.written(), "p18062204\r");
    com1.clearWrites();

    EXPECT_TRUE(io.m_protocol->run());
    EXPECT_FALSE(chip.debugMode());
    EXPECT_EQ(com1.written(), std::string(4, '\x1a'));
    EXPECT_EQ(chip.lines(), std::vector<std::string>{"p18062204"});
    io.closePort();
}

}  // namespace
