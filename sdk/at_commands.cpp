// The device-command exports: one table of commands and the few request and reply forms they
// share. The commands with their own request or reply (system information, reboot, serial
// number, USB CDC and speed, PWM, GPIO, LSADC, restore, EDID tables) follow the table.
#include "kvxio.h"
#include "sdk.h"
#include "at_send.h"

#include <algorithm>
#include <cstring>

namespace {

int32_t sendValue(uint32_t commandClass, uint32_t number, uint64_t value, size_t width)
{
    uint8_t request[8] = {};
    putLe(request, value, width);
    AtReply reply;
    return sendAt(commandClass, number, request, width, reply);
}

// A value of `width` bytes at `offset` of the reply, stored as T.
template <typename T>
int32_t getValue(uint32_t commandClass, uint32_t number, T *out, size_t offset,
                 size_t width = sizeof(T))
{
    if (!out)
        return refuseNull();
    AtReply reply;
    const int32_t status = sendAt(commandClass, number, nullptr, 0, reply);
    if (status == KVXIO_OK)
        *out = T(getLe(reply.bytes + offset, width));
    return status;
}

// The reply's status byte: 0 refused (the export's own code), 1 success with its value from
// offset 1, anything else 0 without a value.
enum class Verdict { Refused, Success, Other };

Verdict verdictOf(const AtReply &reply)
{
    switch (reply.bytes[0]) {
    case 0:
        return Verdict::Refused;
    case 1:
        return Verdict::Success;
    default:
        return Verdict::Other;
    }
}

// Sends a status-byte command; on success `take` gets the reply.
template <typename Take>
int32_t statusCommand(uint32_t number, const void *request, size_t length, int32_t refused,
                      Take &&take)
{
    AtReply reply;
    const int32_t status = sendAt(kAtClass, number, request, length, reply);
    if (status != KVXIO_OK)
        return status;
    switch (verdictOf(reply)) {
    case Verdict::Refused:
        return refused;
    case Verdict::Success:
        take(reply);
        return KVXIO_OK;
    case Verdict::Other:
        break;
    }
    return KVXIO_OK;
}

int32_t copyIn(uint32_t commandClass, uint32_t number, const void *data, size_t size,
               int32_t refused)
{
    if (!data)
        return refuseNull();
    if (refused)
        return statusCommand(number, data, size, refused, [](const AtReply &) {});
    AtReply reply;
    return sendAt(commandClass, number, data, size, reply);
}

int32_t copyOut(uint32_t commandClass, uint32_t number, void *out, size_t size, size_t offset)
{
    if (!out)
        return refuseNull();
    AtReply reply;
    const int32_t status = sendAt(commandClass, number, nullptr, 0, reply);
    if (status == KVXIO_OK)
        std::memcpy(out, reply.bytes + offset, size);
    return status;
}

int32_t getSelected(uint32_t number, uint8_t selector, uint8_t *out)
{
    if (!out)
        return refuseNull();
    const uint8_t request[2] = {selector, 0};
    AtReply reply;
    const int32_t status = sendAt(kAtClass, number, request, sizeof request, reply);
    if (status == KVXIO_OK)
        *out = reply.bytes[0];
    return status;
}

// Text replies: a u32 length, then the text. The length field is trusted only as far as the
// reply really reaches.
uint32_t textLength(const AtReply &reply)
{
    const uint32_t field = uint32_t(getLe(reply.bytes, 4));
    const uint32_t held = reply.replied > 4 ? uint32_t(reply.replied) - 4 : 0;
    return std::min(field, held);
}

int32_t boundedText(uint32_t number, char *buffer, uint32_t size, uint32_t *length)
{
    if (!buffer || !length)
        return refuseNull();
    AtReply reply;
    const int32_t status = sendAt(kAtClass, number, nullptr, 0, reply);
    if (status != KVXIO_OK)
        return status;
    const uint32_t n = std::min(textLength(reply), size);
    *length = n;
    std::memcpy(buffer, reply.bytes + 4, n);
    return KVXIO_OK;
}

int32_t wholeText(uint32_t number, char *buffer)
{
    if (!buffer)
        return refuseNull();
    AtReply reply;
    const int32_t status = sendAt(kAtClass, number, nullptr, 0, reply);
    if (status == KVXIO_OK)
        std::memcpy(buffer, reply.bytes + 4,
                    std::min<uint32_t>(textLength(reply), KVXIO_WHOLE_TEXT_CAPACITY));
    return status;
}

// Counted texts answer the count copied, or -1 for any failure.
int32_t countedText(uint32_t number, char *buffer, uint32_t size)
{
    if (!buffer)
        return -1;
    uint8_t request[4];
    putLe(request, std::min<uint32_t>(size, 64), 4);
    AtReply reply;
    if (sendAt(kAtClass, number, request, sizeof request, reply) != KVXIO_OK)
        return -1;
    const uint32_t n = std::min(textLength(reply), size);
    std::memcpy(buffer, reply.bytes + 4, n);
    return int32_t(n);
}

// The PWM record: u16 channel, then u32 value, packed. The channel is sent; on success the value
// comes from reply offset 1.
int32_t pwmGet(uint32_t number, void *record)
{
    if (!record)
        return refuseNull();
    auto *bytes = static_cast<uint8_t *>(record);
    return statusCommand(number, bytes, 2, KVXIO_PWM_FAILED,
                         [&](const AtReply &reply) { std::memcpy(bytes + 2, reply.bytes + 1, 4); });
}

}  // namespace

