// What the device-command exports do beyond one request and one decoded reply: status bytes,
// text bounds, the EDID chunking, the port closed by the CDC switch, the reboot, the
// external-MCU frame limits, and values set and read back through the bridge's stored state.
#include "at_fixture.h"

#include "base/globalmutex.h"
#include "sim/qt_log_capture.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

#include <cstring>
#include <functional>
#include <string>

using namespace kvx::attest;

namespace {

class AtBehaviour : public AtTest {};

TEST_F(AtBehaviour, StatusBytesRefuseWithTheirOwnCodeAndOtherStatusesWriteNothing)
{
    struct Row {
        const char *name;
        uint32_t number;
        int32_t refused;
        std::function<int32_t(uint8_t *out)> call;
    };
    const Row rows[] = {
        {"GPIO get", 90, KVXIO_GPIO_FAILED, [](uint8_t *o) { return AT_GPIO_Get_Param(1, 2, o); }},
        {"GPIO set", 91, KVXIO_GPIO_FAILED, [](uint8_t *) { return AT_GPIO_Set_Param(1, 2, 3); }},
        {"LSADC", 92, KVXIO_LSADC_FAILED, [](uint8_t *o) { return AT_LSADC_Get_Param(0, o); }},
        {"PWM freq set", 71, KVXIO_PWM_FAILED, [](uint8_t *o) { return AT_PWM_Set_Freq_cmd(o); }},
        {"PWM freq get", 72, KVXIO_PWM_FAILED, [](uint8_t *o) { return AT_PWM_Get_Freq_cmd(o); }},
        {"PWM duty set", 73, KVXIO_PWM_FAILED, [](uint8_t *o) { return AT_PWM_Set_Duty_cmd(o); }},
        {"PWM duty get", 74, KVXIO_PWM_FAILED, [](uint8_t *o) { return AT_PWM_Get_Duty_cmd(o); }},
        {"restore", 93, KVXIO_RESTORE_FAILED, [](uint8_t *) { return AT_RestoreToDefault(); }},
    };
    for (const Row &row : rows) {
        for (uint8_t status : {0, 2, 0xFF}) {
            SCOPED_TRACE(std::string(row.name) + " status " + std::to_string(status));
            bridge().setReply(1, row.number, {status, 0x5A, 0x5B, 0x5C, 0x5D});
            uint8_t out[8];
            std::memset(out, 0xEE, sizeof out);
            out[0] = out[1] = 0;  // PWM channel 0
            EXPECT_EQ(row.call(out), status == 0 ? row.refused : KVXIO_OK);
            const uint8_t untouched[8] = {0, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
            EXPECT_EQ(std::memcmp(out, untouched, sizeof out), 0);
        }
    }
}

TEST_F(AtBehaviour, BoundedTextsStopAtTheCallersSizeAndAtTheReplysEnd)
{
    const std::string name = "0123456789abcdefghij";  // 20 bytes
    for (auto fn : {AT_Get_UVC_Name, AT_Get_UAC_Name, AT_USB_Get_SerialNum}) {
        for (uint32_t number : {19u, 21u, 80u})
            bridge().setReply(1, number, cat(le(20, 4), Bytes(name.begin(), name.end())));
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        uint32_t length = 0;
        EXPECT_EQ(fn(buffer, 10, &length), KVXIO_OK);
        EXPECT_EQ(length, 10u);
        EXPECT_EQ(std::string(buffer, 11), "0123456789#");
    }

    // A length field larger than the reply: only the bytes that arrived are copied and counted.
    bridge().setReply(1, 19, cat(le(300, 4), {'a', 'b', 'c'}));
    char buffer[400];
    std::memset(buffer, '#', sizeof buffer);
    uint32_t length = 0;
    EXPECT_EQ(AT_Get_UVC_Name(buffer, sizeof buffer, &length), KVXIO_OK);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(std::string(buffer, 4), "abc#");
}

TEST_F(AtBehaviour, WholeTextsWriteAtMostTheStatedCapacity)
{
    const Bytes text = pattern(200, 0x41);
    for (auto [fn, number] :
         {std::make_pair(AT_USB_Get_VendorID, 23u), std::make_pair(AT_USB_Get_ProductID, 25u)}) {
        bridge().setReply(1, number, cat(le(200, 4), text));
        char buffer[300];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(fn(buffer), KVXIO_OK);
        EXPECT_EQ(std::memcmp(buffer, text.data(), KVXIO_WHOLE_TEXT_CAPACITY), 0);
        EXPECT_EQ(buffer[KVXIO_WHOLE_TEXT_CAPACITY], '#');
    }
}

TEST_F(AtBehaviour, CountedTextsAskForAtMost64AndReturnTheCountCopied)
{
    const std::string text = "Manufacturer name of the bridge";  // 31 bytes
    for (auto [fn, number] :
         {std::make_pair(AT_USB_Get_iManufacturer, 95u), std::make_pair(AT_USB_Get_iProduct, 97u),
          std::make_pair(AT_UAC_Get_UAC_OUT2_Name, 106u),
          std::make_pair(AT_UAC_Get_UAC_IN_Name, 108u)}) {
        SCOPED_TRACE(number);
        bridge().state(1, number) = cat(le(text.size(), 4), Bytes(text.begin(), text.end()));
        char buffer[200];
        bridge().clearLog();
        EXPECT_EQ(fn(buffer, 200), 31);
        EXPECT_EQ(std::string(buffer, 31), text);
        EXPECT_EQ(commands().back().request, le(64, 4));
        // The device answers what was asked for.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(fn(buffer, 5), 5);
        EXPECT_EQ(commands().back().request, le(5, 4));
        EXPECT_EQ(std::string(buffer, 6), "Manuf#");
        // A device that ignores the cap still cannot write past the caller's size.
        bridge().setReply(1, number, cat(le(text.size(), 4), Bytes(text.begin(), text.end())));
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(fn(buffer, 4), 4);
        EXPECT_EQ(std::string(buffer, 5), "Manu#");
        bridge().setReply(1, number, le(0, 4));
        EXPECT_EQ(fn(buffer, 200), 0);
    }
    while (g_sdkIo)
        uninitialize();
    char buffer[8];
    EXPECT_EQ(AT_USB_Get_iManufacturer(buffer, sizeof buffer), -1);
}

TEST_F(AtBehaviour, SystemInfoClampsItsSizeToTheReply)
{
    bridge().setReply(1, 35, pattern(512));
    uint8_t buffer[600];
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(AT_Get_System_Info(buffer, 600), KVXIO_OK);
    EXPECT_EQ(Bytes(buffer, buffer + 512), pattern(512));
    EXPECT_EQ(buffer[512], 0xEE);

    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(AT_Get_System_Info(buffer, -5), KVXIO_OK);
    EXPECT_EQ(buffer[0], 0xEE);
}

TEST_F(AtBehaviour, DdcTablesGoInChunksWithTheirHeaders)
{
    struct Row {
        uint16_t size;
        std::vector<Bytes> headers;
    };
    const Row rows[] = {
        {256, {{0, 0, 128, 0, 0, 1}, {1, 0, 128, 0, 0, 1}}},
        {160, {{0, 0, 128, 0, 160, 0}, {1, 0, 32, 0, 160, 0}}},
        {0, {{1, 0, 0, 0, 0, 0}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.size);
        const Bytes table = pattern(row.size, 0x07);
        bridge().clearLog();
        ASSERT_EQ(AT_EDID_DDC_Set_RX_table(row.size, table.data()), KVXIO_OK);
        auto sent = commands();
        ASSERT_EQ(sent.size(), row.headers.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].number, 87u);
            const size_t chunk = std::min<size_t>(128, row.size - 128 * i);
            EXPECT_EQ(sent[i].request, cat(row.headers[i], Bytes(table.begin() + 128 * i,
                                                                 table.begin() + 128 * i + chunk)));
        }
        // The table the bridge now holds comes back through the reader, with the same headers.
        Bytes back(row.size + 1, 0xEE);
        bridge().clearLog();
        ASSERT_EQ(AT_EDID_DDC_Get_RX_table(row.size, back.data()), KVXIO_OK);
        EXPECT_EQ(Bytes(back.begin(), back.begin() + row.size), table);
        EXPECT_EQ(back[row.size], 0xEE);
        sent = commands();
        ASSERT_EQ(sent.size(), row.headers.size());
        for (size_t i = 0; i < sent.size(); ++i)
            EXPECT_EQ(sent[i].request, row.headers[i]);
    }
}

TEST_F(AtBehaviour, DdcAndTransmitterTablesStopAtTheFirstFailedChunk)
{
    // 384 bytes are three chunks; the second one fails.
    const Bytes table = pattern(384, 0x05);
    bridge().state(1, 88) = table;
    bridge().state(1, 89) = table;
    struct Row {
        uint32_t number;
        std::function<int32_t(uint8_t *)> call;
    };
    const Row rows[] = {
        {87, [&](uint8_t *) { return AT_EDID_DDC_Set_RX_table(384, table.data()); }},
        {88, [](uint8_t *b) { return AT_EDID_DDC_Get_RX_table(384, b); }},
        {89, [](uint8_t *b) { return AT_EDID_Get_TX_table(384, b); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.number);
        answerProperly();
        bridge().clearLog();
        bridge().queuePlan(SimBridge::Plan());
        failEveryReply();
        Bytes buffer(384, 0xEE);
        EXPECT_EQ(row.call(buffer.data()), KVXIO_COMMAND_FAILED);
        // Nothing is sent after the failed chunk.
        const auto sent = commands();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[1].number, row.number);
        EXPECT_EQ(slice(sent[1].request, 0, 6), Bytes({0, 0, 128, 0, 0x80, 0x01}));
        if (row.number != 87) {
            EXPECT_EQ(slice(buffer, 0, 128), slice(table, 0, 128));
            EXPECT_EQ(slice(buffer, 128, 256), Bytes(256, 0xEE));
        }
    }
}

TEST_F(AtBehaviour, TableChunksAreNotResentAfterALostReply)
{
    // The chunk header names no offset: a resend of a chunk whose reply was lost would make the
    // device move on and the transfer succeed with a shifted table. 1024 bytes are eight chunks.
    const Bytes table = pattern(1024, 0x03);
    struct Row {
        uint32_t number;
        const char *name;
        std::function<int32_t(uint8_t *)> call;
    };
    const Row rows[] = {
        {87, "AT_EDID_DDC_Set_RX_table",
         [&](uint8_t *) { return AT_EDID_DDC_Set_RX_table(1024, table.data()); }},
        {88, "AT_EDID_DDC_Get_RX_table",
         [](uint8_t *b) { return AT_EDID_DDC_Get_RX_table(1024, b); }},
        {89, "AT_EDID_Get_TX_table", [](uint8_t *b) { return AT_EDID_Get_TX_table(1024, b); }},
    };
    for (const Row &row : rows) {
        for (const uint32_t lost : {0u, 5u, 7u}) {
            SCOPED_TRACE(std::to_string(row.number) + " chunk " + std::to_string(lost));
            bridge().state(1, 88) = table;
            bridge().state(1, 89) = table;
            bridge().clearLog();
            bridge().clearPlans();
            bridge().queuePlan(SimBridge::Plan(), int(lost));
            SimBridge::Plan silent;
            silent.fault = SimBridge::Fault::Silence;
            bridge().queuePlan(silent);
            Bytes buffer(1024, 0xEE);
            QtLogCapture log;
            ::testing::internal::CaptureStdout();
            const int32_t status = row.call(buffer.data());
            ::testing::internal::GetCapturedStdout();
            EXPECT_EQ(status, KVXIO_COMMAND_FAILED);
            EXPECT_EQ(commands().size(), lost + 1) << "a chunk was sent again";
            if (row.number != 87) {
                EXPECT_EQ(slice(buffer, 0, 128 * lost), slice(table, 0, 128 * lost));
                EXPECT_EQ(slice(buffer, 128 * lost, 1024 - 128 * lost),
                          Bytes(1024 - 128 * lost, 0xEE));
            }
            const std::vector<std::string> critical = log.texts(QtCriticalMsg);
            ASSERT_FALSE(critical.empty());
            EXPECT_EQ(critical.back(), std::string("[") + row.name + "]Chunk "
                                           + std::to_string(lost + 1)
                                           + " of 8 failed and is not sent again: the table is "
                                             "incomplete");
            // A complete transfer puts the device's position back to the start.
            if (lost != 7) {
                ASSERT_EQ(row.call(buffer.data()), KVXIO_OK);
            }
        }
    }
}

TEST_F(AtBehaviour, FlashTableReadRefusesTablesOutsideTheArea)
{
    Bytes &area = bridge().state(1, 84);
    area = pattern(SimBridge::kEdidFlashSize, 0x01);
    Bytes buffer(3616, 0xEE);
    struct Row {
        uint32_t index;
        uint16_t size;
        int32_t status;
    };
    const Row rows[] = {
        {6, 512, KVXIO_OK},         {0, 3584, KVXIO_OK},        {6, 544, KVXIO_EDID_SIZE},
        {7, 32, KVXIO_EDID_SIZE},   {0, 3616, KVXIO_EDID_SIZE}, {128, 32, KVXIO_EDID_SIZE},
        {263, 32, KVXIO_EDID_SIZE}, {256, 32, KVXIO_OK},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.index) + "/" + std::to_string(row.size));
        bridge().clearLog();
        std::fill(buffer.begin(), buffer.end(), 0xEE);
        EXPECT_EQ(AT_EDID_Flash_Get_table(row.index, buffer.data(), row.size), row.status);
        if (row.status != KVXIO_OK) {
            EXPECT_TRUE(commands().empty());
            EXPECT_EQ(buffer, Bytes(3616, 0xEE));
        } else {
            // Index 256 is table 0, as the setter counts it.
            const size_t offset = (row.index % 256) * 512;
            EXPECT_EQ(slice(buffer, 0, row.size), slice(area, offset, row.size));
        }
    }
}

