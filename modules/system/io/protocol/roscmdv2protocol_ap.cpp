// AP tables of the version-2 protocol: a header frame names the table, numbered pieces carry
// its bytes, a finish frame closes the transfer. Every frame is one caller-buffer exchange.
#include <algorithm>
#include <cstring>
#include <string>

#include "protocol/roscmdv2protocol.h"

namespace {

// With the index byte in front, a full short piece makes a payload of 257 bytes, one more than a
// single length byte could state.
constexpr uint32_t kShortPiece = 256;
// The index byte comes on top of this as well, so a full long piece is a payload of 2047 bytes.
constexpr uint32_t kLongPiece = 2046;
// The piece index travels in one byte.
constexpr uint64_t kMaxPieces = 255;

const char *const kReadHeaderFailed = "Read AP table: Send ID SIZE failed!";
const char *const kReadPieceFailed = "Read AP table: read back data failed!";
const char *const kReadFinishFailed = "Read AP table: finish read failed!";
const char *const kWriteHeaderFailed = "Write AP table: Send ID SIZE failed!";
const char *const kWritePieceFailed = "Write AP table: write data failed!";
const char *const kWriteFinishFailed = "Write AP table: finish write failed!";

// Rounds up: 257 bytes in pieces of 256 give 2, and 0 bytes give 0. The 64-bit parameters keep a +
// b - 1 from wrapping for sizes near the top of 32 bits. b must not be 0.
uint64_t ceilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

}  // namespace

// Adds the LRC itself, so callers hand over a frame that is complete except for it. On failure the
// worker's error record stays and gets the step's message, and *got is left as it was.
bool CRosCmdV2Protocol::apExchange(uint8_t cmd, uint8_t *reply, uint32_t capacity, uint32_t *got,
                                   uint32_t extraMs, bool chunked, const char *message)
{
    appendLRC();
    uint32_t length = capacity;
    if (!_SendAndAcceptBytes(cmd, reply, &length, extraMs, chunked)) {
        m_error.m_message = message;
        return false;
    }
    // The bound lets callers use the count as a copy length, whatever a replaced worker reports.
    if (got)
        *got = std::min(length, capacity);
    return true;
}

// The source place is taken here and not in the caller, so the operation name is what tells the
// refused calls apart.
bool CRosCmdV2Protocol::refuseAPTable(const std::string &detail, const char *operation)
{
    m_error.clear();
    m_error.m_code = 2;
    m_error.m_detail = detail;
    m_error.setSourceCode(kvxSourceText(KVX_SOURCE_PLACE(), operation));
    return false;
}

// Runs header F0, pieces F1 numbered from 1, then finish F2. The first failed exchange ends the
// call without a finish frame, and data keeps the pieces copied before it.
bool CRosCmdV2Protocol::readAPTable(uint32_t id, uint16_t size, uint8_t *data)
{
    if (!canReadWrite())
        return false;
    if (size && !data)
        return refuseNullBuffer("readAPTable", KVX_SOURCE_PLACE());
    // 255 pieces of 256 bytes are 65280; a size of 65281 would need index 256, which wraps to 0 in
    // the index byte.
    if (size > kShortPiece * kMaxPieces)
        return refuseAPTable("An AP table of " + std::to_string(size) + " bytes needs more than "
                                 + std::to_string(kMaxPieces) + " pieces",
                             "readAPTable");
    const uint32_t n = uint32_t(ceilDiv(size, kShortPiece));

    m_frame.clear();
    m_frame.append(uint8_t(0xF0));
    // Six payload bytes follow: the 32-bit id and the 16-bit size.
    m_frame.append(uint8_t(6));
    appendWord(id);
    m_frame.append(uint16_t(size), 1);
    if (!apExchange(0xF0, nullptr, 0, nullptr, 0, false, kReadHeaderFailed))
        return false;

    // One byte more than a piece, for the byte that precedes the table data in the reply.
    m_apReply.resize(kShortPiece + 1);
    for (uint32_t i = 1; i <= n; ++i) {
        m_frame.clear();
        m_frame.append(uint8_t(0xF1));
        m_frame.append(uint8_t(1));
        m_frame.append(uint8_t(i));
        uint32_t got = 0;
        if (!apExchange(0xF1, m_apReply.data(), kShortPiece + 1, &got, 0, false, kReadPieceFailed))
            return false;
        // The payload's first byte is not table data; only the table's own bytes are copied.
        const uint32_t at = kShortPiece * (i - 1);
        // Dropping the leading byte must not wrap when nothing came back, hence the test of got.
        // The second bound protects the end of data: with size 300, piece 2 starts at 256 and
        // copies at most 44 bytes.
        const uint32_t count = std::min<uint32_t>(got ? got - 1 : 0, size - at);
        if (count)
            std::memcpy(data + at, m_apReply.data() + 1, count);
    }

    // A table of size 0 has no pieces, but its header and finish frames are still exchanged.
    m_frame.clear();
    m_frame.append(uint8_t(0xF2));
    m_frame.append(uint8_t(0));
    return apExchange(0xF2, nullptr, 0, nullptr, 0, false, kReadFinishFailed);
}