// The command table: form, export, class, command number, then per form
//   FLAG    -                        -          (int on -> u32 1 or 0)
//   SET     value type               -          (the value, little-endian)
//   GET     value type               offset     (a value of that type from the reply)
//   WIDEN   -                        offset     (one reply byte as u32)
//   IN      bytes sent from p        refusal code of a status-byte reply (0: no status)
//   OUT     bytes copied out         offset
//   SELECT  -                        -          (u8 selector, 0 -> u8)
//   BOUNDED, WHOLE, COUNTED: the three text forms.
#define KVX_AT_COMMANDS(X)                                                                         \
    X(FLAG, AT_SetHDMI_HDCP_OnOff, 1, 3, 0, 0)                                                     \
    X(GET, AT_Audio_Get_HdmiRX_AudioFormat, 1, 4, uint8_t, 0)                                      \
    X(GET, AT_Audio_Get_DPRX_AudioFormat, 1, 5, uint32_t, 0)                                       \
    X(GET, AT_Audio_Get_HdmiRX_AudioSamplingRate, 1, 6, uint8_t, 0)                                \
    X(GET, AT_Audio_Get_DPRX_AudioSamplingRate, 1, 7, uint8_t, 0)                                  \
    X(FLAG, AT_Audio_Set_ADC_OnOff, 1, 8, 0, 0)                                                    \
    X(FLAG, AT_Audio_Set_DACHP_OnOff, 1, 9, 0, 0)                                                  \
    X(SET, AT_Audio_Set_ADC_VolumeGain, 1, 10, uint32_t, 0)                                        \
    X(GET, AT_Audio_Get_ADC_VolumeGain, 1, 11, uint16_t, 0)                                        \
    X(SET, AT_Audio_Set_HdmiDPRX_VolumeGain, 1, 12, uint32_t, 0)                                   \
    X(GET, AT_Audio_Get_HdmiDPRX_VolumeGain, 1, 13, uint16_t, 0)                                   \
    X(SET, AT_Audio_Set_UAC_VolumeGain, 1, 16, uint32_t, 0)                                        \
    X(GET, AT_Audio_Get_UAC_VolumeGain, 1, 17, uint16_t, 0)                                        \
    X(BOUNDED, AT_Get_UVC_Name, 1, 19, 0, 0)                                                       \
    X(BOUNDED, AT_Get_UAC_Name, 1, 21, 0, 0)                                                       \
    X(WHOLE, AT_USB_Get_VendorID, 1, 23, 0, 0)                                                     \
    X(WHOLE, AT_USB_Get_ProductID, 1, 25, 0, 0)                                                    \
    X(SET, AT_UVC_Set_HDR_P010_OnOff, 1, 29, uint8_t, 0)                                           \
    X(SET, AT_UVC_Set_HDR_NV12_OnOff, 1, 30, uint8_t, 0)                                           \
    X(SET, AT_HDR2SDR_OnOff, 1, 31, uint8_t, 0)                                                    \
    X(IN, AT_Audio_Set_UacOut2_MixerSource, 1, 38, 2, 0)                                           \
    X(GET, AT_Audio_Get_UacOut2_MixerSource, 1, 39, uint16_t, 0)                                   \
    X(IN, AT_Audio_Set_DACHP_MixerSource, 1, 40, 2, 0)                                             \
    X(GET, AT_Audio_Get_DACHP_MixerSource, 1, 41, uint16_t, 0)                                     \
    X(IN, AT_Audio_Set_I2SOut_MixerSource, 1, 42, 2, 0)                                            \
    X(GET, AT_Audio_Get_I2SOut_MixerSource, 1, 43, uint16_t, 0)                                    \
    X(SET, AT_Audio_Set_UacOut1_Mute, 1, 44, uint8_t, 0)                                           \
    X(GET, AT_Audio_Get_UacOut1_Mute, 1, 45, uint8_t, 0)                                           \
    X(SET, AT_Audio_Set_UacOut2_Mute, 1, 46, uint8_t, 0)                                           \
    X(GET, AT_Audio_Get_UacOut2_Mute, 1, 47, uint8_t, 0)                                           \
    X(SET, AT_Audio_Set_DACHP_Mute, 1, 48, uint8_t, 0)                                             \
    X(GET, AT_Audio_Get_DACHP_Mute, 1, 49, uint8_t, 0)                                             \
    X(SET, AT_Audio_Set_I2SOut_Mute, 1, 50, uint8_t, 0)                                            \
    X(GET, AT_Audio_Get_I2SOut_Mute, 1, 51, uint32_t, 0)                                           \
    X(IN, AT_Input_Source_Switch, 1, 52, 1, 0)                                                     \
    X(GET, AT_Get_Current_Input_Source, 1, 53, uint8_t, 0)                                         \
    X(GET, AT_HdmiRX_Get_Cable_Connect, 1, 54, uint32_t, 0)                                        \
    X(OUT, AT_HdmiRX_GetRawTimingInfo, 1, 55, 40, 0)                                               \
    X(GET, AT_HdmiRX_Get_VideoStable, 1, 56, uint32_t, 0)                                          \
    X(GET, AT_HdmiRX_Get_VIC, 1, 60, uint32_t, 0)                                                  \
    X(GET, AT_USB_Get_Host_Protocol, 1, 64, uint32_t, 0)                                           \
    X(GET, AT_HdmiTX_Get_HPD_Status, 1, 65, uint32_t, 0)                                           \
    X(GET, AT_HdmiTX_Get_VRR, 1, 66, uint32_t, 0)                                                  \
    X(GET, AT_HdmiTX_Get_EDID_Valid, 1, 67, uint8_t, 0)                                            \
    X(OUT, AT_UVC_Get_Output_Timing, 1, 68, 12, 0)                                                 \
    X(GET, AT_UVC_Get_VideoFormat, 1, 69, uint8_t, 12)                                             \
    X(GET, AT_UVC_Get_Err_Status, 1, 70, uint8_t, 0)                                               \
    X(IN, AT_PWM_Set_Freq_cmd, 1, 71, 6, KVXIO_PWM_FAILED)                                         \
    X(IN, AT_PWM_Set_Duty_cmd, 1, 73, 6, KVXIO_PWM_FAILED)                                         \
    X(OUT, AT_HdmiRX_Get_SPD, 1, 75, 28, 0)                                                        \
    X(GET, AT_USB_Get_PowerStatus, 1, 76, uint32_t, 0)                                             \
    X(SET, AT_EDID_Set_EDID_mode, 1, 77, uint32_t, 0)                                              \
    X(GET, AT_EDID_Get_EDID_mode, 1, 78, uint8_t, 0)                                               \
    X(BOUNDED, AT_USB_Get_SerialNum, 1, 80, 0, 0)                                                  \
    X(IN, AT_Flash_Set_CustomerProprietary, 1, 81, 32, 0)                                          \
    X(OUT, AT_Flash_Get_CustomerProprietary, 1, 82, 32, 0)                                         \
    X(SET, AT_EDID_Flash_Set_Default_table, 1, 85, uint8_t, 0)                                     \
    X(GET, AT_EDID_Flash_Get_Default_table, 1, 86, uint8_t, 0)                                     \
    X(COUNTED, AT_USB_Get_iManufacturer, 1, 95, 0, 0)                                              \
    X(COUNTED, AT_USB_Get_iProduct, 1, 97, 0, 0)                                                   \
    X(OUT, AT_System_Get_HDRmetadata_cmd, 1, 101, 30, 0)                                           \
    X(IN, AT_Audio_Set_HPOUTgain, 1, 102, 2, 0)                                                    \
    X(GET, AT_Audio_Get_HPOUTgain, 1, 103, uint16_t, 0)                                            \
    X(COUNTED, AT_UAC_Get_UAC_OUT2_Name, 1, 106, 0, 0)                                             \
    X(COUNTED, AT_UAC_Get_UAC_IN_Name, 1, 108, 0, 0)                                               \
    X(OUT, AT_USB_Get_VID_PID_By_Speed, 1, 110, 12, 4)                                             \
    X(SET, AT_HdmiRX_Set_HPD, 1, 111, uint8_t, 0)                                                  \
    X(SET, AT_Audio_Set_PartyChat_GameSound_VolumeGain, 1, 112, uint16_t, 0)                       \
    X(GET, AT_Audio_Get_PartyChat_GameSound_VolumeGain, 1, 113, uint16_t, 0)                       \
    X(GET, AT_Hdmi_Get_HDCP_Mode, 1, 114, uint8_t, 0)                                              \
    X(GET, AT_Audio_Get_PartyChat_Status, 1, 115, uint8_t, 0)                                      \
    X(GET, AT_Audio_Get_ADC_OnOff, 1, 116, uint8_t, 0)                                             \
    X(GET, AT_Audio_Get_DACHP_OnOff, 1, 117, uint8_t, 0)                                           \
    X(GET, AT_HDR2SDR_Status, 1, 118, uint32_t, 0)                                                 \
    X(OUT, AT_Get_Customer_Ver, 1, 119, 128, 0)                                                    \
    X(GET, AT_Get_Rescue_Ver, 1, 120, uint32_t, 0)                                                 \
    X(SELECT, AT_Get_ColorImetry, 1, 121, 0, 0)                                                    \
    X(IN, AT_Set_ColorImetry, 1, 122, 2, 0)                                                        \
    X(SELECT, AT_Get_ColorRange, 1, 123, 0, 0)                                                     \
    X(IN, AT_Set_ColorRange, 1, 124, 2, 0)                                                         \
    X(OUT, AT_Get_HdmiRX_VTEM, 1, 125, 10, 0)                                                      \
    X(OUT, AT_Get_HDCP_Version, 1, 126, 16, 0)                                                     \
    X(SET, AT_Timing_Switch_Test, 1, 131, uint8_t, 0)                                              \
    X(GET, AT_Get_HdmiRX_Video_Vfreq, 1, 134, uint32_t, 0)                                         \
    X(GET, AT_Get_RX_TX_HDCP_Version, 1, 138, uint16_t, 0)                                         \
    X(WIDEN, AT_USB_Get_CDC_OnOff, 1, 139, 0, 4)                                                   \
    X(WIDEN, AT_USB_Get_Link_State_Count, 1, 140, 0, 4)                                            \
    X(WIDEN, AT_USB_Get_Force_Speed, 1, 141, 0, 4)                                                 \
    X(GET, AT_Get_Chip_Id, 1, 143, uint32_t, 0)                                                    \
    X(OUT, AT_Get_HdmiRX_AVI_Infoframe, 1, 146, 29, 0)                                             \
    X(GET, AT_Get_HdmiRX_Bit_Error, 1, 147, uint64_t, 0)                                           \
    X(OUT, AT2_Get_Customer_Ver_Example, 2, 0, 128, 0)                                             \
    X(SET, AT2_EDID_Flash_Set_Default_table_Example, 2, 2, uint8_t, 0)                             \
    X(GET, AT2_EDID_Flash_Get_Default_table_Example, 2, 3, uint8_t, 0)

