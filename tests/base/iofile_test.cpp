/*
 * Checks how CIoJson turns a JSON document into tables keyed by id and answers questions about a
 * chip from them. load() takes the document text itself, a file path or the embedded resource, and
 * fills one table per section. setChip(), setConnectType() and setConnectStatus() then choose the
 * current device; the lookups follow the ids in its chip_info record to the other tables, and the
 * protocol comes from its chip_status record, the connect type and the state. The tests also fix
 * what remains in the tables after a load that fails or throws.
 */
#include "base/iofile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "sim/qt_log_capture.h"

namespace {

// GoogleTest builds a new fixture for each test, so a chip or state chosen in one test does not
// carry over to another.
class EmbeddedDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before load(), which reads the embedded document as a Qt resource. Several
        // tests call it in one process, so repeated calls have to work.
        kvxInitResources();
        ASSERT_TRUE(db.load(KVX_EMBEDDED_IO_JSON));
    }
    CIoJson db;
};

TEST(ChipDatabase, EmbeddedDocumentLoadsThroughTheResourcePathWithoutWarning)
{
    kvxInitResources();
    QtLogCapture log;
    CIoJson db;
    ASSERT_TRUE(db.load(KVX_EMBEDDED_IO_JSON));
    EXPECT_TRUE(log.messages().empty());

    EXPECT_EQ(db.m_chipStatus.size(), 38u);  // 40 elements, id 34 three times
    EXPECT_EQ(db.m_chipInfo.size(), 38u);
    EXPECT_EQ(db.m_protocolInfo.size(), 30u);
    EXPECT_EQ(db.m_lbusInfo.size(), 3u);
    EXPECT_EQ(db.m_i2cInfo.size(), 6u);
    EXPECT_EQ(db.m_romcodeInfo.size(), 2u);
    EXPECT_EQ(db.m_bootcodeInfo.size(), 2u);
    EXPECT_EQ(db.m_rosInfo.size(), 4u);
    EXPECT_EQ(db.m_resetInfo.size(), 7u);
    EXPECT_EQ(db.m_chipIdInfo.size(), 13u);
    // With both tables empty, the support queries answer false for this document, as a later test
    // checks.
    EXPECT_TRUE(db.m_connectTypeTable.empty());
    EXPECT_TRUE(db.m_connectStatusTable.empty());

    const CChipStatus &orvin = db.m_chipStatus.at(54);
    EXPECT_EQ(orvin.chip_name, "orvin");
    EXPECT_EQ(orvin.ros_protocol, 36);
    EXPECT_EQ(orvin.romcode_protocol, 16);
    EXPECT_EQ(orvin.bootcode_protocol, 37);
    EXPECT_EQ(orvin.hw_protect, 37);
    const CChipStatus &bridge = db.m_chipStatus.at(49);
    EXPECT_EQ(bridge.ros_protocol, 30);
    EXPECT_EQ(bridge.Status_BRIDGE_TX_U2R, 31);
    EXPECT_EQ(bridge.Status_BRIDGE_RX_U2R, 32);
    EXPECT_EQ(bridge.Status_BRIDGE_StandBy_U2R, 33);
    EXPECT_EQ(db.m_protocolInfo.at(29).name, "prt_STB_U2R_PROTOCOL");
    EXPECT_EQ(db.m_protocolInfo.at(16).detect_order, "16-12-5-2-0-4-1-3-6");
    EXPECT_EQ(db.m_i2cInfo.at(1).device_addr, 193);
    EXPECT_EQ(db.m_i2cInfo.at(5).slave_addr, 202);
    EXPECT_TRUE(db.m_rosInfo.at(2).fw_stop_enable);
    EXPECT_FALSE(db.m_rosInfo.at(1).fw_stop_enable);
    EXPECT_TRUE(db.m_resetInfo.at(0).enable);
    // Hexadecimal texts go through the base-10 conversion like every numeric member.
    EXPECT_EQ(db.m_resetInfo.at(6).value, 80000000);
    EXPECT_EQ(db.m_chipIdInfo.at(0).value, 6139);
    EXPECT_EQ(db.m_chipIdInfo.at(0).reg, 0u);
}