TEST_F(AtBehaviour, EdidSizesThatAreNoMultipleOf32FailBeforeAnyDeviceUse)
{
    uint8_t buffer[64] = {};
    EXPECT_EQ(AT_EDID_Flash_Get_table(0, buffer, 48), KVXIO_EDID_SIZE);
    EXPECT_EQ(AT_EDID_DDC_Set_RX_table(33, buffer), KVXIO_EDID_SIZE);
    EXPECT_EQ(AT_EDID_DDC_Get_RX_table(1, buffer), KVXIO_EDID_SIZE);
    EXPECT_EQ(AT_EDID_Get_TX_table(31, buffer), KVXIO_EDID_SIZE);
    EXPECT_TRUE(commands().empty());
    while (g_sdkIo)
        uninitialize();
    EXPECT_EQ(AT_EDID_Flash_Get_table(0, buffer, 48), KVXIO_EDID_SIZE);
}

TEST_F(AtBehaviour, FlashTableReadsFromTheTablesOffsetAndStopsAtTheFirstFailedChunk)
{
    Bytes &area = bridge().state(1, 84);
    area = pattern(SimBridge::kEdidFlashSize, 0x01);

    // Size 0: one command asking for 0 bytes.
    uint8_t none = 0xEE;
    EXPECT_EQ(AT_EDID_Flash_Get_table(3, &none, 0), KVXIO_OK);
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_EQ(commands()[0].request, cat(le(3 * 512, 2), le(0, 2)));
    EXPECT_EQ(none, 0xEE);

    // 320 bytes of table 1: chunks of 128, 128 and 64 from offset 512.
    Bytes buffer(320, 0xEE);
    bridge().clearLog();
    EXPECT_EQ(AT_EDID_Flash_Get_table(1, buffer.data(), 320), KVXIO_OK);
    EXPECT_EQ(buffer, Bytes(area.begin() + 512, area.begin() + 832));
    const auto sent = commands();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].request, cat(le(512, 2), le(128, 2)));
    EXPECT_EQ(sent[1].request, cat(le(640, 2), le(128, 2)));
    EXPECT_EQ(sent[2].request, cat(le(768, 2), le(64, 2)));

    // The second chunk fails: the first stays, the rest is untouched, the failure is returned.
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    bridge().queuePlan(SimBridge::Plan());
    failEveryReply();
    EXPECT_EQ(AT_EDID_Flash_Get_table(1, buffer.data(), 320), KVXIO_COMMAND_FAILED);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 128),
              Bytes(area.begin() + 512, area.begin() + 640));
    EXPECT_EQ(Bytes(buffer.begin() + 128, buffer.end()), Bytes(192, 0xEE));
}