// One export: its parameters and the body that gives its result; nothing thrown leaves it.
#define KVX_AT_EXPORT(name, params, failure, body)                                                 \
    int32_t name params                                                                            \
    {                                                                                              \
        return sdkGuard(failure, [&] { return body; });                                            \
    }
#define KVX_AT_FLAG(name, cls, number, a, b)                                                       \
    KVX_AT_EXPORT(name, (int32_t on), KVXIO_COMMAND_FAILED, sendValue(cls, number, on ? 1 : 0, 4))
#define KVX_AT_SET(name, cls, number, type, b)                                                     \
    KVX_AT_EXPORT(name, (type value), KVXIO_COMMAND_FAILED,                                        \
                  sendValue(cls, number, value, sizeof(type)))
#define KVX_AT_GET(name, cls, number, type, offset)                                                \
    KVX_AT_EXPORT(name, (type * value), KVXIO_COMMAND_FAILED,                                      \
                  getValue<type>(cls, number, value, offset))
#define KVX_AT_WIDEN(name, cls, number, a, offset)                                                 \
    KVX_AT_EXPORT(name, (uint32_t * value), KVXIO_COMMAND_FAILED,                                  \
                  getValue<uint32_t>(cls, number, value, offset, 1))
#define KVX_AT_IN(name, cls, number, size, refused)                                                \
    KVX_AT_EXPORT(name, (const void *data), KVXIO_COMMAND_FAILED,                                  \
                  copyIn(cls, number, data, size, refused))
