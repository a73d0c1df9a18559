// EDID tables: the seven tables kept in the bridge's flash (read with command 84, written by
// burning the whole area), the DDC receiver table (87 writes, 88 reads) and the transmitter
// table (89), moved in chunks of 128 bytes.
#include "kvxio.h"
#include "sdk.h"
#include "at_send.h"

#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kChunk = 128;
constexpr uint32_t kTableSize = 512;
constexpr uint32_t kFlashArea = 7 * kTableSize;

bool validSize(uint32_t size) { return size % 32 == 0; }

// Chunks of a transfer: (size - 1) / 128 + 1, so a size of 0 still makes one empty chunk.
uint32_t chunkCount(uint32_t size) { return size == 0 ? 1 : (size - 1) / kChunk + 1; }

uint32_t chunkLength(uint32_t size, uint32_t i) { return std::min(kChunk, size - i * kChunk); }

// A flash table lies inside the seven-table area, and its size is whole 32-byte rows. The index
// counts modulo 256, as the request's 16-bit offset does.
bool insideFlashArea(uint32_t index, uint32_t size)
{
    return validSize(size) && (index % 256) * kTableSize + size <= kFlashArea;
}

}  // namespace

int32_t kvx_EDIDFlashGetTable(uint32_t index, uint8_t *buffer, uint16_t size)
{
    if (!insideFlashArea(index, size))
        return KVXIO_EDID_SIZE;
    if (!buffer && size)
        return refuseNull();
    for (uint32_t i = 0; i < chunkCount(size); ++i) {
        const uint32_t length = chunkLength(size, i);
        uint8_t request[4];
        putLe(request, index * kTableSize + i * kChunk, 2);
        putLe(request + 2, length, 2);
        AtReply reply;
        const int32_t status = sendAt(kAtClass, 84, request, sizeof request, reply);
        if (status != KVXIO_OK)
            return status;
        if (length)
            std::memcpy(buffer + i * kChunk, reply.bytes, length);
    }
    return KVXIO_OK;
}

namespace {

// A DDC or transmitter table transfer: every request starts with (last, 0, u16 chunk length,
// u16 table size); a write adds the chunk's bytes, a read takes them from the reply. The header
// names no offset: the device keeps its own position and moves on with every chunk it gets, so
// a chunk is sent once and a failed one ends the transfer (chunks already copied stay).
int32_t tableTransfer(const char *caller, uint32_t number, uint16_t size, const uint8_t *in,
                      uint8_t *out)
{
    if (!validSize(size))
        return KVXIO_EDID_SIZE;
    const bool write = number == 87;
    if (size && !(write ? in != nullptr : out != nullptr))
        return refuseNull();
    const uint32_t chunks = chunkCount(size);
    int32_t status = KVXIO_OK;
    for (uint32_t i = 0; i < chunks; ++i) {
        const uint32_t length = chunkLength(size, i);
        uint8_t request[6 + kChunk] = {};
        request[0] = i + 1 == chunks ? 1 : 0;
        putLe(request + 2, length, 2);
        putLe(request + 4, size, 2);
        if (write && length)
            std::memcpy(request + 6, in + i * kChunk, length);
        AtReply reply;
        status = sendAt(kAtClass, number, request, 6 + (write ? length : 0), reply, true);
        if (status != KVXIO_OK) {
            qCritical("[%s]Chunk %u of %u failed and is not sent again: the table is incomplete",
                      caller, i + 1, chunks);
            return status;
        }
        if (!write && length)
            std::memcpy(out + i * kChunk, reply.bytes, length);
    }
    return status;
}

}  // namespace

extern "C" {

int32_t AT_EDID_Flash_Get_table(uint32_t index, uint8_t *buffer, uint16_t size)
{
    return sdkGuard(KVXIO_COMMAND_FAILED,
                    [&] { return kvx_EDIDFlashGetTable(index, buffer, size); });
}

int32_t AT_EDID_Flash_Set_table(uint32_t index, const uint8_t *table, uint16_t size)
{
    return sdkGuard(KVXIO_BURN_FAILED, [&] {
        if (!insideFlashArea(index, size))
            return int32_t(KVXIO_EDID_SIZE);
        const uint32_t offset = (index % 256) * kTableSize;
        if (size && !table)
            return refuseNull();
        std::vector<uint8_t> area(kFlashArea, 0);
        const int32_t status = kvx_EDIDFlashGetTable(0, area.data(), uint16_t(kFlashArea));
        if (status != KVXIO_OK)
            return status;
        if (size)
            std::memcpy(area.data() + offset, table, size);
        return kvx_burnEDIDFlash(area.data(), kFlashArea);
    });
}

int32_t AT_EDID_DDC_Set_RX_table(uint16_t size, const uint8_t *table)
{
    return sdkGuard(KVXIO_COMMAND_FAILED, [&] {
        return tableTransfer("AT_EDID_DDC_Set_RX_table", 87, size, table, nullptr);
    });
}

int32_t AT_EDID_DDC_Get_RX_table(uint16_t size, uint8_t *buffer)
{
    return sdkGuard(KVXIO_COMMAND_FAILED, [&] {
        return tableTransfer("AT_EDID_DDC_Get_RX_table", 88, size, nullptr, buffer);
    });
}

int32_t AT_EDID_Get_TX_table(uint16_t size, uint8_t *buffer)
{
    return sdkGuard(KVXIO_COMMAND_FAILED, [&] {
        return tableTransfer("AT_EDID_Get_TX_table", 89, size, nullptr, buffer);
    });
}

}  // extern "C"