TEST_F(AtBehaviour, FlashTableSetReadsTheAreaPatchesItAndBurnsItOnce)
{
    Bytes &area = bridge().state(1, 84);
    area = pattern(SimBridge::kEdidFlashSize, 0x01);
    const Bytes table = pattern(256, 0x80);
    Bytes expected = area;
    std::copy(table.begin(), table.end(), expected.begin() + 2 * 512);
    // The burn wraps the area into an image signed with the test key.
    setenv("KVXIO_IMAGE_KEY", KVXIO_TEST_DATA_DIR "/burn/test-image-key.hex", 1);

    ::testing::internal::CaptureStdout();
    const int32_t result = AT_EDID_Flash_Set_table(258, table.data(), 256);  // 258 mod 256 = 2
    ::testing::internal::GetCapturedStdout();
    unsetenv("KVXIO_IMAGE_KEY");
    ASSERT_EQ(result, KVXIO_OK);
    std::vector<Bytes> reads;
    for (const auto &c : commands())
        if (c.number == 84)
            reads.push_back(c.request);
    ASSERT_EQ(reads.size(), 28u);
    for (size_t i = 0; i < reads.size(); ++i)
        EXPECT_EQ(reads[i], cat(le(128 * i, 2), le(128, 2))) << i;
    const auto flash = bridge().flash();
    ASSERT_EQ(flash.size(), 1u);
    EXPECT_EQ(flash.at("EDID_Flash"), expected);
    // The device now holds the new table.
    Bytes back(256, 0);
    ASSERT_EQ(AT_EDID_Flash_Get_table(2, back.data(), 256), KVXIO_OK);
    EXPECT_EQ(back, table);
}

