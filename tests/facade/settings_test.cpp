#include <gtest/gtest.h>

#include <string>

#include "facade/facade_fixture.h"
#include "protocol/protocol.h"
#include "sim/qt_log_capture.h"

TEST_F(FacadeTest, ApplyClampsOutOfRangeValues)
{
    struct Case {
        const char *json;
        uint32_t connect;
        uint32_t bridge;
        int chipStatus;
    };
    const Case cases[] = {
        // "connect" out of range counts as 0 (the serial port, which has no class here).
        {R"({"connect": 15})", 0, 0, 0},
        {R"({"connect": -1})", 0, 0, 0},
        {R"({"connect": 6, "bridge_chip": 7})", 6, 0, 0},
        {R"({"connect": 6, "bridge_chip": 5})", 6, 5, 0},
        {R"({"connect": 6, "chip_status": 20})", 6, 0, 0},
        // Boot code has no protocol for chip 54: the lowest state with one replaces it.
        {R"({"connect": 6, "chip_status": 1})", 6, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        writeFile(path("clamp.json"), c.json);
        QtLogCapture log;  // the serial rows log the missing port class
        auto io = startFacade(false, path("clamp.json"));
        EXPECT_EQ(io->getConnectType(), c.connect);
        EXPECT_EQ(io->getBridgeChip(), c.bridge);
        EXPECT_EQ(io->m_settings["chip_status"].toInt(), c.chipStatus);
        EXPECT_EQ(io->getChipStatus(), uint32_t(c.chipStatus));
        // Chip 54 in running firmware has the carrier on every connect type here; only the UVC
        // extension unit sends large chunks and reads while the firmware runs.
        ASSERT_NE(io->m_protocol, nullptr);
        EXPECT_EQ(io->m_protocol->m_sendPacketSize, c.connect == 6 ? 8192u : 512u);
        EXPECT_EQ(io->m_protocol->m_runningAccess, c.connect == 6);
        io->m_settingsFile.clear();  // keep the input file as it is
    }
}

// The settings file round trip, with a name and a value outside ASCII.
TEST_F(FacadeTest, SettingsFileRoundTrip)
{
    const std::string file = path("réglages-ü.json");
    const std::string logFolder = "/tmp/journal-é-ß";
    writeFile(file,
              QString::fromStdString(R"({"connect": 6, "chip_status": 0, "log": ")" + logFolder +
                                     R"(", "serial_i2c": {"i2c-enable": 1, "master-id": 2},
                                              "rw-ctrl": {"ROS": {"timeout": 20}},
                                              "custom": {"kept": "yes"}})")
                  .toUtf8());
    {
        auto io = startFacade(false, file);
        ASSERT_NE(io->m_protocol, nullptr);
        EXPECT_EQ(io->m_protocol->m_timeout, 20u);
        EXPECT_EQ(io->m_settings["log"].toStdString(), logFolder);
        const CI2CBridgeSettings i2c = io->getI2CBridgeSettings();
        EXPECT_EQ(i2c.masterId, 2);
        EXPECT_TRUE(i2c.i2cEnable);
        EXPECT_EQ(i2c.deviceId, 0x30);
    }  // the destructor writes the file back

    const QByteArray bytes = readFile(file);
    EXPECT_TRUE(bytes.contains(QByteArray::fromStdString(logFolder))) << bytes.constData();
    AArray saved = readJson(file);
    EXPECT_FALSE(saved.hasKey("rw-ctrl"));
    EXPECT_TRUE(saved["serial_i2c"]["i2c-enable"].isBool());
    EXPECT_FALSE(saved["serial_i2c"]["i2c-enable"].toBool());
    EXPECT_EQ(saved["serial_i2c"]["master-id"].toInt(), 2);
    EXPECT_TRUE(saved.hasKey("delay"));
    EXPECT_EQ(saved["custom"]["kept"].toStdString(), "yes");
    EXPECT_EQ(saved["connect"].toInt(), 6);

    auto again = startFacade(false, file);
    EXPECT_EQ(again->getConnectType(), CONNECT_TYPE_USB_UVC_EX);
    EXPECT_EQ(again->getChipStatus(), CHIP_STATUS_ROS);
    EXPECT_EQ(again->m_settings["log"].toStdString(), logFolder);
    EXPECT_EQ(again->m_protocol->m_timeout, 10u) << "the rw-ctrl group is not saved";
    again->m_settingsFile.clear();
}