#define KVX_AT_OUT(name, cls, number, size, offset)                                                \
    KVX_AT_EXPORT(name, (void *data), KVXIO_COMMAND_FAILED,                                        \
                  copyOut(cls, number, data, size, offset))
#define KVX_AT_SELECT(name, cls, number, a, b)                                                     \
    KVX_AT_EXPORT(name, (uint8_t selector, uint8_t * value), KVXIO_COMMAND_FAILED,                 \
                  getSelected(number, selector, value))
#define KVX_AT_BOUNDED(name, cls, number, a, b)                                                    \
    KVX_AT_EXPORT(name, (char *buffer, uint32_t size, uint32_t *length), KVXIO_COMMAND_FAILED,     \
                  boundedText(number, buffer, size, length))
#define KVX_AT_WHOLE(name, cls, number, a, b)                                                      \
    KVX_AT_EXPORT(name, (char *buffer), KVXIO_COMMAND_FAILED, wholeText(number, buffer))
#define KVX_AT_COUNTED(name, cls, number, a, b)                                                    \
    KVX_AT_EXPORT(name, (char *buffer, uint32_t size), -1, countedText(number, buffer, size))
#define KVX_AT_DEFINE(form, name, cls, number, a, b) KVX_AT_##form(name, cls, number, a, b)

