// AP tables in the carrier's long form: each piece names its own address range and byte count;
// reads are version-2 F0 frames, writes F3 pieces in the device-command frame layout.
#include <algorithm>
#include <cstring>
#include <string>

#include "protocol/roskvq5116protocol.h"

namespace {

constexpr uint32_t kPiece = 256;
// A piece whose one-byte length would read 128 (16 header bytes and 110 data bytes fit neither
// length form) goes as two frames of these sizes.
constexpr uint32_t kUnframable = 110;
constexpr uint32_t kSplitFirst = 64;

const char *const kReadPieceFailed = "Read AP table: read back data failed!";
const char *const kWritePieceFailed = "Write AP table: write data failed!";

void putBe(uint8_t *p, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = uint8_t(value >> (8 * (bytes - 1 - i)));
}

// The 16 header bytes of a piece.
void pieceHeader(uint8_t *p, uint16_t id, uint32_t start, uint32_t end, uint32_t count,
                 uint8_t option1, uint8_t option2)
{
    putBe(p, id, 2);
    putBe(p + 2, start, 4);
    putBe(p + 6, end, 4);
    putBe(p + 10, count, 4);
    p[14] = option1;
    p[15] = option2;
}

}  // namespace

bool CRosKVQ5116Protocol::readAPTableEx(uint16_t id, uint32_t start, uint32_t end, uint32_t size,
                                        uint8_t option1, uint8_t option2, uint8_t *data)
{
    if (!canReadWrite())
        return false;
    if (size == 0)
        return true;
    if (!data)
        return refuseNullBuffer("readAPTableEx", KVX_SOURCE_PLACE());
    // Every address needs at least one byte: the unit is (size - 1) / address count.
    const uint64_t addresses = uint64_t(end) - uint64_t(start) + 1;
    if (end < start || (size >= 2 && uint64_t(size) - 1 < addresses))
        return refuseAPTable("AP table range " + std::to_string(start) + " to "
                                 + std::to_string(end) + " has no unit for " + std::to_string(size)
                                 + " bytes",
                             "readAPTableEx");
    const uint32_t unit = size >= 2 ? uint32_t((uint64_t(size) - 1) / addresses) : 0;
    const uint32_t n = size == 1 ? 1 : uint32_t((uint64_t(size) - 1 + kPiece - 1) / kPiece);
    const double step = 1.0 / double(n);
    double progress = 0.0;
    reportProgress(progress);

    m_apReply.resize(kPiece + 1);
    uint32_t pieceStart = start;
    uint32_t at = 0;
    for (uint32_t i = 1; i <= n; ++i) {
        const uint32_t len = i < n ? kPiece + 1 : size - kPiece * (n - 1);
        const uint32_t pieceEnd = size == 1 ? 0 : pieceStart + (len - 1) / unit - 1;
        m_frame.clear();
        m_frame.append(uint8_t(0xF0));
        m_frame.append(uint8_t(16));
        uint8_t header[16];
        pieceHeader(header, id, pieceStart, pieceEnd, len, option1, option2);
        m_frame.append(header, sizeof header);
        uint32_t got = 0;
        const bool ok = apExchange(0xF0, m_apReply.data(), len, &got, 0, false, kReadPieceFailed);
        progress += step;
        reportProgress(progress);
        if (!ok)
            return false;
        // The first piece's payload goes whole into the table, the others without their first
        // byte; never more than the piece's share of the caller's size bytes.
        const uint32_t skip = i == 1 ? 0 : 1;
        const uint32_t count = std::min(got > skip ? got - skip : 0, len - skip);
        if (count)
            std::memcpy(data + at, m_apReply.data() + skip, count);
        at += len - skip;
        pieceStart = pieceEnd + 1;
    }
    return true;
}

bool CRosKVQ5116Protocol::writeAPTableEx(uint16_t id, uint32_t start, uint32_t end, uint32_t size,
                                         uint8_t option1, uint8_t option2, const uint8_t *data,
                                         bool chunked)
{
    if (!canReadWrite())
        return false;
    if (size == 0)
        return true;
    if (!data)
        return refuseNullBuffer("writeAPTableEx", KVX_SOURCE_PLACE());
    const uint64_t addresses = uint64_t(end) - uint64_t(start) + 1;
    if (end < start || uint64_t(size) < addresses)
        return refuseAPTable("AP table range " + std::to_string(start) + " to "
                                 + std::to_string(end) + " has no unit for " + std::to_string(size)
                                 + " bytes",
                             "writeAPTableEx");
    const uint32_t unit = uint32_t(uint64_t(size) / addresses);
    const uint32_t n = uint32_t((uint64_t(size) + kPiece - 1) / kPiece);
    const double step = 1.0 / double(n);
    double progress = 0.0;
    reportProgress(progress);

    uint8_t block[16 + kPiece];
    uint32_t pieceStart = start;
    // One F3 frame of k bytes from data at; the next piece starts after its end address.
    auto sendFrame = [&](uint32_t at, uint32_t k) {
        const uint32_t pieceEnd = pieceStart + k / unit - 1;
        pieceHeader(block, id, pieceStart, pieceEnd, k, option1, option2);
        std::memcpy(block + 16, data + at, k);
        buildDeviceCommandFrame(m_frame, 0xF3, block, uint16_t(16 + k));
        pieceStart = pieceEnd + 1;
        uint32_t none = 0;
        if (!_SendAndAcceptBytes(0xF3, nullptr, &none, 500, chunked)) {
            m_error.m_message = kWritePieceFailed;
            return false;
        }
        return true;
    };
    for (uint32_t i = 1; i <= n; ++i) {
        const uint32_t at = kPiece * (i - 1);
        const uint32_t k = i < n ? kPiece : size - at;
        const bool ok = k == kUnframable
                            ? sendFrame(at, kSplitFirst)
                                  && sendFrame(at + kSplitFirst, kUnframable - kSplitFirst)
                            : sendFrame(at, k);
        progress += step;
        reportProgress(progress);
        if (!ok)
            return false;
    }
    return true;
}