// Mirrors the read with commands F3, F4 and F5. A size of 600 goes out as pieces of 256, 256 and
// 88 bytes; a failure stops the transfer where it is, with no finish frame.
bool CRosCmdV2Protocol::writeAPTable(uint32_t id, uint16_t size, const uint8_t *data)
{
    if (!canReadWrite())
        return false;
    if (size && !data)
        return refuseNullBuffer("writeAPTable", KVX_SOURCE_PLACE());
    if (size > kShortPiece * kMaxPieces)
        return refuseAPTable("An AP table of " + std::to_string(size) + " bytes needs more than "
                                 + std::to_string(kMaxPieces) + " pieces",
                             "writeAPTable");
    const uint32_t n = uint32_t(ceilDiv(size, kShortPiece));

    m_frame.clear();
    m_frame.append(uint8_t(0xF3));
    m_frame.append(uint8_t(6));
    appendWord(id);
    m_frame.append(uint16_t(size), 1);
    if (!apExchange(0xF3, nullptr, 0, nullptr, 0, false, kWriteHeaderFailed))
        return false;

    for (uint32_t i = 1; i <= n; ++i) {
        const uint32_t at = kShortPiece * (i - 1);
        const uint32_t k = std::min<uint32_t>(kShortPiece, size - at);
        m_frame.clear();
        m_frame.append(uint8_t(0xF4));
        // The announced length counts the index byte too. It can reach 257, so it goes through
        // appendLength instead of being written as one byte.
        appendLength(k + 1);
        m_frame.append(uint8_t(i));
        m_frame.append(data + at, k);
        if (!apExchange(0xF4, nullptr, 0, nullptr, 0, false, kWritePieceFailed))
            return false;
    }

    m_frame.clear();
    m_frame.append(uint8_t(0xF5));
    m_frame.append(uint8_t(0));
    return apExchange(0xF5, nullptr, 0, nullptr, 0, false, kWriteFinishFailed);
}

namespace {

// The 16 header bytes of the long forms: id, start, end, size, option1, option2.
void appendLongHeader(CFrameBuffer &frame, uint16_t id, uint32_t start, uint32_t end, uint32_t size,
                      uint8_t option1, uint8_t option2)
{
    // The order of these fields is the wire layout. They add up to 2 + 4 + 4 + 4 + 1 + 1 = 16
    // bytes, which must match the length byte that both callers write before calling this.
    frame.append(id, 1);
    frame.append(start, 1);
    frame.append(end, 1);
    frame.append(size, 1);
    frame.append(option1);
    frame.append(option2);
}

}  // namespace