TEST_F(AtBehaviour, FlashTableSetRefusesTablesOutsideTheAreaAndBurnsNothingAfterAFailedRead)
{
    const Bytes table = pattern(544, 0x80);
    struct Row {
        uint32_t index;
        uint16_t size;
    };
    for (const Row row : {Row{6, 544}, Row{7, 32}, Row{263, 32}, Row{0, 48}, Row{0, 3616}}) {
        SCOPED_TRACE(std::to_string(row.index) + "/" + std::to_string(row.size));
        EXPECT_EQ(AT_EDID_Flash_Set_table(row.index, table.data(), row.size), KVXIO_EDID_SIZE);
    }
    EXPECT_TRUE(commands().empty());

    bridge().queuePlan(SimBridge::Plan(), 5);
    failEveryReply();
    EXPECT_EQ(AT_EDID_Flash_Set_table(1, table.data(), 512), KVXIO_COMMAND_FAILED);
    EXPECT_TRUE(bridge().flash().empty());
    EXPECT_TRUE(bridge().upgradeFrames().empty());

    while (g_sdkIo)
        uninitialize();
    EXPECT_EQ(AT_EDID_Flash_Set_table(6, table.data(), 544), KVXIO_EDID_SIZE);
    EXPECT_EQ(AT_EDID_Flash_Set_table(1, table.data(), 512), KVXIO_NOT_INITIALIZED);
}