TEST_F(EmbeddedDatabase, ProtocolTypeTable)
{
    struct Case {
        int32_t chip;
        uint32_t type;
        uint32_t status;
        uint32_t expected;
    };
    // The state picks a member of the chip's record: chip 54 gives 36, 16 and 37 for states 0, 2
    // and 1, its ros, romcode and bootcode protocols. 37 means no protocol. Types 10 and 11 give
    // 34 even for chip -7, which has no record. Types 3, 4 and 5 replace the record only in state
    // 0: chip 1 with type 4 gives 14 there, but its usual 1 in state 1.
    const Case cases[] = {
        {54, 6, 0, 36},
        {54, 6, 2, 16},
        {54, 6, 1, 37},
        {0, 0, 0, 1},
        {1, 0, 0, 8},
        {10, 0, 0, 0},
        {1, 0, 1, 1},
        {49, 6, 12, 31},
        {49, 6, 13, 32},
        {49, 6, 14, 33},
        {49, 6, 8, 24},
        {49, 6, 9, 37},
        {52, 6, 9, 25},
        {52, 6, 11, 25},
        {52, 6, 10, 37},
        {3, 0, 4, 4},
        {16, 0, 2, 10},
        {11, 0, 6, 3},
        {0, 0, 7, 23},
        {0, 0, 5, 15},
        // Modbus connect types whatever the chip and state.
        {54, 10, 0, 34},
        {2, 11, 15, 34},
        {-7, 10, 3, 34},
        // Running firmware over proxy, FTDI or simulation, with or without a record.
        {2, 3, 0, 26},
        {2, 3, 1, 37},
        {2, 5, 0, 27},
        {1, 4, 0, 14},
        {1, 4, 1, 1},
        // No state detected, or a state out of range.
        {54, 6, 15, 37},
        {0, 0, 15, 37},
        {0, 0, 0xFFFFFFFF, 37},
        // A chip without a record.
        {2, 6, 0, 37},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(db.protocolType(c.chip, EConnectType(c.type), EChipStatus(c.status)),
                  EProtocolType(c.expected))
            << "chip " << c.chip << " type " << c.type << " status " << c.status;
    }
}