TEST_F(FacadeTest, RwCtrlFileInBothForms)
{
    const char *forms[] = {R"({"rw-ctrl": {"ROS": {"timeout": 30}}})",
                           R"({"ROS": {"timeout": 30}})"};
    for (const char *form : forms) {
        SCOPED_TRACE(form);
        writeFile(path("lese-rw-ö.json"), form);
        auto io = startFacade(true, "", path("lese-rw-ö.json"));
        ASSERT_NE(io->m_protocol, nullptr);
        EXPECT_EQ(io->m_protocol->m_timeout, 30u);
        EXPECT_EQ(io->m_settings["rw-ctrl"]["ROS"]["timeout"].toInt(), 30);
        EXPECT_FALSE(io->m_settings["rw-ctrl"].m_table->hasKey("rw-ctrl"));
    }
}

TEST_F(FacadeTest, SettingsTextMergesGroupsAndWritesTheRwCtrlFile)
{
    auto io = startFacade(true, "", path("rw-ausgabe-ö.json"));
    EXPECT_EQ(io->loadSettingsText(R"({"rw-ctrl": {"rw-ctrl": {"try_count": 5}},
                                        "i2c": {"slave-address": 34},
                                        "paral_i2c": {"clk": 1},
                                        "u2r_workaround": true,
                                        "ignored": 1})"),
              1);
    EXPECT_EQ(io->m_settings["rw-ctrl"]["try_count"].toInt(), 5);
    EXPECT_TRUE(io->m_settings["rw-ctrl"].m_table->hasKey("ROS")) << "merged, not replaced";
    EXPECT_EQ(io->m_settings["i2c"]["slave-address"].toInt(), 34);
    EXPECT_EQ(io->m_settings["paral_i2c"]["clk"].toInt(), 1);
    EXPECT_TRUE(io->m_u2rWorkaround);
    EXPECT_FALSE(io->m_settings.hasKey("ignored"));
    AArray written = readJson(path("rw-ausgabe-ö.json"));
    EXPECT_EQ(written["try_count"].toInt(), 5);

    const std::string text = io->getSettingsText();
    EXPECT_EQ(AArray::fromJson(QString::fromStdString(text))["i2c"]["slave-address"].toInt(), 34);
    // An unparsable text counts as an empty one.
    EXPECT_EQ(io->loadSettingsText("{not json"), 1);
    EXPECT_EQ(io->m_settings["i2c"]["slave-address"].toInt(), 34);
}

