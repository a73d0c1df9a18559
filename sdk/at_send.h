#pragma once
// The senders behind the device-command exports and the byte helpers their requests and
// replies share.
#include <cstddef>
#include <cstdint>

#include "kvxio.h"
#include "sdk.h"

// Every exported device command (but the external-MCU read) gets a zeroed reply buffer of this
// size.
constexpr uint32_t kAtReplySize = 512;
constexpr uint32_t kAtClass = 1;
constexpr uint32_t kAt2Class = 2;

// The shared sender: opens the port when it is closed (2 without facade, 5 when opening fails),
// then sends the command through the facade's data channel; a negative facade result gives 10,
// any other 0. The reply never runs past replyCapacity bytes; *replied (when given) receives the
// number of reply bytes the facade wrote (0 on failure). once: the command is sent a single
// time, never resent after a lost reply.
int32_t kvx_sendATCommand(uint32_t command, const uint8_t *request, uint8_t *reply, uint16_t length,
                          uint32_t commandClass, uint32_t replyCapacity = kAtReplySize,
                          int32_t *replied = nullptr, bool once = false);
// The facade's I2C device command (extra channel), its result unchanged; 2 without facade.
int32_t kvx_sendI2CATCommand(uint32_t command, const uint8_t *request, uint8_t *reply,
                             uint16_t length, uint32_t commandClass, uint32_t replyCapacity);
// The external-MCU sender: automatic open, then kvx_sendI2CATCommand; negative gives 10.
int32_t kvx_sendExternalMCUCommand(uint32_t command, const uint8_t *request, uint8_t *reply,
                                   uint16_t length, uint32_t commandClass, uint32_t replyCapacity);

// Reads `size` bytes of the EDID flash area from table `index` on, in chunks of 128 bytes with
// command 84; 17 (before anything else) for a size that is not a multiple of 32 or a table that
// runs past the seven-table area ((index mod 256) x 512 + size above 3584).
int32_t kvx_EDIDFlashGetTable(uint32_t index, uint8_t *buffer, uint16_t size);

// Little-endian fields of requests and replies.
inline void putLe(uint8_t *at, uint64_t value, size_t width)
{
    for (size_t i = 0; i < width; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

inline uint64_t getLe(const uint8_t *at, size_t width)
{
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value |= uint64_t(at[i]) << (8 * i);
    return value;
}

// The zeroed reply of one command and the number of reply bytes the facade wrote into it.
struct AtReply {
    uint8_t bytes[kAtReplySize] = {};
    int32_t replied = 0;
};

// One command through the shared sender with a full reply buffer.
inline int32_t sendAt(uint32_t commandClass, uint32_t number, const void *request, size_t length,
                      AtReply &reply, bool once = false)
{
    return kvx_sendATCommand(number, static_cast<const uint8_t *>(request), reply.bytes,
                             uint16_t(length), commandClass, kAtReplySize, &reply.replied, once);
}

// A null caller pointer: nothing is sent or written. Without facade that is still 2.
inline int32_t refuseNull() { return g_sdkIo ? KVXIO_COMMAND_FAILED : KVXIO_NOT_INITIALIZED; }
