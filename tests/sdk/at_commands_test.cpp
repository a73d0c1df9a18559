// Every device-command export against the simulated bridge: the exact request it receives,
// the decoded output, the failure paths that must leave outputs alone, and the status codes.
#include "at_fixture.h"

#include <cstring>
#include <functional>
#include <string>

using namespace kvx::attest;

namespace {

constexpr size_t kOut = 640;
constexpr uint8_t kSentinel = 0xEE;

// One export call: which command the bridge must receive, what it answers, and what the call
// must write into its output (the rest of the output keeps the sentinel).
struct Case {
    std::string name;
    uint32_t cls = 1;
    uint32_t number = 0;
    Bytes reply;
    Bytes request;
    std::function<int32_t(uint8_t *out)> call;
    Bytes output;
    int32_t result = KVXIO_OK;
    SimBridge::Channel channel = SimBridge::Command;
    // After a failed command: the result and what the output holds.
    int32_t failedResult = KVXIO_COMMAND_FAILED;
    Bytes failedOutput;
};

Case make(std::string name, uint32_t cls, uint32_t number)
{
    Case c;
    c.name = std::move(name);
    c.cls = cls;
    c.number = number;
    return c;
}

#define FN(f) #f, f

template <typename T>
Case get(const char *name, int32_t (*fn)(T *), uint32_t number, size_t offset, uint32_t cls = 1)
{
    Case c = make(name, cls, number);
    c.reply = pattern(offset + sizeof(T) + 3);
    c.call = [fn](uint8_t *out) { return fn(reinterpret_cast<T *>(out)); };
    c.output = slice(c.reply, offset, sizeof(T));
    return c;
}

Case widened(const char *name, int32_t (*fn)(uint32_t *), uint32_t number)
{
    Case c = make(name, 1, number);
    c.reply = pattern(8);
    c.call = [fn](uint8_t *out) { return fn(reinterpret_cast<uint32_t *>(out)); };
    c.output = {c.reply[4], 0, 0, 0};
    return c;
}

template <typename T>
Case set(const char *name, int32_t (*fn)(T), uint32_t number, uint32_t cls = 1)
{
    Case c = make(name, cls, number);
    const T value = T(0x8877665544332211ull);
    c.request = le(value, sizeof(T));
    c.call = [fn, value](uint8_t *) { return fn(value); };
    return c;
}

Case flag(const char *name, int32_t (*fn)(int32_t), uint32_t number, int32_t on, uint32_t sent)
{
    Case c = make(std::string(name) + "(" + std::to_string(on) + ")", 1, number);
    c.request = le(sent, 4);
    c.call = [fn, on](uint8_t *) { return fn(on); };
    return c;
}

Case in(const char *name, int32_t (*fn)(const void *), uint32_t number, size_t n)
{
    Case c = make(name, 1, number);
    const Bytes data = pattern(n + 4, 0x31);
    c.reply = {1};
    c.request = slice(data, 0, n);
    c.call = [fn, data](uint8_t *) { return fn(data.data()); };
    return c;
}

Case out(const char *name, int32_t (*fn)(void *), uint32_t number, size_t n, size_t offset,
         uint32_t cls = 1)
{
    Case c = make(name, cls, number);
    c.reply = pattern(offset + n + 2);
    c.call = [fn](uint8_t *o) { return fn(o); };
    c.output = slice(c.reply, offset, n);
    return c;
}

Case selected(const char *name, int32_t (*fn)(uint8_t, uint8_t *), uint32_t number)
{
    Case c = make(name, 1, number);
    c.reply = pattern(3);
    c.request = {0x05, 0x00};
    c.call = [fn](uint8_t *o) { return fn(0x05, o); };
    c.output = {c.reply[0]};
    return c;
}

const Bytes kHello = cat(le(5, 4), {'h', 'e', 'l', 'l', 'o', 'X', 'Y'});

// Bounded texts: the length goes to output bytes 0-3, the text from byte 4.
Case bounded(const char *name, int32_t (*fn)(char *, uint32_t, uint32_t *), uint32_t number)
{
    Case c = make(name, 1, number);
    c.reply = kHello;
    c.call = [fn](uint8_t *o) {
        return fn(reinterpret_cast<char *>(o + 4), 64, reinterpret_cast<uint32_t *>(o));
    };
    c.output = cat(le(5, 4), {'h', 'e', 'l', 'l', 'o'});
    return c;
}

Case whole(const char *name, int32_t (*fn)(char *), uint32_t number)
{
    Case c = make(name, 1, number);
    c.reply = kHello;
    c.call = [fn](uint8_t *o) { return fn(reinterpret_cast<char *>(o)); };
    c.output = {'h', 'e', 'l', 'l', 'o'};
    return c;
}

Case counted(const char *name, int32_t (*fn)(char *, uint32_t), uint32_t number)
{
    Case c = make(name, 1, number);
    c.reply = kHello;
    c.request = le(64, 4);
    c.call = [fn](uint8_t *o) { return fn(reinterpret_cast<char *>(o), 100); };
    c.output = {'h', 'e', 'l', 'l', 'o'};
    c.result = 5;
    c.failedResult = -1;
    return c;
}

Case special(const char *name, uint32_t number, Bytes reply, Bytes request,
             std::function<int32_t(uint8_t *)> call, Bytes output)
{
    Case c = make(name, 1, number);
    c.reply = std::move(reply);
    c.request = std::move(request);
    c.call = std::move(call);
    c.output = std::move(output);
    return c;
}

std::vector<Case> allCases()
{
    std::vector<Case> cases = {
        flag(FN(AT_SetHDMI_HDCP_OnOff), 3, 7, 1),
        flag(FN(AT_SetHDMI_HDCP_OnOff), 3, 0, 0),
        get<uint8_t>(FN(AT_Audio_Get_HdmiRX_AudioFormat), 4, 0),
        get<uint32_t>(FN(AT_Audio_Get_DPRX_AudioFormat), 5, 0),
        get<uint8_t>(FN(AT_Audio_Get_HdmiRX_AudioSamplingRate), 6, 0),
        get<uint8_t>(FN(AT_Audio_Get_DPRX_AudioSamplingRate), 7, 0),
        flag(FN(AT_Audio_Set_ADC_OnOff), 8, 7, 1),
        flag(FN(AT_Audio_Set_ADC_OnOff), 8, 0, 0),
        flag(FN(AT_Audio_Set_DACHP_OnOff), 9, 7, 1),
        flag(FN(AT_Audio_Set_DACHP_OnOff), 9, 0, 0),
        set<uint32_t>(FN(AT_Audio_Set_ADC_VolumeGain), 10),
        get<uint16_t>(FN(AT_Audio_Get_ADC_VolumeGain), 11, 0),
        set<uint32_t>(FN(AT_Audio_Set_HdmiDPRX_VolumeGain), 12),
        get<uint16_t>(FN(AT_Audio_Get_HdmiDPRX_VolumeGain), 13, 0),
        set<uint32_t>(FN(AT_Audio_Set_UAC_VolumeGain), 16),
        get<uint16_t>(FN(AT_Audio_Get_UAC_VolumeGain), 17, 0),
        bounded(FN(AT_Get_UVC_Name), 19),
        bounded(FN(AT_Get_UAC_Name), 21),
        whole(FN(AT_USB_Get_VendorID), 23),
        whole(FN(AT_USB_Get_ProductID), 25),
        set<uint8_t>(FN(AT_UVC_Set_HDR_P010_OnOff), 29),
        set<uint8_t>(FN(AT_UVC_Set_HDR_NV12_OnOff), 30),
        set<uint8_t>(FN(AT_HDR2SDR_OnOff), 31),
        in(FN(AT_Audio_Set_UacOut2_MixerSource), 38, 2),
        get<uint16_t>(FN(AT_Audio_Get_UacOut2_MixerSource), 39, 0),
        in(FN(AT_Audio_Set_DACHP_MixerSource), 40, 2),
        get<uint16_t>(FN(AT_Audio_Get_DACHP_MixerSource), 41, 0),
        in(FN(AT_Audio_Set_I2SOut_MixerSource), 42, 2),
        get<uint16_t>(FN(AT_Audio_Get_I2SOut_MixerSource), 43, 0),
        set<uint8_t>(FN(AT_Audio_Set_UacOut1_Mute), 44),
        get<uint8_t>(FN(AT_Audio_Get_UacOut1_Mute), 45, 0),
        set<uint8_t>(FN(AT_Audio_Set_UacOut2_Mute), 46),
        get<uint8_t>(FN(AT_Audio_Get_UacOut2_Mute), 47, 0),
        set<uint8_t>(FN(AT_Audio_Set_DACHP_Mute), 48),
        get<uint8_t>(FN(AT_Audio_Get_DACHP_Mute), 49, 0),
        set<uint8_t>(FN(AT_Audio_Set_I2SOut_Mute), 50),
        get<uint32_t>(FN(AT_Audio_Get_I2SOut_Mute), 51, 0),
        in(FN(AT_Input_Source_Switch), 52, 1),
        get<uint8_t>(FN(AT_Get_Current_Input_Source), 53, 0),
        get<uint32_t>(FN(AT_HdmiRX_Get_Cable_Connect), 54, 0),
        out(FN(AT_HdmiRX_GetRawTimingInfo), 55, 40, 0),
        get<uint32_t>(FN(AT_HdmiRX_Get_VideoStable), 56, 0),
        get<uint32_t>(FN(AT_HdmiRX_Get_VIC), 60, 0),
        get<uint32_t>(FN(AT_USB_Get_Host_Protocol), 64, 0),
        get<uint32_t>(FN(AT_HdmiTX_Get_HPD_Status), 65, 0),
        get<uint32_t>(FN(AT_HdmiTX_Get_VRR), 66, 0),
        get<uint8_t>(FN(AT_HdmiTX_Get_EDID_Valid), 67, 0),
        out(FN(AT_UVC_Get_Output_Timing), 68, 12, 0),
        get<uint8_t>(FN(AT_UVC_Get_VideoFormat), 69, 12),
        get<uint8_t>(FN(AT_UVC_Get_Err_Status), 70, 0),
        in(FN(AT_PWM_Set_Freq_cmd), 71, 6),
        in(FN(AT_PWM_Set_Duty_cmd), 73, 6),
        out(FN(AT_HdmiRX_Get_SPD), 75, 28, 0),
        get<uint32_t>(FN(AT_USB_Get_PowerStatus), 76, 0),
        set<uint32_t>(FN(AT_EDID_Set_EDID_mode), 77),
        get<uint8_t>(FN(AT_EDID_Get_EDID_mode), 78, 0),
        bounded(FN(AT_USB_Get_SerialNum), 80),
        in(FN(AT_Flash_Set_CustomerProprietary), 81, 32),
        out(FN(AT_Flash_Get_CustomerProprietary), 82, 32, 0),
        set<uint8_t>(FN(AT_EDID_Flash_Set_Default_table), 85),
        get<uint8_t>(FN(AT_EDID_Flash_Get_Default_table), 86, 0),
        counted(FN(AT_USB_Get_iManufacturer), 95),
        counted(FN(AT_USB_Get_iProduct), 97),
        out(FN(AT_System_Get_HDRmetadata_cmd), 101, 30, 0),
        in(FN(AT_Audio_Set_HPOUTgain), 102, 2),
        get<uint16_t>(FN(AT_Audio_Get_HPOUTgain), 103, 0),
        counted(FN(AT_UAC_Get_UAC_OUT2_Name), 106),
        counted(FN(AT_UAC_Get_UAC_IN_Name), 108),
        out(FN(AT_USB_Get_VID_PID_By_Speed), 110, 12, 4),
        set<uint8_t>(FN(AT_HdmiRX_Set_HPD), 111),
        set<uint16_t>(FN(AT_Audio_Set_PartyChat_GameSound_VolumeGain), 112),
        get<uint16_t>(FN(AT_Audio_Get_PartyChat_GameSound_VolumeGain), 113, 0),
        get<uint8_t>(FN(AT_Hdmi_Get_HDCP_Mode), 114, 0),
        get<uint8_t>(FN(AT_Audio_Get_PartyChat_Status), 115, 0),
        get<uint8_t>(FN(AT_Audio_Get_ADC_OnOff), 116, 0),
        get<uint8_t>(FN(AT_Audio_Get_DACHP_OnOff), 117, 0),
        get<uint32_t>(FN(AT_HDR2SDR_Status), 118, 0),
        out(FN(AT_Get_Customer_Ver), 119, 128, 0),
        get<uint32_t>(FN(AT_Get_Rescue_Ver), 120, 0),
        selected(FN(AT_Get_ColorImetry), 121),
        in(FN(AT_Set_ColorImetry), 122, 2),
        selected(FN(AT_Get_ColorRange), 123),
        in(FN(AT_Set_ColorRange), 124, 2),
        out(FN(AT_Get_HdmiRX_VTEM), 125, 10, 0),
        out(FN(AT_Get_HDCP_Version), 126, 16, 0),
        set<uint8_t>(FN(AT_Timing_Switch_Test), 131),
        get<uint32_t>(FN(AT_Get_HdmiRX_Video_Vfreq), 134, 0),
        get<uint16_t>(FN(AT_Get_RX_TX_HDCP_Version), 138, 0),
        widened(FN(AT_USB_Get_CDC_OnOff), 139),
        widened(FN(AT_USB_Get_Link_State_Count), 140),
        widened(FN(AT_USB_Get_Force_Speed), 141),
        get<uint32_t>(FN(AT_Get_Chip_Id), 143, 0),
        out(FN(AT_Get_HdmiRX_AVI_Infoframe), 146, 29, 0),
        get<uint64_t>(FN(AT_Get_HdmiRX_Bit_Error), 147, 0),
        out(FN(AT2_Get_Customer_Ver_Example), 0, 128, 0, 2),
        set<uint8_t>(FN(AT2_EDID_Flash_Set_Default_table_Example), 2, 2),
        get<uint8_t>(FN(AT2_EDID_Flash_Get_Default_table_Example), 3, 0, 2),
    };

    Case info = special(
        "AT_Get_System_Info", 35, pattern(30), {},
        [](uint8_t *o) { return AT_Get_System_Info(o, 20); }, slice(pattern(30), 0, 20));
    info.failedOutput = Bytes(20, 0);
    cases.push_back(info);
    Case reboot = special("AT_Set_System_Reboot", 37, {}, {},
                          [](uint8_t *) { return AT_Set_System_Reboot(); }, {});
    reboot.failedResult = KVXIO_OK;
    cases.push_back(reboot);
    const Bytes serial = pattern(100, 0x41);
    cases.push_back(special(
        "AT_USB_Set_SerialNum", 79, {}, cat(cat(le(64, 4), slice(serial, 0, 64)), Bytes(60, 0)),
        [serial](uint8_t *) { return AT_USB_Set_SerialNum(serial.data(), 100); }, {}));
    cases.push_back(special("AT_USB_CDC_OnOff", 104, {}, cat(le(1, 4), {0x01}),
                            [](uint8_t *) { return AT_USB_CDC_OnOff(1); }, {}));
    cases.push_back(special("AT_USB_Set_Force_Speed", 142, {}, cat(le(1, 4), le(0x01020304, 4)),
                            [](uint8_t *) { return AT_USB_Set_Force_Speed(0x01020304); }, {}));
    for (auto [name, number, fn] :
         {std::make_tuple("AT_PWM_Get_Freq_cmd", 72u, AT_PWM_Get_Freq_cmd),
          std::make_tuple("AT_PWM_Get_Duty_cmd", 74u, AT_PWM_Get_Duty_cmd)}) {
        auto f = fn;
        Case pwm = special(name, number, {0x01, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}, {0x03, 0x00},
                           [f](uint8_t *o) {
                               o[0] = 0x03;
                               o[1] = 0x00;
                               return f(o);
                           },
                           {0x03, 0x00, 0xA1, 0xA2, 0xA3, 0xA4});
        pwm.failedOutput = {0x03, 0x00};
        cases.push_back(pwm);
    }
    cases.push_back(special("AT_GPIO_Get_Param", 90, {0x01, 0x5A}, {0x01, 0x02},
                            [](uint8_t *o) { return AT_GPIO_Get_Param(1, 2, o); }, {0x5A}));
    cases.push_back(special("AT_GPIO_Set_Param", 91, {0x01}, {0x01, 0x02, 0x03},
                            [](uint8_t *) { return AT_GPIO_Set_Param(1, 2, 3); }, {}));
    cases.push_back(special("AT_LSADC_Get_Param", 92, {0x01, 0x77}, {0x04},
                            [](uint8_t *o) { return AT_LSADC_Get_Param(4, o); }, {0x77}));
    cases.push_back(special("AT_RestoreToDefault", 93, {0x01}, {},
                            [](uint8_t *) { return AT_RestoreToDefault(); }, {}));
    cases.push_back(special(
        "AT_EDID_Flash_Get_table", 84, pattern(40), cat(le(2 * 512, 2), le(32, 2)),
        [](uint8_t *o) { return AT_EDID_Flash_Get_table(2, o, 32); }, slice(pattern(40), 0, 32)));
    cases.push_back(special(
        "AT_EDID_DDC_Get_RX_table", 88, pattern(40), cat({1, 0}, cat(le(32, 2), le(32, 2))),
        [](uint8_t *o) { return AT_EDID_DDC_Get_RX_table(32, o); }, slice(pattern(40), 0, 32)));
    cases.push_back(special(
        "AT_EDID_Get_TX_table", 89, pattern(40), cat({1, 0}, cat(le(32, 2), le(32, 2))),
        [](uint8_t *o) { return AT_EDID_Get_TX_table(32, o); }, slice(pattern(40), 0, 32)));
    const Bytes table = pattern(32, 0x21);
    cases.push_back(special(
        "AT_EDID_DDC_Set_RX_table", 87, {}, cat(cat({1, 0}, cat(le(32, 2), le(32, 2))), table),
        [table](uint8_t *) { return AT_EDID_DDC_Set_RX_table(32, table.data()); }, {}));

    Case mcuGet = special(
        "AT_System_Get_ExternalMCU_cmd", 27, {0x01, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5},
        {0xA1, 0xB2, 0x00, 0x00, 0x04, 0x00},
        [](uint8_t *o) { return AT_System_Get_ExternalMCU_cmd(0xA1, 0xB2, 0, nullptr, 4, o); },
        {0xC1, 0xC2, 0xC3, 0xC4});
    mcuGet.channel = SimBridge::Extra;
    cases.push_back(mcuGet);
    const Bytes mcuData = {0x09, 0x08};
    Case mcuSend =
        special("AT_System_Send_ExternalMCU_cmd", 28, {0x01}, {0xA1, 0x34, 0x02, 0x00, 0x09, 0x08},
                [mcuData](uint8_t *) {
                    return AT_System_Send_ExternalMCU_cmd(0xA1, 0x1234, 2, mcuData.data());
                },
                {});
    mcuSend.channel = SimBridge::Extra;
    cases.push_back(mcuSend);
    return cases;
}

class AtCommandTable : public AtTest {
protected:
    // Runs a case with a fresh output; result and output.
    std::pair<int32_t, Bytes> run(const Case &c)
    {
        alignas(8) uint8_t buffer[kOut];
        std::memset(buffer, kSentinel, kOut);
        const int32_t result = c.call(buffer);
        return {result, Bytes(buffer, buffer + kOut)};
    }
    static Bytes expectedOutput(const Bytes &written)
    {
        Bytes b(kOut, kSentinel);
        std::copy(written.begin(), written.end(), b.begin());
        return b;
    }
};

TEST_F(AtCommandTable, EveryExportSendsItsRequestAndDecodesItsReply)
{
    for (const Case &c : allCases()) {
        SCOPED_TRACE(c.name);
        bridge().setReply(c.cls, c.number, c.reply);
        bridge().clearLog();
        const auto [result, output] = run(c);
        EXPECT_EQ(result, c.result);
        const auto sent = commands();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].channel, c.channel);
        EXPECT_EQ(sent[0].commandClass, c.cls);
        EXPECT_EQ(sent[0].number, c.number);
        EXPECT_EQ(sent[0].request, c.request);
        EXPECT_EQ(output, expectedOutput(c.output));
    }
}

TEST_F(AtCommandTable, AFailedCommandLeavesTheOutputAlone)
{
    failEveryReply();
    for (const Case &c : allCases()) {
        SCOPED_TRACE(c.name);
        bridge().setReply(c.cls, c.number, c.reply);
        const auto [result, output] = run(c);
        EXPECT_EQ(result, c.failedResult);
        EXPECT_EQ(output, expectedOutput(c.failedOutput));
    }
}

TEST_F(AtCommandTable, BeforeInitializeNothingIsSent)
{
    while (g_sdkIo)
        uninitialize();
    for (const Case &c : allCases()) {
        SCOPED_TRACE(c.name);
        const auto [result, output] = run(c);
        EXPECT_EQ(result, c.failedResult == -1 ? -1 : KVXIO_NOT_INITIALIZED);
        EXPECT_EQ(output, expectedOutput(c.failedOutput));
    }
    EXPECT_TRUE(commands().empty());
}

}  // namespace