TEST_F(EmbeddedDatabase, CurrentChipLookups)
{
    struct Case {
        int32_t chip;
        int32_t lbusId, addrBits, dataBits;
        int32_t romId, romCtrl;
        int32_t bootId, bootCtrl;
        const char *ack;
    };
    const Case cases[] = {
        {10, 1, 16, 8, 0, 0x11, 1, 0x1B, "Kavonix>"},
        {11, 2, 16, 32, 0, 0x11, 1, 0x1B, "Kavonix>"},
        {54, 0, 32, 32, 1, 0x81, 1, 0x1B, "Kavonix>"},
        {0, 0, 32, 32, 0, 0x11, 0, 0x1B, "<KavoNix>"},
        // No chip_info record: the not-found records.
        {2, -1, 0, 0, -1, 0xFF, -1, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chip);
        // The lookups below take no chip argument and depend on this call. Chip 10, for instance,
        // leads through its chip_info record to lbus record 1, with 16 address and 8 data bits.
        db.setChip(c.chip);
        const CLbusInfo lbus = db.lbusInfo();
        EXPECT_EQ(lbus.id, c.lbusId);
        EXPECT_EQ(int32_t(lbus.addr_bits), c.addrBits);
        EXPECT_EQ(lbus.data_bits, c.dataBits);
        // A missed lookup returns a record with id -1, and its other fields differ by type: the
        // ports are 0, the romcode control code is 0xFF and the bootcode one is 0.
        EXPECT_EQ(lbus.port_addr, c.lbusId < 0 ? 0 : 65524);
        EXPECT_EQ(lbus.port_data, c.lbusId < 0 ? 0 : 65525);
        const CRomcodeInfo rom = db.romcodeInfo();
        EXPECT_EQ(rom.id, c.romId);
        EXPECT_EQ(rom.ctrl_code, c.romCtrl);
        const CBootcodeInfo boot = db.bootcodeInfo();
        EXPECT_EQ(boot.id, c.bootId);
        EXPECT_EQ(boot.ctrl_code, c.bootCtrl);
        EXPECT_EQ(boot.ack_string, c.ack);
    }

    // Without a chip_info record the ids in it are all -1, so the lookups that start from them
    // miss as well. Callers can tell by id -1.
    db.setChip(2);
    const CChipInfo none = db.chipInfo();
    for (int32_t field : {none.id, none.chip_id_info, none.reset_info, none.i2c_info, none.ros_info,
                          none.bootcode_info, none.romcode_info, none.lbus_info})
        EXPECT_EQ(field, -1);
    EXPECT_EQ(db.resetInfo().id, -1);
    EXPECT_EQ(db.rosInfo().id, -1);
    EXPECT_EQ(db.i2cInfo().slave_addr, 0);
    EXPECT_EQ(db.chipIdInfo().mask, 0xFFFFFFFF);

    db.setChip(54);
    db.setConnectType(CONNECT_TYPE_USB_UVC_EX);
    db.setConnectStatus(CHIP_STATUS_ROMCODE);
    EXPECT_EQ(db.currentProtocolType(), PROTOCOL_TYPE_VOV_ROM_QNV3);
    EXPECT_EQ(db.currentProtocolInfo().name, "prt_VOV_ROM_QNV3");
    db.setConnectStatus(CHIP_STATUS_ROS);
    EXPECT_EQ(db.currentProtocolType(), PROTOCOL_TYPE_36);
    // A valid protocol type does not imply a protocol_info record, so the id has to be checked
    // before the record is used.
    EXPECT_EQ(db.currentProtocolInfo().id, -1);  // 36 has no protocol_info record
}

// Chips 49 and 54 do have chip_status records. That alone supports nothing: the answer comes from
// the separate connect tables, which are empty here.
TEST_F(EmbeddedDatabase, EmbeddedDocumentSupportsNoConnectTypeOrState)
{
    for (int32_t chip : {0, 49, 54}) {
        for (uint32_t type = 0; type <= 13; ++type)
            EXPECT_FALSE(db.isConnectTypeSupported(chip, EConnectType(type)));
        for (uint32_t status = 0; status <= 15; ++status)
            EXPECT_FALSE(db.isConnectStatusSupported(chip, EChipStatus(status)));
    }
}

TEST(ChipDatabase, NewDatabaseHasNoChipTypeOrState)
{
    CIoJson db;
    EXPECT_EQ(db.chip(), -1);
    EXPECT_EQ(db.connectType(), CONNECT_TYPE_NONE);
    EXPECT_EQ(db.connectStatus(), CHIP_STATUS_NONE);
    EXPECT_EQ(db.currentProtocolType(), PROTOCOL_TYPE_NONE);
    kvxInitResources();
    ASSERT_TRUE(db.load(KVX_EMBEDDED_IO_JSON));
    // Loading fills the tables but selects no chip, so the protocol stays at none until the
    // setters are called.
    EXPECT_EQ(db.currentProtocolType(), PROTOCOL_TYPE_NONE);
}