TEST_F(AtBehaviour, FlashTableSetReturnsAFailedBurnAndTheDeviceKeepsItsTables)
{
    Bytes &area = bridge().state(1, 84);
    area = pattern(SimBridge::kEdidFlashSize, 0x01);
    const Bytes before = area;
    const Bytes table = pattern(512, 0x80);
    setenv("KVXIO_IMAGE_KEY", KVXIO_TEST_DATA_DIR "/burn/test-image-key.hex", 1);
    bridge().setUpgradeFault("data", SimBridge::UpgradeReply::Nak);

    ::testing::internal::CaptureStdout();
    const int32_t result = AT_EDID_Flash_Set_table(1, table.data(), 512);
    ::testing::internal::GetCapturedStdout();
    unsetenv("KVXIO_IMAGE_KEY");
    EXPECT_EQ(result, KVXIO_BURN_FAILED);
    EXPECT_FALSE(bridge().upgradeFrames().empty());
    EXPECT_EQ(bridge().flash().count("EDID_Flash"), 0u);
    bridge().clearUpgradeFaults();
    Bytes back(512, 0);
    ASSERT_EQ(AT_EDID_Flash_Get_table(1, back.data(), 512), KVXIO_OK);
    EXPECT_EQ(back, slice(before, 512, 512));
}

