// The senders of the device-command exports.
#include "at_send.h"

#include "kvxio.h"
#include "sdk.h"

#include "facade/iobase.h"
#include "facade/ioinstance.h"

namespace {

// The automatic open of every device command: 0 when the port is open afterwards.
int32_t portReady() { return kvx_isOpen() == KVXIO_OK ? KVXIO_OK : kvx_openPort(); }

}  // namespace

int32_t kvx_sendATCommand(uint32_t command, const uint8_t *request, uint8_t *reply, uint16_t length,
                          uint32_t commandClass, uint32_t replyCapacity, int32_t *replied,
                          bool once)
{
    if (replied)
        *replied = 0;
    const int32_t ready = portReady();
    if (ready != KVXIO_OK)
        return ready;
    auto *instance = once ? dynamic_cast<CIoInstance *>(g_sdkIo) : nullptr;
    const int32_t result = instance ? instance->sendATCommandOnce(command, request, reply, length,
                                                                  commandClass, replyCapacity)
                                    : g_sdkIo->sendATCommand(command, request, reply, length,
                                                             commandClass, replyCapacity);
    if (result < 0)
        return KVXIO_COMMAND_FAILED;
    if (replied)
        *replied = result;
    return KVXIO_OK;
}

int32_t kvx_sendI2CATCommand(uint32_t command, const uint8_t *request, uint8_t *reply,
                             uint16_t length, uint32_t commandClass, uint32_t replyCapacity)
{
    if (!g_sdkIo)
        return KVXIO_NOT_INITIALIZED;
    return g_sdkIo->sendI2CATCommand(command, request, reply, length, commandClass, replyCapacity);
}

int32_t kvx_sendExternalMCUCommand(uint32_t command, const uint8_t *request, uint8_t *reply,
                                   uint16_t length, uint32_t commandClass, uint32_t replyCapacity)
{
    const int32_t ready = portReady();
    if (ready != KVXIO_OK)
        return ready;
    return kvx_sendI2CATCommand(command, request, reply, length, commandClass, replyCapacity) < 0
               ? KVXIO_COMMAND_FAILED
               : KVXIO_OK;
}