TEST(ChipDatabase, ValueConversionsAndDuplicateIds)
{
    CIoJson db;
    ASSERT_TRUE(db.load(R"({
        "chip_status": [
            {"id": "7", "chip_name": "a", "ros_protocol": "40", "bootcode_protocol": "36",
             "romcode_protocol": "abc", "qc_protocol": 12.9, "hif_protocol": true,
             "console_protocol": "-2", "standby_protocol": "1 2"},
            {"id": "7", "chip_name": "second", "ros_protocol": "1"}
        ],
        "chip_info": [{"id": "7", "lbus_info": "0", "romcode_info": "0", "bootcode_info": "0"},
                      {"id": "7", "lbus_info": "9"}],
        "lbus_info": [{"id": "0", "addr_bits": "4294967295", "data_bits": "16", "port_addr": "1",
                       "port_data": "2"}],
        "romcode_info": [{"id": "0", "ctrl_code": "385"}],
        "bootcode_info": [{"id": "0", "ctrl_code": "-1", "ack_string": "ok>"}]
    })"));
    const CChipStatus &s = db.m_chipStatus.at(7);
    EXPECT_EQ(s.chip_name, "a");    // the first element with an id counts
    EXPECT_EQ(s.ros_protocol, 37);  // outside 0..36
    EXPECT_EQ(s.bootcode_protocol, 36);
    // Unreadable text becomes 0, which is itself a valid protocol number, and not 37 as a number
    // out of range does.
    EXPECT_EQ(s.romcode_protocol, 0);  // not a number
    EXPECT_EQ(s.qc_protocol, 12);      // JSON number truncated
    EXPECT_EQ(s.hif_protocol, 1);      // true
    EXPECT_EQ(s.console_protocol, 37);
    EXPECT_EQ(s.standby_protocol, 0);  // blanks between digits
    EXPECT_EQ(s.u2r_protocol, 37);     // absent member: no protocol

    // Had the second chip_info element with id 7 won, its lbus_info of 9 would lead to no record
    // and the checks below would fail.
    db.setChip(7);
    EXPECT_EQ(db.lbusInfo().addr_bits, 0xFFFFFFFFu);  // unsigned conversion
    // 385 is 256 + 129, and the low 8 bits keep 129, or 0x81. In the same way -1 becomes 0xFF.
    EXPECT_EQ(db.romcodeInfo().ctrl_code, 0x81);      // low 8 bits
    EXPECT_EQ(db.bootcodeInfo().ctrl_code, 0xFF);
    EXPECT_EQ(db.bootcodeInfo().ack_string, "ok>");
}

TEST(ChipDatabase, UnknownMembers)
{
    CIoJson db;
    {
        QtLogCapture log;
        ASSERT_TRUE(db.load(R"({
            "chip_status": [{"id": "5", "ros_protocol": "14", "zz_protocol": "1"}],
            "connect_status": [{"id": "5", "FPAG_via_Coralin": "1", "flying": "1"}],
            "connect_type": [{"id": "5", "Serial": "1", "I2C": "1", "USB": "1"}]
        })"));
        const auto messages = log.messages();
        // One warning for each of the three sections that tolerate an unknown member, in the order
        // in which they are read.
        ASSERT_EQ(messages.size(), 3u);
        EXPECT_EQ(messages[0].type, QtWarningMsg);
        EXPECT_EQ(messages[0].category, "default");
        EXPECT_EQ(messages[0].text, "Protocol:' zz_protocol ' has not been implemented!");
        EXPECT_EQ(messages[1].text, "Connect status:' flying ' has not been implemented!");
        EXPECT_EQ(messages[2].text, "Connect type:' USB ' has not been implemented!");
    }
    // The records are stored without the unknown member.
    EXPECT_EQ(db.protocolType(5, CONNECT_TYPE_SERIAL, CHIP_STATUS_ROS), 14u);
    EXPECT_TRUE(db.isConnectStatusSupported(5, CHIP_STATUS_FPGA_VIA_CORALIN));
    EXPECT_FALSE(db.isConnectStatusSupported(5, CHIP_STATUS_ROS));
    EXPECT_FALSE(db.isConnectStatusSupported(5, CHIP_STATUS_NONE));
    EXPECT_TRUE(db.isConnectTypeSupported(5, CONNECT_TYPE_SERIAL));
    EXPECT_FALSE(db.isConnectTypeSupported(5, CONNECT_TYPE_I2C));  // never consulted
    EXPECT_FALSE(db.isConnectTypeSupported(6, CONNECT_TYPE_SERIAL));

    // Elsewhere an unknown member ends the load: earlier sections hold the new content, the
    // section being read what it had inserted, later sections their old content.
    ASSERT_TRUE(db.load(R"({"ros_info": [{"id": "0"}]})"));
    const char *thrown = nullptr;
    // load() throws a plain C string here, so a handler for std::exception would not catch it.
    try {
        db.load(R"({
            "chip_status": [{"id": "9", "ros_protocol": "2"}],
            "lbus_info": [{"id": "0", "addr_bits": "8"}, {"id": "1", "width": "8"}],
            "ros_info": [{"id": "3"}]
        })");
    } catch (const char *text) {
        thrown = text;
    }
    ASSERT_NE(thrown, nullptr);
    EXPECT_STREQ(thrown, "not implement");
    EXPECT_EQ(db.m_chipStatus.count(9), 1u);
    // Record 0 was stored before the element with "width" ended the load, and record 1 was not.
    // After a throw the tables thus mix new, partial and old content until another load succeeds.
    EXPECT_EQ(db.m_lbusInfo.size(), 1u);
    EXPECT_EQ(db.m_rosInfo.count(0), 1u);
    EXPECT_EQ(db.m_rosInfo.count(3), 0u);
}