extern "C" {

KVX_AT_COMMANDS(KVX_AT_DEFINE)

// ---- commands with their own request or reply ----

int32_t AT_Get_System_Info(void *buffer, int32_t size)
{
    return sdkGuard(KVXIO_COMMAND_FAILED, [&] {
        // The reply holds 512 bytes: a size outside 0..512 is clamped.
        const size_t n = size_t(std::clamp<int32_t>(size, 0, int32_t(kAtReplySize)));
        if (!buffer)
            return refuseNull();
        std::memset(buffer, 0, n);
        AtReply reply;
        const int32_t status = sendAt(kAtClass, 35, nullptr, 0, reply);
        if (status == KVXIO_OK)
            std::memcpy(buffer, reply.bytes, n);
        return status;
    });
}

int32_t AT_Set_System_Reboot(void)
{
    return sdkGuard(KVXIO_COMMAND_FAILED, [] {
        // The device reboots and may never answer: that is no failure.
        AtReply reply;
        const int32_t status = sendAt(kAtClass, 37, nullptr, 0, reply);
        return status == KVXIO_COMMAND_FAILED ? KVXIO_OK : status;
    });
}

int32_t AT_USB_Set_SerialNum(const void *serial, uint32_t length)
{
    return sdkGuard(KVXIO_COMMAND_FAILED, [&] {
        if (!serial && length)
            return refuseNull();
        uint8_t request[128] = {};
        const uint32_t n = std::min<uint32_t>(length, 64);
        putLe(request, n, 4);
        if (n)
            std::memcpy(request + 4, serial, n);
        AtReply reply;
        return sendAt(kAtClass, 79, request, sizeof request, reply);
    });
}

int32_t AT_USB_CDC_OnOff(uint8_t on)
{
    return sdkGuard(KVXIO_COMMAND_FAILED, [&] {
        uint8_t request[5] = {};
        putLe(request, 1, 4);
        request[4] = on;
        AtReply reply;
        const int32_t status = sendAt(kAtClass, 104, request, sizeof request, reply);
        // The device leaves and comes back as another USB function: the port is closed, and
        // the next command opens it again.
        return status == KVXIO_OK ? kvx_closePort() : status;
    });
}

int32_t AT_USB_Set_Force_Speed(uint32_t speed)
{
    return sdkGuard(KVXIO_COMMAND_FAILED, [&] {
        uint8_t request[8];
        putLe(request, 1, 4);
        putLe(request + 4, speed, 4);
        AtReply reply;
        return sendAt(kAtClass, 142, request, sizeof request, reply);
    });
}

int32_t AT_PWM_Get_Freq_cmd(void *record)
{
    return sdkGuard(KVXIO_COMMAND_FAILED, [&] { return pwmGet(72, record); });
}

int32_t AT_PWM_Get_Duty_cmd(void *record)
{
    return sdkGuard(KVXIO_COMMAND_FAILED, [&] { return pwmGet(74, record); });
}

int32_t AT_GPIO_Get_Param(uint8_t a, uint8_t b, uint8_t *value)
{
    return sdkGuard(KVXIO_COMMAND_FAILED, [&] {
        if (!value)
            return refuseNull();
        const uint8_t request[2] = {a, b};
        return statusCommand(90, request, sizeof request, KVXIO_GPIO_FAILED,
                             [&](const AtReply &reply) { *value = reply.bytes[1]; });
    });
}

int32_t AT_GPIO_Set_Param(uint8_t a, uint8_t b, uint8_t c)
{
    return sdkGuard(KVXIO_COMMAND_FAILED, [&] {
        const uint8_t request[3] = {a, b, c};
        return copyIn(kAtClass, 91, request, sizeof request, KVXIO_GPIO_FAILED);
    });
}

int32_t AT_LSADC_Get_Param(uint8_t channel, uint8_t *value)
{
    return sdkGuard(KVXIO_COMMAND_FAILED, [&] {
        if (!value)
            return refuseNull();
        return statusCommand(92, &channel, 1, KVXIO_LSADC_FAILED,
                             [&](const AtReply &reply) { *value = reply.bytes[1]; });
    });
}

int32_t AT_RestoreToDefault(void)
{
    return sdkGuard(KVXIO_COMMAND_FAILED, [] {
        return statusCommand(93, nullptr, 0, KVXIO_RESTORE_FAILED, [](const AtReply &) {});
    });
}

}  // extern "C"