TEST_F(AtBehaviour, CdcSwitchClosesThePortAndTheNextCommandReopensIt)
{
    uint32_t chip = 0;
    ASSERT_EQ(AT_Get_Chip_Id(&chip), KVXIO_OK);
    ASSERT_EQ(isOpen(), KVXIO_OK);
    EXPECT_EQ(AT_USB_CDC_OnOff(1), KVXIO_OK);
    EXPECT_EQ(isOpen(), KVXIO_PORT_NOT_OPEN);
    uint32_t cdc = 0;
    EXPECT_EQ(AT_USB_Get_CDC_OnOff(&cdc), KVXIO_OK);
    EXPECT_EQ(cdc, 1u);
    EXPECT_EQ(isOpen(), KVXIO_OK);

    // A failed switch keeps the port open.
    failEveryReply();
    EXPECT_EQ(AT_USB_CDC_OnOff(0), KVXIO_COMMAND_FAILED);
    EXPECT_EQ(isOpen(), KVXIO_OK);
}

TEST_F(AtBehaviour, RebootWithoutAnswerSucceedsButMissingFacadeAndPortStillFail)
{
    bridge().queueFault(SimBridge::Fault::Silence, 10);
    EXPECT_EQ(AT_Set_System_Reboot(), KVXIO_OK);
    EXPECT_EQ(commands().back().number, 37u);

    // The device is gone: the automatic open fails with 5.
    ASSERT_EQ(closePort(), KVXIO_OK);
    kvx::platform::simUvcRegistry().detachAll();
    EXPECT_EQ(AT_Set_System_Reboot(), KVXIO_OPEN_FAILED);
    uint32_t chip = 0;
    EXPECT_EQ(AT_Get_Chip_Id(&chip), KVXIO_OPEN_FAILED);

    while (g_sdkIo)
        uninitialize();
    EXPECT_EQ(AT_Set_System_Reboot(), KVXIO_NOT_INITIALIZED);
}

