// The external-MCU pass-through: commands 27 (read) and 28 (write) travel over the bridge's
// extra channel to a microcontroller behind it, whose header bytes and data pass unchanged.
#include "kvxio.h"
#include "sdk.h"
#include "at_send.h"

#include "facade/iobase.h"

#include <cstring>
#include <vector>

namespace {

// The extra channel carries one frame of at most 150 bytes: the request with its 4-byte
// command number plus 5 bytes of framing. A data block (number and request) of 126 bytes has
// no length encoding in the frame.
bool fitsExtraChannel(uint32_t requestLength)
{
    const uint32_t block = requestLength + 4;
    return block + 5 <= 150 && block != 126;
}

}  // namespace

extern "C" {

int32_t AT_System_Get_ExternalMCU_cmd(uint8_t first, uint8_t second, uint16_t n, const void *data,
                                      uint16_t m, void *out)
{
    return sdkGuard(KVXIO_COMMAND_FAILED, [&] {
        if (!g_sdkIo)
            return int32_t(KVXIO_NOT_INITIALIZED);
        const uint32_t length = uint32_t(n) + 6;
        if (!fitsExtraChannel(length) || (n && !data) || (m && !out))
            return int32_t(KVXIO_COMMAND_FAILED);
        std::vector<uint8_t> request(length, 0);
        request[0] = first;
        request[1] = second;
        putLe(&request[2], n, 2);
        if (n)
            std::memcpy(&request[4], data, n);
        putLe(&request[4 + n], m, 2);
        std::vector<uint8_t> reply(size_t(m) + 4, 0);
        const int32_t status = kvx_sendExternalMCUCommand(
            27, request.data(), reply.data(), uint16_t(length), kAtClass, uint32_t(reply.size()));
        if (status != KVXIO_OK)
            return status;
        if (reply[0] == 0)
            return int32_t(KVXIO_MCU_FAILED);
        if (reply[0] == 1 && m)
            std::memcpy(out, &reply[1], m);
        return int32_t(KVXIO_OK);
    });
}

int32_t AT_System_Send_ExternalMCU_cmd(uint8_t first, uint32_t second, uint16_t n, const void *data)
{
    return sdkGuard(KVXIO_COMMAND_FAILED, [&] {
        if (!g_sdkIo)
            return int32_t(KVXIO_NOT_INITIALIZED);
        const uint32_t length = uint32_t(n) + 4;
        if (!fitsExtraChannel(length) || (n && !data))
            return int32_t(KVXIO_COMMAND_FAILED);
        std::vector<uint8_t> request(length, 0);
        request[0] = first;
        request[1] = uint8_t(second);
        putLe(&request[2], n, 2);
        if (n)
            std::memcpy(&request[4], data, n);
        uint8_t reply[kAtReplySize] = {};
        const int32_t status = kvx_sendExternalMCUCommand(28, request.data(), reply,
                                                          uint16_t(length), kAtClass, kAtReplySize);
        if (status != KVXIO_OK)
            return status;
        return reply[0] == 0 ? int32_t(KVXIO_MCU_FAILED) : int32_t(KVXIO_OK);
    });
}

}  // extern "C"
