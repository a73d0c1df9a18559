#include <gtest/gtest.h>

#include <string>

#include "facade/facade_fixture.h"
#include "port/uvcextensionport.h"
#include "protocol/protocol.h"
#include "protocol/roskvq5116protocol.h"

// The exported start-up and selection: chip 54, then the UVC extension unit, then running
// firmware.
TEST_F(FacadeTest, StartUpAndSelectionGiveTheCarrierOnTheUvcPort)
{
    auto io = startFacade(false);
    // The widths come from the database loaded by create_comm, not from before the load.
    EXPECT_EQ(io->lbusAddrBits(0xFFFFFFFFu), 32u);
    EXPECT_EQ(io->lbusDataBits(0xFFFFFFFFu), 32u);
    EXPECT_EQ(io->m_port, nullptr);
    EXPECT_EQ(io->m_protocol, nullptr);

    io->setConnectType(CONNECT_TYPE_USB_UVC_EX);
    ASSERT_NE(dynamic_cast<CUVCExtensionPort *>(io->m_port), nullptr);
    EXPECT_EQ(io->m_protocol, nullptr) << "chip status 15 has no protocol";
    EXPECT_EQ(io->getConnectTypeName(), "USB(UVC_EX)");

    io->setChipStatus(CHIP_STATUS_ROS);
    EXPECT_EQ(io->getProtocolType(), PROTOCOL_TYPE_36);
    auto *protocol = dynamic_cast<CRosKVQ5116Protocol *>(io->m_protocol);
    ASSERT_NE(protocol, nullptr);
    EXPECT_EQ(protocol->m_port, io->m_port);
    EXPECT_EQ(protocol->m_chipStatus, 0u);
    EXPECT_EQ(protocol->m_sendPacketSize, 8192u);
    EXPECT_TRUE(protocol->m_runningAccess);
    EXPECT_EQ(io->lbusAddrBits(0xFFFFFFFFu), 32u);
    EXPECT_EQ(io->lbusDataBits(0xFFFFFFFFu), 32u);

    // The chip's console records reach the settings.
    EXPECT_EQ(io->m_settings["boot"]["ack"].toStdString(), "Kavonix>");
    EXPECT_EQ(io->m_settings["rom"]["control-code"].toInt(), 129);
    EXPECT_EQ(io->m_settings["connect"].toInt(), 6);
    EXPECT_EQ(io->m_settings["chip_status"].toInt(), 0);
}

TEST_F(FacadeTest, ApplyNamesThePortAndMergesTheProtocolConfigBack)
{
    auto io = startFacade(true);
    ASSERT_NE(io->m_protocol, nullptr);
    // No "serialport" group was given: an empty one is made and the port is named "COM1".
    EXPECT_EQ(io->m_settings["serialport"]["port-name"].toStdString(), "COM1");
    // The protocol's effective values come back: its group under "rw-ctrl", "delay" on top.
    const std::string group = io->m_protocol->m_name;
    ASSERT_FALSE(group.empty());
    EXPECT_EQ(io->m_settings["rw-ctrl"][group]["try_count"].toInt(), 3);
    EXPECT_EQ(io->m_settings["rw-ctrl"][group]["timeout"].toInt(), 10);
    EXPECT_EQ(io->m_settings["rw-ctrl"][group]["rev-interval"].toInt(), 1000);
    EXPECT_TRUE(io->m_settings.hasKey("delay"));
    EXPECT_FALSE(io->m_settings["rw-ctrl"].m_table->hasKey("delay"));
}

TEST_F(FacadeTest, SettingsTextPortGroupOnlyWhenOneExists)
{
    CIoInstance io("facade-test");
    ASSERT_TRUE(io.create_comm(54, "", "", ""));
    io.setConnectType(CONNECT_TYPE_USB_UVC_EX);
    ASSERT_FALSE(io.m_settings.hasKey("serialport"));
    io.loadSettingsText(R"({"serialport": {"port-name": "COM9", "baudrate": 9600}})");
    EXPECT_EQ(io.m_settings["serialport"]["port-name"].toStdString(), "COM1");
    EXPECT_FALSE(io.m_settings["serialport"].m_table->hasKey("baudrate"));

    io.loadSettingsText(R"({"serialport": {"baudrate": 9600}})");
    EXPECT_EQ(io.m_settings["serialport"]["baudrate"].toInt(), 9600);
}