TEST_F(AtBehaviour, ValuesSetAreReadBackFromTheBridge)
{
    EXPECT_EQ(AT_Audio_Set_ADC_VolumeGain(0x00030201), KVXIO_OK);
    uint16_t gain = 0;
    EXPECT_EQ(AT_Audio_Get_ADC_VolumeGain(&gain), KVXIO_OK);
    EXPECT_EQ(gain, 0x0201);

    const uint8_t source = 2;
    EXPECT_EQ(AT_Input_Source_Switch(&source), KVXIO_OK);
    uint8_t current = 0;
    EXPECT_EQ(AT_Get_Current_Input_Source(&current), KVXIO_OK);
    EXPECT_EQ(current, 2);

    EXPECT_EQ(AT_Audio_Set_I2SOut_Mute(1), KVXIO_OK);
    uint32_t mute = 0xFFFFFFFF;
    EXPECT_EQ(AT_Audio_Get_I2SOut_Mute(&mute), KVXIO_OK);
    EXPECT_EQ(mute, 1u);

    const char serial[] = "SN-42";
    EXPECT_EQ(AT_USB_Set_SerialNum(serial, 5), KVXIO_OK);
    char text[16] = {};
    uint32_t length = 0;
    EXPECT_EQ(AT_USB_Get_SerialNum(text, sizeof text, &length), KVXIO_OK);
    EXPECT_EQ(std::string(text, length), "SN-42");

    EXPECT_EQ(AT_USB_Set_Force_Speed(3), KVXIO_OK);
    uint32_t speed = 0;
    EXPECT_EQ(AT_USB_Get_Force_Speed(&speed), KVXIO_OK);
    EXPECT_EQ(speed, 3u);

    // Colour settings are kept per selector.
    const uint8_t colour[2] = {1, 9}, range[2] = {1, 4};
    EXPECT_EQ(AT_Set_ColorImetry(colour), KVXIO_OK);
    EXPECT_EQ(AT_Set_ColorRange(range), KVXIO_OK);
    uint8_t value = 0xEE;
    EXPECT_EQ(AT_Get_ColorImetry(1, &value), KVXIO_OK);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(AT_Get_ColorImetry(0, &value), KVXIO_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(AT_Get_ColorRange(1, &value), KVXIO_OK);
    EXPECT_EQ(value, 4);

    // PWM values per channel, GPIO per pin.
    const uint8_t freq[6] = {2, 0, 0x40, 0x42, 0x0F, 0x00};
    EXPECT_EQ(AT_PWM_Set_Freq_cmd(freq), KVXIO_OK);
    uint8_t record[6] = {2, 0, 0, 0, 0, 0};
    EXPECT_EQ(AT_PWM_Get_Freq_cmd(record), KVXIO_OK);
    EXPECT_EQ(Bytes(record, record + 6), Bytes(freq, freq + 6));
    EXPECT_EQ(AT_GPIO_Set_Param(3, 7, 1), KVXIO_OK);
    uint8_t pin = 0xEE;
    EXPECT_EQ(AT_GPIO_Get_Param(3, 7, &pin), KVXIO_OK);
    EXPECT_EQ(pin, 1);
}

TEST_F(AtBehaviour, ClassTwoCommandsKeepTheirOwnState)
{
    // Class 2 numbers 0 and 3 are class 1's device text and HDCP switch.
    bridge().setReply(1, 0, cat(le(5, 4), {'h', 'e', 'l', 'l', 'o'}));
    bridge().setReply(2, 0, pattern(128, 0x03));
    uint8_t version[130];
    std::memset(version, 0xEE, sizeof version);
    EXPECT_EQ(AT2_Get_Customer_Ver_Example(version), KVXIO_OK);
    EXPECT_EQ(Bytes(version, version + 128), pattern(128, 0x03));
    EXPECT_EQ(version[128], 0xEE);

    EXPECT_EQ(AT2_EDID_Flash_Set_Default_table_Example(5), KVXIO_OK);
    EXPECT_EQ(AT_EDID_Flash_Set_Default_table(2), KVXIO_OK);
    EXPECT_EQ(AT_SetHDMI_HDCP_OnOff(1), KVXIO_OK);
    uint8_t index = 0;
    EXPECT_EQ(AT2_EDID_Flash_Get_Default_table_Example(&index), KVXIO_OK);
    EXPECT_EQ(index, 5);
    EXPECT_EQ(AT_EDID_Flash_Get_Default_table(&index), KVXIO_OK);
    EXPECT_EQ(index, 2);
    const auto sent = commands();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[1].commandClass, 2u);
    EXPECT_EQ(sent[1].number, 2u);
    EXPECT_EQ(sent[1].request, Bytes{5});
    EXPECT_EQ(sent[4].commandClass, 2u);
    EXPECT_EQ(sent[4].number, 3u);
}

TEST_F(AtBehaviour, ExternalMcuRequestsMustFitTheExtraChannelsFrame)
{
    struct Row {
        bool read;
        uint16_t n;
        bool sent;
    };
    const Row rows[] = {
        {true, 135, true},    {true, 136, false},    {true, 116, false},  {true, 115, true},
        {true, 65535, false}, {false, 137, true},    {false, 138, false}, {false, 118, false},
        {false, 117, true},   {false, 65534, false},
    };
    const Bytes data = pattern(65535, 0x01);
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.read ? "read n=" : "write n=") + std::to_string(row.n));
        bridge().clearLog();
        uint8_t out[4];
        const int32_t result = row.read
                                   ? AT_System_Get_ExternalMCU_cmd(1, 2, row.n, data.data(), 4, out)
                                   : AT_System_Send_ExternalMCU_cmd(1, 2, row.n, data.data());
        EXPECT_EQ(result, row.sent ? KVXIO_OK : KVXIO_COMMAND_FAILED);
        ASSERT_EQ(commands().size(), row.sent ? 1u : 0u);
        EXPECT_TRUE(bridge().requestErrors().empty());
        if (row.sent) {
            const Bytes request = commands()[0].request;
            ASSERT_EQ(request.size(), size_t(row.n) + (row.read ? 6 : 4));
            EXPECT_EQ(Bytes(request.begin() + 4, request.begin() + 4 + row.n),
                      Bytes(data.begin(), data.begin() + row.n));
        }
    }
}