TEST(ChipDatabase, BadInputLeavesALoadedDatabaseIntact)
{
    kvxInitResources();
    CIoJson db;
    ASSERT_TRUE(db.load(KVX_EMBEDDED_IO_JSON));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();  // exists, but is no file
    const std::string garbage = dir.filePath("bad.json").toStdString();
    {
        // The inner block closes the file, which flushes it to disk before load() reads it.
        QFile file(QString::fromStdString(garbage));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"chip_status\": [");
    }
    // Empty text, broken JSON, a root that is no object, a directory, a broken file and a missing
    // path all return false without a throw. Unlike an unknown member, they leave the tables as
    // they were.
    for (const std::string &bad :
         {std::string(), std::string("{\"chip_status\": ["), std::string("[1, 2]"),
          std::string("\"text\""), folder, garbage, std::string("/no/such/file.json")}) {
        EXPECT_FALSE(db.load(bad)) << bad;
        EXPECT_EQ(db.m_chipStatus.size(), 38u) << bad;
        EXPECT_EQ(db.m_protocolInfo.size(), 30u) << bad;
    }

    // A valid document file replaces every table, "{}" empties them.
    const std::string good = dir.filePath("good.json").toStdString();
    {
        QFile file(QString::fromStdString(good));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"chip_status": [{"id": "3", "ros_protocol": "7"}]})");
    }
    ASSERT_TRUE(db.load(good));
    EXPECT_EQ(db.m_chipStatus.size(), 1u);
    // The file has no chip_info section, and a table whose section is absent is emptied, not kept.
    EXPECT_TRUE(db.m_chipInfo.empty());

    // A file is read as text: it ends at its first zero byte, whatever follows.
    const std::string padded = dir.filePath("padded.json").toStdString();
    {
        QFile file(QString::fromStdString(padded));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"chip_status": [{"id": "4"}, {"id": "5"}]})");
        // The length 7 must be given, because without it QByteArray would stop at the leading zero
        // byte and append nothing. The bytes after it would break the JSON if they were parsed.
        file.write(QByteArray("\0junk{[", 7));
    }
    ASSERT_TRUE(db.load(padded));
    EXPECT_EQ(db.m_chipStatus.size(), 2u);
    // An empty object is a valid document and clears the tables, whereas the empty string above is
    // refused and changes nothing.
    EXPECT_TRUE(db.load("{}"));
    EXPECT_TRUE(db.m_chipStatus.empty());
    EXPECT_TRUE(db.m_protocolInfo.empty());
}

}  // namespace