// Values of the wrong kind make the tree's conversions throw; nothing may escape, and the
// settings stay as they were.
TEST_F(FacadeTest, WrongKindOfValueIsCaught)
{
    const char *files[] = {
        R"({"connect": {}})",
        R"({"connect": 6, "chip_status": {}})",
        R"({"connect": 6, "auto_stop_run": {}})",
        R"({"connect": 6, "rw-ctrl": {"try_count": {}}})",
    };
    for (const char *json : files) {
        SCOPED_TRACE(json);
        writeFile(path("wrong.json"), json);
        {
            CIoInstance io("facade-test");
            QtLogCapture log;
            bool result = true;
            EXPECT_NO_THROW(result = io.create_comm(54, path("wrong.json"), "", ""));
            EXPECT_FALSE(result);
            EXPECT_TRUE(io.m_settings.isEmpty()) << AArray::toJson(io.m_settings).toStdString();
            EXPECT_FALSE(log.texts(QtCriticalMsg).empty());
            // A file that was not taken is not the one the settings are saved to.
            EXPECT_TRUE(io.m_settingsFile.empty());
        }
        // So the destructor left the caller's file as it was.
        EXPECT_EQ(readFile(path("wrong.json")), QByteArray(json));
    }

    // A file that was not taken leaves the earlier settings file as the one to save to.
    writeFile(path("good.json"), R"({"connect": 6, "log": "/tmp/kept"})");
    writeFile(path("wrong.json"), files[0]);
    {
        auto io = startFacade(false, path("good.json"));
        QtLogCapture log;
        EXPECT_FALSE(io->loadSettingsFile(path("wrong.json").c_str()));
        EXPECT_EQ(io->m_settingsFile, path("good.json"));
    }
    EXPECT_EQ(readFile(path("wrong.json")), QByteArray(files[0]));
    EXPECT_EQ(readJson(path("good.json"))["log"].toStdString(), "/tmp/kept");

    auto io = startFacade(true);
    const std::string before = io->getSettingsText();
    QtLogCapture log;
    EXPECT_NO_THROW(io->loadSettingsText(R"({"u2r_workaround": {}})"));
    EXPECT_NO_THROW(io->loadSettingsText(R"({"rw-ctrl": {"ROS": {"timeout": {}}}})"));
    EXPECT_EQ(io->getSettingsText(), before);
    size_t reported = 0;
    for (const std::string &text : log.texts(QtCriticalMsg))
        reported += text.rfind("[CIoInstance::loadSettingsText]", 0) == 0;
    EXPECT_EQ(reported, 2u);
}

TEST(FacadeSettings, PutSettingStoresPlainKindsAndCreatesGroups)
{
    CIoInstance io("put");
    io.putSetting("serialport", "rts", AArray::Value(true));
    EXPECT_TRUE(io.m_settings["serialport"]["rts"].toBool());
    io.putSetting(nullptr, "name", AArray::Value("x"));
    io.putSetting(nullptr, "count", AArray::Value(3));
    io.putSetting(nullptr, "ratio", AArray::Value(0.5));
    io.putSetting(nullptr, "table", AArray::Value(AArray()));
    EXPECT_EQ(io.m_settings["name"].toStdString(), "x");
    EXPECT_EQ(io.m_settings["count"].toInt(), 3);
    EXPECT_FALSE(io.m_settings.hasKey("ratio"));
    EXPECT_FALSE(io.m_settings.hasKey("table"));
    io.setSetting("log", "/tmp/x");
    EXPECT_TRUE(io.m_settings["log"].isString());
}

TEST_F(FacadeTest, PortSettingsJsonAndI2CDefaults)
{
    CIoInstance io("facade-test");
    EXPECT_EQ(io.getPortSettings(), AArray::toJson(AArray()).toStdString());
    io.mergePortSettings(R"({"usb-index": 1})");
    io.mergePortSettings(R"({"usb-name": "cam"})");
    EXPECT_EQ(io.m_settings["serialport"]["usb-index"].toInt(), 1);
    EXPECT_EQ(io.m_settings["serialport"]["usb-name"].toStdString(), "cam");

    const CI2CBridgeSettings none = io.getI2CBridgeSettings();
    EXPECT_EQ(none.masterId, 0);
    EXPECT_EQ(none.deviceId, 0x30);
    EXPECT_EQ(none.subAddressLen, 4);
    EXPECT_EQ(none.i2cBaseAddr, 0u);
    EXPECT_FALSE(none.i2cEnable);
    EXPECT_EQ(none.i2cSum, 4u);
    EXPECT_EQ(none.i2cStartNum, 0u);

    auto started = startFacade(true);
    const CI2CBridgeSettings defaults = started->getI2CBridgeSettings();
    EXPECT_EQ(defaults.deviceId, 0x30);
    EXPECT_EQ(defaults.i2cSum, 4u);
}