TEST_F(AtBehaviour, ExternalMcuCommandsTakeTheDeviceLockAsI2CCommands)
{
    // A lock directory that is a plain file holds no lock: each command logs its failed lock
    // under its channel's tag and still goes out.
    QTemporaryDir dir;
    const QString blocked = dir.path() + "/not-a-directory";
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("KVXIO_LOCK_DIR", blocked.toUtf8());
    CGlobalMutex::remove(QString());
    std::vector<std::string> critical;
    {
        QtLogCapture log;
        uint8_t out[4];
        EXPECT_EQ(AT_System_Get_ExternalMCU_cmd(1, 2, 0, nullptr, 4, out), KVXIO_OK);
        EXPECT_EQ(AT_System_Send_ExternalMCU_cmd(1, 2, 0, nullptr), KVXIO_OK);
        uint32_t chip = 0;
        EXPECT_EQ(AT_Get_Chip_Id(&chip), KVXIO_OK);
        critical = log.texts(QtCriticalMsg);
    }
    qunsetenv("KVXIO_LOCK_DIR");
    CGlobalMutex::remove(QString());

    const std::string failed = "Fail to lock mutex.Err:Global\\wqlnbrxeyotgha_AT0001_";
    ASSERT_EQ(critical.size(), 3u);
    EXPECT_EQ(critical[0].rfind("[I2C]" + failed, 0), 0u) << critical[0];
    EXPECT_EQ(critical[1].rfind("[I2C]" + failed, 0), 0u) << critical[1];
    EXPECT_EQ(critical[2].rfind("[AT]" + failed, 0), 0u) << critical[2];
    const auto sent = commands();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].channel, SimBridge::Extra);
    EXPECT_EQ(sent[1].channel, SimBridge::Extra);
    EXPECT_EQ(sent[2].channel, SimBridge::Command);
}

TEST_F(AtBehaviour, ExternalMcuStatusAndReplyCapacity)
{
    uint8_t out[8];
    std::memset(out, 0xEE, sizeof out);
    for (uint32_t number : {27u, 28u})
        bridge().setReply(1, number, {0x00, 0x01, 0x02});
    EXPECT_EQ(AT_System_Get_ExternalMCU_cmd(1, 2, 0, nullptr, 2, out), KVXIO_MCU_FAILED);
    EXPECT_EQ(AT_System_Send_ExternalMCU_cmd(1, 2, 0, nullptr), KVXIO_MCU_FAILED);
    bridge().setReply(1, 27, {0x07, 0x01, 0x02});
    EXPECT_EQ(AT_System_Get_ExternalMCU_cmd(1, 2, 0, nullptr, 2, out), KVXIO_OK);
    EXPECT_EQ(out[0], 0xEE);

    // The reply buffer holds m + 4 bytes: a reply of that size is taken (m bytes of it reach
    // the output), a longer one fails without writing anything.
    bridge().setReply(1, 27, cat({0x01}, pattern(5)));
    EXPECT_EQ(AT_System_Get_ExternalMCU_cmd(1, 2, 0, nullptr, 2, out), KVXIO_OK);
    EXPECT_EQ(Bytes(out, out + 3), cat(slice(pattern(5), 0, 2), {0xEE}));
    std::memset(out, 0xEE, sizeof out);
    bridge().setReply(1, 27, cat({0x01}, pattern(6)));
    EXPECT_EQ(AT_System_Get_ExternalMCU_cmd(1, 2, 0, nullptr, 2, out), KVXIO_COMMAND_FAILED);
    EXPECT_EQ(out[0], 0xEE);
}

}  // namespace