// Same three steps as the short read, but data must have room for size + 1 bytes, and pieces are
// packed by the number of bytes received instead of being placed by index.
bool CRosCmdV2Protocol::readAPTableEx(uint16_t id, uint32_t start, uint32_t end, uint32_t size,
                                      uint8_t option1, uint8_t option2, uint8_t *data)
{
    if (!canReadWrite())
        return false;
    // Even a size of 0 delivers one byte.
    if (!data)
        return refuseNullBuffer("readAPTableEx", KVX_SOURCE_PLACE());
    // Widened before the addition, because a size of 0xFFFFFFFF would otherwise wrap to 0 and pass
    // the piece limit.
    const uint64_t total = uint64_t(size) + 1;
    // The extra byte can cost a piece: size 2045 fits one, size 2046 needs a second that carries a
    // single byte.
    const uint64_t pieces = ceilDiv(total, kLongPiece);
    // 255 pieces hold 521730 bytes, so 521729 is the largest size accepted here.
    if (pieces > kMaxPieces)
        return refuseAPTable("An AP table of " + std::to_string(size) + " bytes needs more than "
                                 + std::to_string(kMaxPieces) + " pieces",
                             "readAPTableEx");
    // True from size 2046 on, which is where a second piece begins; a transfer of one piece
    // reports no progress.
    const bool report = size > kLongPiece - 1;
    double progress = 0.0;
    if (report)
        reportProgress(progress);

    m_frame.clear();
    m_frame.append(uint8_t(0xF0));
    m_frame.append(uint8_t(16));
    appendLongHeader(m_frame, id, start, end, size, option1, option2);
    if (!apExchange(0xF0, nullptr, 0, nullptr, 2000, false, kReadHeaderFailed))
        return false;
    progress = 0.05;
    if (report)
        reportProgress(progress);

    const double step = 0.9 / double(ceilDiv(size, kLongPiece) + 1);
    m_apReply.resize(kLongPiece + 1);
    uint64_t at = 0;
    for (uint32_t i = 1; i <= uint32_t(pieces); ++i) {
        // The last piece asks for just the bytes still due, where the short form offers a full
        // piece's room every time.
        const uint32_t pieceLength =
            uint32_t(std::min<uint64_t>(kLongPiece, total - kLongPiece * (i - 1)));
        m_frame.clear();
        m_frame.append(uint8_t(0xF1));
        m_frame.append(uint8_t(1));
        m_frame.append(uint8_t(i));
        uint32_t got = 0;
        if (!apExchange(0xF1, m_apReply.data(), pieceLength + 1, &got, 0, false, kReadPieceFailed))
            return false;
        // at is the number of bytes delivered so far, so total - at is the room left in data and
        // the copy cannot pass its end.
        const uint32_t count = uint32_t(std::min<uint64_t>(got ? got - 1 : 0, total - at));
        if (count)
            std::memcpy(data + at, m_apReply.data() + 1, count);
        at += count;
        progress += step;
        if (report)
            reportProgress(progress);
    }

    m_frame.clear();
    m_frame.append(uint8_t(0xF2));
    m_frame.append(uint8_t(0));
    if (!apExchange(0xF2, nullptr, 0, nullptr, 0, false, kReadFinishFailed))
        return false;
    progress += 0.05;
    if (report)
        reportProgress(progress);
    return true;
}

// Sends exactly size bytes, without the read's extra one, so size 0 needs no data and exchanges
// just header and finish. The chunked choice applies to the pieces; the header and finish frames
// go out whole.
bool CRosCmdV2Protocol::writeAPTableEx(uint16_t id, uint32_t start, uint32_t end, uint32_t size,
                                       uint8_t option1, uint8_t option2, const uint8_t *data,
                                       bool chunked)
{
    if (!canReadWrite())
        return false;
    if (size && !data)
        return refuseNullBuffer("writeAPTableEx", KVX_SOURCE_PLACE());
    const uint64_t pieces = ceilDiv(size, kLongPiece);
    if (pieces > kMaxPieces)
        return refuseAPTable("An AP table of " + std::to_string(size) + " bytes needs more than "
                                 + std::to_string(kMaxPieces) + " pieces",
                             "writeAPTableEx");
    double progress = 0.0;
    if (size > kLongPiece - 1)
        reportProgress(progress);

    m_frame.clear();
    m_frame.append(uint8_t(0xF3));
    m_frame.append(uint8_t(16));
    appendLongHeader(m_frame, id, start, end, size, option1, option2);
    if (!apExchange(0xF3, nullptr, 0, nullptr, 0, false, kWriteHeaderFailed))
        return false;
    progress = 0.05;
    reportProgress(progress);

    // A size of 0 has no pieces to divide by. Otherwise the pieces share 0.9, which with 0.05 for
    // the header and 0.05 for the finish adds up to 1.
    const double step = pieces ? 0.9 / double(pieces) : 0.0;
    for (uint32_t i = 1; i <= uint32_t(pieces); ++i) {
        const uint32_t at = kLongPiece * (i - 1);
        // A size of 5000 gives pieces of 2046, 2046 and 908 bytes.
        const uint32_t k = std::min<uint32_t>(kLongPiece, size - at);
        m_frame.clear();
        m_frame.append(uint8_t(0xF4));
        appendLength(k + 1);
        m_frame.append(uint8_t(i));
        m_frame.append(data + at, k);
        // Pieces get 500 ms of extra waiting time, the finish frame below 2000 ms.
        if (!apExchange(0xF4, nullptr, 0, nullptr, 500, chunked, kWritePieceFailed))
            return false;
        progress += step;
        reportProgress(progress);
    }

    m_frame.clear();
    m_frame.append(uint8_t(0xF5));
    m_frame.append(uint8_t(0));
    if (!apExchange(0xF5, nullptr, 0, nullptr, 2000, false, kWriteFinishFailed))
        return false;
    progress += 0.05;
    reportProgress(progress);
    return true;
}
