// AP tables through the version-2 protocol and the carrier against the simulated bridge: the
// frames byte for byte, the pieces, progress, refusals and failed frames.
#include "protocol/roscmdv2protocol.h"
#include "protocol/roskvq5116protocol.h"

#include "rosv2_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kvx::sim::Bytes;
using kvx::sim::SimBridge;

namespace {

using V2 = BridgeSetup<CRosCmdV2Protocol>;
using Carrier = BridgeSetup<CRosKVQ5116Protocol>;

// Test data in which a swapped, repeated or shifted piece shows. The term i * 13 alone repeats
// every 256 bytes, the size of a short piece, so i >> 8 is added: byte 0 is 7 and byte 256 is 8. A
// shorter pattern is a prefix of a longer one with the same seed.
Bytes pattern(size_t n, uint8_t seed = 7)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(seed + i * 13 + (i >> 8));
    return b;
}

// Appends the check byte, computed over all the bytes before it, command and length included.
Bytes withLrc(Bytes f)
{
    f.push_back(SimBridge::lrc(f.data(), f.size()));
    return f;
}

// Cut to the frame's real length, so a frame that is too short compares unequal instead of being
// read past its end.
Bytes head(const Bytes &f, size_t n)
{
    return Bytes(f.begin(), f.begin() + long(std::min(n, f.size())));
}

// Most significant byte first: 2045, which is 0x7FD, becomes 00 00 07 FD.
Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// Progress as both callbacks saw it.
std::vector<double> g_own;
// The callbacks are plain functions without a context argument, so what they see has to be kept at
// namespace scope.
std::vector<float> g_process;
void ownProgress(double fraction, const std::string &text)
{
    EXPECT_TRUE(text.empty());
    g_own.push_back(fraction);
}
void processProgress(float fraction) { g_process.push_back(fraction); }

// Registers both callbacks for one scope and empties the records of the previous one. Declare it
// after the setup whose protocol it takes.
struct ProgressCapture {
    ProgressCapture(CProtocol &p)
    {
        g_own.clear();
        g_process.clear();
        p.setProgressCallback(&ownProgress, 0.0, 1.0);
        g_progressCallback = &processProgress;
    }
    // The process-wide callback outlives the protocol object, so it is taken back here; otherwise
    // later transfers would go on adding to the record.
    ~ProgressCapture() { g_progressCallback = nullptr; }
};

// Both callbacks must have seen the same fractions in the same order. The sizes are asserted first
// because the loop indexes both records, and the float record gets the wider tolerance.
void expectProgress(const std::vector<double> &expected)
{
    ASSERT_EQ(g_own.size(), expected.size());
    ASSERT_EQ(g_process.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(g_own[i], expected[i], 1e-9) << i;
        EXPECT_NEAR(g_process[i], float(expected[i]), 1e-6) << i;
    }
}

}  // namespace

TEST(ApTableShort, ReadOf300BytesFramesAndData)
{
    V2 s;
    const Bytes table = pattern(300);
    s.bridge.setApTable(0x11223344, table);
    // Longer than the table and filled with 0xEE, so that a copy running past byte 299 shows.
    Bytes out(512, 0xEE);
    ASSERT_TRUE(s.protocol.readAPTable(0x11223344, 300, out.data()))
        << s.protocol.m_error.report(true);
    // A header with the four-byte id and the size (0x012C is 300), one request per piece, then the
    // finish frame. 300 bytes are 256 + 44, so two pieces, numbered from 1.
    const std::vector<Bytes> expected = {
        withLrc({0xF0, 0x06, 0x11, 0x22, 0x33, 0x44, 0x01, 0x2C}),
        withLrc({0xF1, 0x01, 0x01}),
        withLrc({0xF1, 0x01, 0x02}),
        withLrc({0xF2, 0x00}),
    };
    EXPECT_EQ(s.frames(), expected);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 300), table);
    // Only the table's own bytes are copied: the rest of the caller's buffer stays.
    EXPECT_EQ(out[300], 0xEE);
    EXPECT_TRUE(s.bridge.requestErrors().empty());
}

TEST(ApTableShort, WritesInPiecesOf256)
{
    struct Case {
        uint16_t size;
        std::vector<Bytes> heads;  // the first bytes of each frame
        std::vector<size_t> lengths;
    };
    // A data payload is the piece index plus the data. For a full piece that is 257, too much for
    // a one-byte length, so it is sent as 0x8000 + 257 = 81 01, and the frame has 1 + 2 + 257 + 1
    // = 261 bytes. The remaining 44 bytes give length 45 (0x2D) and 1 + 1 + 45 + 1 = 48. 512
    // divides evenly and gets no empty third piece; size 0 has only header and finish.
    const Case cases[] = {
        {300,
         {{0xF3, 0x06, 0, 0, 0, 9, 0x01, 0x2C},
          {0xF4, 0x81, 0x01, 0x01},
          {0xF4, 0x2D, 0x02},
          {0xF5, 0x00}},
         {9, 261, 48, 3}},
        {512,
         {{0xF3, 0x06, 0, 0, 0, 9, 0x02, 0x00},
          {0xF4, 0x81, 0x01, 0x01},
          {0xF4, 0x81, 0x01, 0x02},
          {0xF5, 0x00}},
         {9, 261, 261, 3}},
        {0, {{0xF3, 0x06, 0, 0, 0, 9, 0, 0}, {0xF5, 0x00}}, {9, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        V2 s;
        const Bytes data = pattern(c.size);
        ASSERT_TRUE(s.protocol.writeAPTable(9, c.size, data.data()));
        const std::vector<Bytes> frames = s.frames();
        ASSERT_EQ(frames.size(), c.heads.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(head(frames[i], c.heads[i].size()), c.heads[i]) << i;
            EXPECT_EQ(frames[i].size(), c.lengths[i]) << i;
        }
        // The bridge puts the pieces together again, so this also checks the bytes that the head
        // comparison leaves out.
        EXPECT_EQ(s.bridge.apTable(9), data);
        EXPECT_TRUE(s.bridge.requestErrors().empty());
    }
}

TEST(ApTableLong, ReadOfUpTo2045BytesIsOnePieceWithoutProgress)
{
    V2 s;
    ProgressCapture progress(s.protocol);
    // One byte more than the size passed to the read below, because the long read delivers size +
    // 1 bytes. The output buffer needs the same extra byte.
    const Bytes table = pattern(2046);
    s.bridge.setApTable(5, table);
    Bytes out(2046, 0);
    ASSERT_TRUE(s.protocol.readAPTableEx(5, 0x10, 0x20, 2045, 0xA1, 0xB2, out.data()));
    const std::vector<Bytes> frames = s.frames();
    ASSERT_EQ(frames.size(), 3u);
    // The payload length 0x10 is 16: two bytes of id, three four-byte words for start, end and
    // size, and two option bytes.
    Bytes header = {0xF0, 0x10, 0x00, 0x05};
    for (uint32_t v : {0x10u, 0x20u, 2045u})
        for (uint8_t b : be32(v))
            header.push_back(b);
    header.push_back(0xA1);
    header.push_back(0xB2);
    EXPECT_EQ(frames[0], withLrc(header));
    EXPECT_EQ(frames[1], withLrc({0xF1, 0x01, 0x01}));
    EXPECT_EQ(frames[2], withLrc({0xF2, 0x00}));
    // size + 1 bytes arrive.
    EXPECT_EQ(out, table);
    EXPECT_TRUE(g_own.empty());
    EXPECT_TRUE(g_process.empty());
}

TEST(ApTableLong, ProgressSequences)
{
    {
        SCOPED_TRACE("version-2 read of 4092 bytes: three pieces, step 0.9 / 3");
        V2 s;
        ProgressCapture progress(s.protocol);
        // The read fetches 4092 + 1 = 4093 bytes. Two pieces hold 2 * 2046 = 4092, so the last
        // byte needs a third piece.
        s.bridge.setApTable(1, pattern(4093));
        Bytes out(4093, 0);
        ASSERT_TRUE(s.protocol.readAPTableEx(1, 0, 0, 4092, 0, 0, out.data()));
        // 0.05 is reached after the header, each of the three pieces adds 0.3, and the finish
        // frame brings 1.0.
        expectProgress({0.0, 0.05, 0.35, 0.65, 0.95, 1.0});
        EXPECT_EQ(out, pattern(4093));
    }
    {
        SCOPED_TRACE("version-2 write of 4092 bytes: two pieces, step 0.9 / 2");
        V2 s;
        ProgressCapture progress(s.protocol);
        ASSERT_TRUE(s.protocol.writeAPTableEx(1, 0, 0, 4092, 0, 0, pattern(4092).data(), false));
        // A write sends exactly size bytes, so 4092 fills two pieces and each adds 0.45. The read
        // of the same size above needed three.
        expectProgress({0.0, 0.05, 0.5, 0.95, 1.0});
        EXPECT_EQ(s.bridge.apTable(1), pattern(4092));
    }
    {
        SCOPED_TRACE("version-2 write of 100 bytes: no 0.0, the other steps");
        V2 s;
        ProgressCapture progress(s.protocol);
        ASSERT_TRUE(s.protocol.writeAPTableEx(1, 0, 0, 100, 0, 0, pattern(100).data(), false));
        // A single piece takes the whole 0.9 in one step, from 0.05 to 0.95.
        expectProgress({0.05, 0.95, 1.0});
    }
    {
        SCOPED_TRACE("carrier read of 301 bytes: two pieces");
        Carrier s;
        ProgressCapture progress(s.protocol);
        Bytes out(301, 0);
        ASSERT_TRUE(s.protocol.readAPTableEx(1, 0, 299, 301, 0, 0, out.data()));
        // The carrier has no header or finish frame, so the pieces alone divide the range, here
        // into halves.
        expectProgress({0.0, 0.5, 1.0});
    }
    {
        SCOPED_TRACE("carrier write whose second piece fails: advanced once more, then false");
        Carrier s;
        ProgressCapture progress(s.protocol);
        // The default plan lets the first frame through, and the fault then meets the second. 768
        // bytes are three pieces of 256, so the steps are thirds; the failed piece still moves
        // progress to 2/3, and the third is never tried.
        s.bridge.queuePlan(SimBridge::Plan());
        s.bridge.queueFault(SimBridge::Fault::Kernel);
        EXPECT_FALSE(s.protocol.writeAPTableEx(1, 0, 767, 768, 0, 0, pattern(768).data(), false));
        expectProgress({0.0, 1.0 / 3, 2.0 / 3});
    }
    {
        SCOPED_TRACE("the short forms report nothing");
        V2 s;
        ProgressCapture progress(s.protocol);
        Bytes out(4096, 0);
        ASSERT_TRUE(s.protocol.writeAPTable(1, 4096, pattern(4096).data()));
        ASSERT_TRUE(s.protocol.readAPTable(1, 4096, out.data()));
        expectProgress({});
    }
}

TEST(ApTableCarrier, ReadOf301BytesInPiecesOf257And45)
{
    Carrier s;
    const Bytes table = pattern(301);
    s.bridge.setApTable(0x0102, table);
    Bytes out(301, 0);
    ASSERT_TRUE(s.protocol.readAPTableEx(0x0102, 0, 299, 301, 0x0A, 0x0B, out.data()))
        << s.protocol.m_error.report(true);
    // A carrier frame holds everything the bridge needs: id, range, count and options in 16
    // payload bytes. Each piece therefore repeats the id and options and changes only the range
    // and count.
    auto frame = [](uint32_t start, uint32_t end, uint32_t len) {
        Bytes f = {0xF0, 0x10, 0x01, 0x02};
        for (uint32_t v : {start, end, len})
            for (uint8_t b : be32(v))
                f.push_back(b);
        f.push_back(0x0A);
        f.push_back(0x0B);
        return withLrc(f);
    };
    // Each read piece asks for one byte more than it has addresses: 0 to 255 gives 257 and 256 to
    // 299 gives 45. That makes 302 bytes for a 301-byte table, so the second piece starts again at
    // byte 256, the last byte of the first.
    const std::vector<Bytes> expected = {frame(0, 255, 257), frame(256, 299, 45)};
    EXPECT_EQ(s.frames(), expected);
    EXPECT_EQ(out, table);
}

TEST(ApTableCarrier, WritePiecesAndTheUnframableLastPiece)
{
    struct Case {
        uint32_t lastPiece;
        std::vector<Bytes> heads;  // the frames after the first full piece
        std::vector<uint32_t> counts;
    };
    // The head is four bytes long in both forms, padded with zeros that the length counts. With
    // 109 bytes the one-byte form gives 109 + 16 + 2 = 127 (0x7F), its maximum. With 111 the
    // two-byte form gives 111 + 16 + 1 = 128 (80 80). 110 fits neither: 128 is too much for one
    // byte and 127 too little for two. So it is split into 64 (length 82, 0x52) and 46 (length 64,
    // 0x40).
    const Case cases[] = {
        {109, {{0xF3, 0x7F, 0x00, 0x00}}, {109}},
        {110, {{0xF3, 0x52, 0x00, 0x00}, {0xF3, 0x40, 0x00, 0x00}}, {64, 46}},
        {111, {{0xF3, 0x80, 0x80, 0x00}}, {111}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lastPiece);
        Carrier s;
        const uint32_t size = 256 + c.lastPiece;
        const Bytes data = pattern(size);
        ASSERT_TRUE(s.protocol.writeAPTableEx(3, 0, size - 1, size, 0x5A, 0xA5, data.data(), false))
            << s.protocol.m_error.report(true);
        const std::vector<Bytes> frames = s.frames();
        ASSERT_EQ(frames.size(), 1 + c.heads.size());
        // A full piece uses the two-byte form: 256 + 16 + 1 = 273, which is 0x111, with the top
        // bit set.
        EXPECT_EQ(head(frames[0], 4), (Bytes{0xF3, 0x81, 0x11, 0x00}));
        EXPECT_EQ(frames[0].size(), 4u + 16 + 256 + 1);
        uint32_t start = 256;
        for (size_t i = 0; i < c.heads.size(); ++i) {
            const Bytes &f = frames[1 + i];
            EXPECT_EQ(head(f, 4), c.heads[i]);
            // id, start, end, count, options
            Bytes fields = {0x00, 0x03};
            // The ranges must join without a gap. For 110 they are 256 to 319 with count 64, then
            // 320 to 365 with count 46, ending at size - 1.
            for (uint32_t v : {start, start + c.counts[i] - 1, c.counts[i]})
                for (uint8_t b : be32(v))
                    fields.push_back(b);
            fields.push_back(0x5A);
            fields.push_back(0xA5);
            EXPECT_EQ(Bytes(f.begin() + 4, f.begin() + 20), fields) << i;
            EXPECT_EQ(f.size(), 4u + 16 + c.counts[i] + 1) << i;
            start += c.counts[i];
        }
        // The table's data lies from byte 1 on.
        Bytes stored = {0};
        stored.insert(stored.end(), data.begin(), data.end());
        EXPECT_EQ(s.bridge.apTable(3), stored);
        EXPECT_TRUE(s.bridge.requestErrors().empty());
    }
}

// Every operation, each of its frames failing in turn: the message, and nothing sent after it.
TEST(ApTable, AFailedFrameEndsTheTransferWithItsMessage)
{
    enum Op { ShortRead, ShortWrite, LongRead, LongWrite, CarrierRead, CarrierWrite };
    struct Case {
        Op op;
        int failing;  // index of the frame that fails
        int frames;   // frames the full transfer sends
        const char *message;
    };
    // The 300-byte short forms and the 3000-byte long forms each send a header, two pieces and a
    // finish. The carrier sends only its two pieces, so its very first frame already fails with
    // the data message.
    const Case cases[] = {
        {ShortRead, 0, 4, "Read AP table: Send ID SIZE failed!"},
        {ShortRead, 1, 4, "Read AP table: read back data failed!"},
        {ShortRead, 2, 4, "Read AP table: read back data failed!"},
        {ShortRead, 3, 4, "Read AP table: finish read failed!"},
        {ShortWrite, 0, 4, "Write AP table: Send ID SIZE failed!"},
        {ShortWrite, 1, 4, "Write AP table: write data failed!"},
        {ShortWrite, 3, 4, "Write AP table: finish write failed!"},
        {LongRead, 0, 4, "Read AP table: Send ID SIZE failed!"},
        {LongRead, 1, 4, "Read AP table: read back data failed!"},
        {LongRead, 3, 4, "Read AP table: finish read failed!"},
        {LongWrite, 0, 4, "Write AP table: Send ID SIZE failed!"},
        {LongWrite, 2, 4, "Write AP table: write data failed!"},
        {LongWrite, 3, 4, "Write AP table: finish write failed!"},
        {CarrierRead, 0, 2, "Read AP table: read back data failed!"},
        {CarrierRead, 1, 2, "Read AP table: read back data failed!"},
        {CarrierWrite, 0, 2, "Write AP table: write data failed!"},
        {CarrierWrite, 1, 2, "Write AP table: write data failed!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(int(c.op)) + " frame " + std::to_string(c.failing));
        // New setups for every case, so no queued plan, fault or recorded request carries over to
        // the next.
        V2 v2;
        Carrier carrier;
        const bool onCarrier = c.op == CarrierRead || c.op == CarrierWrite;
        // Both protocols are driven through the version-2 type, so the carrier's different framing
        // depends on virtual calls.
        CRosCmdV2Protocol &p = onCarrier ? carrier.protocol : v2.protocol;
        SimBridge &bridge = onCarrier ? carrier.bridge : v2.bridge;
        // Lets the frames before the chosen one succeed. For index 0 nothing is queued ahead, and
        // the fault meets the first frame.
        if (c.failing)
            bridge.queuePlan(SimBridge::Plan(), c.failing);
        bridge.queueFault(SimBridge::Fault::Kernel);
        // Larger than the biggest write below, 3000 bytes, just as the output buffer covers the
        // 3001 bytes of the long read.
        const Bytes data = pattern(4000);
        Bytes out(4096, 0);
        bool ok = true;
        switch (c.op) {
        case ShortRead:
            ok = p.readAPTable(1, 300, out.data());
            break;
        case ShortWrite:
            ok = p.writeAPTable(1, 300, data.data());
            break;
        case LongRead:
            ok = p.readAPTableEx(1, 0, 0, 3000, 0, 0, out.data());
            break;
        case LongWrite:
            ok = p.writeAPTableEx(1, 0, 0, 3000, 0, 0, data.data(), false);
            break;
        case CarrierRead:
            ok = p.readAPTableEx(1, 0, 299, 301, 0, 0, out.data());
            break;
        case CarrierWrite:
            ok = p.writeAPTableEx(1, 0, 299, 300, 0, 0, data.data(), false);
            break;
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(p.m_error.m_message, c.message);
        // The exchange's code (the kernel's refusal) stays.
        EXPECT_EQ(p.m_error.m_code, 15);
        // The refused frame is the last one: it is not tried again, and no finish frame follows to
        // close the transfer.
        EXPECT_EQ(bridge.requests().size(), size_t(c.failing + 1));
        EXPECT_LT(c.failing, c.frames);
    }
}

TEST(ApTable, RefusalsSendNothing)
{
    enum Op { ShortRead, ShortWrite, LongRead, LongWrite, CarrierRead, CarrierWrite };
    struct Case {
        const char *name;
        Op op;
        // The short forms use only size. For the carrier the range sets the least size: addresses
        // 0 to 9 are ten, so a write needs 10 bytes and a read, with its extra byte, 11. Sizes 9
        // and 10 below each miss that by one.
        uint32_t start, end, size;
        bool null;
    };
    // Piece numbers are one byte and start at 1, so 255 pieces is the limit. The short forms stop
    // at 255 * 256 = 65280. A long write may have 2046 * 255 bytes, but a read of that size
    // fetches one more and would need piece 256. The two 0xFFFFFFFF cases guard the arithmetic:
    // size + 1, or the number of addresses, would wrap to 0 in 32 bits.
    const Case cases[] = {
        {"short read, null buffer", ShortRead, 0, 0, 1, true},
        {"short write, null data", ShortWrite, 0, 0, 1, true},
        {"short read above 65280", ShortRead, 0, 0, 65281, false},
        {"short write above 65280", ShortWrite, 0, 0, 65281, false},
        {"long read, null buffer at size 0", LongRead, 0, 0, 0, true},
        {"long write, null data", LongWrite, 0, 0, 10, true},
        {"long read of 256 pieces", LongRead, 0, 0, 2046 * 255, false},
        {"long read of size 2^32 - 1", LongRead, 0, 0, 0xFFFFFFFFu, false},
        {"long write of 256 pieces", LongWrite, 0, 0, 2046 * 255 + 1, false},
        {"carrier read, null buffer", CarrierRead, 0, 0, 5, true},
        {"carrier write, null data", CarrierWrite, 0, 0, 5, true},
        {"carrier read, end below start", CarrierRead, 10, 9, 5, false},
        {"carrier write, end below start", CarrierWrite, 10, 9, 5, false},
        {"carrier read, fewer bytes than addresses", CarrierRead, 0, 9, 10, false},
        {"carrier write, fewer bytes than addresses", CarrierWrite, 0, 9, 9, false},
        {"carrier read, the whole address space", CarrierRead, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        V2 v2;
        Carrier carrier;
        const bool onCarrier = c.op == CarrierRead || c.op == CarrierWrite;
        CRosCmdV2Protocol &p = onCarrier ? carrier.protocol : v2.protocol;
        SimBridge &bridge = onCarrier ? carrier.bridge : v2.bridge;
        // Far smaller than most sizes claimed above, which works only because a refusal comes
        // before the buffer is touched.
        uint8_t buffer[16] = {};
        uint8_t *data = c.null ? nullptr : buffer;
        bool ok = true;
        switch (c.op) {
        case ShortRead:
            // 65281 is 0xFF01 and still fits in 16 bits, so the cast does not change the value
            // under test.
            ok = p.readAPTable(1, uint16_t(c.size), data);
            break;
        case ShortWrite:
            ok = p.writeAPTable(1, uint16_t(c.size), data);
            break;
        case LongRead:
        case CarrierRead:
            ok = p.readAPTableEx(1, c.start, c.end, c.size, 0, 0, data);
            break;
        case LongWrite:
        case CarrierWrite:
            ok = p.writeAPTableEx(1, c.start, c.end, c.size, 0, 0, data, false);
            break;
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(p.m_error.m_code, 2);
        EXPECT_TRUE(bridge.requests().empty());
    }
}

TEST(ApTable, EdgesThatSucceed)
{
    {
        SCOPED_TRACE("carrier forms of size 0 send nothing");
        Carrier s;
        // Size 0 is accepted even with a null buffer and although the range 0 to 0 names one
        // address, so the check for size 0 has to come before those of the buffer and the range.
        EXPECT_TRUE(s.protocol.readAPTableEx(1, 0, 0, 0, 0, 0, nullptr));
        EXPECT_TRUE(s.protocol.writeAPTableEx(1, 0, 0, 0, 0, 0, nullptr, false));
        EXPECT_TRUE(s.bridge.requests().empty());
    }
    {
        SCOPED_TRACE("version-2 long read of size 0: one piece of one byte");
        V2 s;
        s.bridge.setApTable(1, {0x42});
        uint8_t one = 0;
        // Even at size 0 the size + 1 rule delivers a byte, so the caller must supply room for
        // one. This is why a null buffer is refused for the same call.
        ASSERT_TRUE(s.protocol.readAPTableEx(1, 0, 0, 0, 0, 0, &one));
        EXPECT_EQ(one, 0x42);
        EXPECT_EQ(s.bridge.requests().size(), 3u);
    }
    {
        SCOPED_TRACE("short read of size 0: header and finish");
        V2 s;
        // The short read has no extra byte, so at size 0 it has nothing to copy and takes a null
        // buffer.
        ASSERT_TRUE(s.protocol.readAPTable(1, 0, nullptr));
        EXPECT_EQ(s.bridge.requests().size(), 2u);
    }
    {
        SCOPED_TRACE("the largest short table, 255 pieces");
        V2 s;
        // 65280 bytes are 255 pieces of 256, so the piece index runs up to 0xFF without wrapping.
        const Bytes data = pattern(65280);
        ASSERT_TRUE(s.protocol.writeAPTable(2, 65280, data.data()));
        Bytes out(65280, 0);
        ASSERT_TRUE(s.protocol.readAPTable(2, 65280, out.data()));
        EXPECT_EQ(out, data);
        EXPECT_EQ(s.frames().back(), withLrc({0xF2, 0x00}));
    }
}

TEST(ApTable, OnlyTheDataFramesGoInWriteSizePieces)
{
    for (bool onCarrier : {false, true}) {
        SCOPED_TRACE(onCarrier ? "carrier" : "version 2");
        V2 v2;
        Carrier carrier;
        CRosCmdV2Protocol &p = onCarrier ? carrier.protocol : v2.protocol;
        SimBridge &bridge = onCarrier ? carrier.bridge : v2.bridge;
        // Small enough that a data frame needs several port writes, while header and finish frames
        // would fit in one anyway.
        p.m_writeSize = 100;
        const Bytes data = pattern(300);
        ASSERT_TRUE(p.writeAPTableEx(1, 0, 299, 300, 0, 0, data.data(), true));
        const std::vector<size_t> sizes = bridge.writeSizes(SimBridge::Command);
        // For version 2 the header is 1 + 1 + 16 + 1 = 19 bytes, and the data frame 1 + 2 + 301 +
        // 1 = 305, sent as three hundreds and 5. For the carrier the frames are 4 + 272 + 1 = 277,
        // sent as 100, 100 and 77, and 4 + 60 + 1 = 65. A new frame starts a new write; the rest
        // of one is not joined with the next.
        const std::vector<size_t> expected =
            onCarrier
                // 256 + 16 bytes in a four-byte head, then 44 + 16 in a one-byte one
                ? std::vector<size_t>{100, 100, 77, 65}
                // header whole; piece of 300 + index in a three-byte head and LRC; finish whole
                : std::vector<size_t>{19, 100, 100, 100, 5, 3};
        EXPECT_EQ(sizes, expected);
        EXPECT_TRUE(bridge.requestErrors().empty());
    }
}

TEST(ApTable, ASilentBridgeFailsTheFirstFrame)
{
    struct Case {
        bool onCarrier;
        bool read;
        const char *message;
    };
    const Case cases[] = {
        {false, true, "Read AP table: Send ID SIZE failed!"},
        {false, false, "Write AP table: Send ID SIZE failed!"},
        {true, true, "Read AP table: read back data failed!"},
        {true, false, "Write AP table: write data failed!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        V2 v2;
        Carrier carrier;
        CRosCmdV2Protocol &p = c.onCarrier ? carrier.protocol : v2.protocol;
        SimBridge &bridge = c.onCarrier ? carrier.bridge : v2.bridge;
        // Every reply is withheld, not just the first, so repeated tries cannot succeed either.
        failEveryReply(bridge, SimBridge::Fault::Silence);
        Bytes buffer(600, 0);
        const bool ok = c.read ? p.readAPTableEx(1, 0, 299, 301, 0, 0, buffer.data())
                               : p.writeAPTableEx(1, 0, 299, 300, 0, 0, buffer.data(), false);
        EXPECT_FALSE(ok);
        // Silence gives code 10, where a refusal by the kernel gives 15. The message names the
        // same step in both cases.
        EXPECT_EQ(p.m_error.m_code, 10);
        EXPECT_EQ(p.m_error.m_message, c.message);
        // One frame, sent once per try.
        EXPECT_EQ(bridge.requests().size(), size_t(p.m_tryCount));
    }
}

// Replies whose payload is empty copy nothing into the caller's buffer.
TEST(ApTable, AnEmptyReplyPayloadCopiesNothing)
{
    // Declared before the ports and protocols, so it is in force for their whole life.
    kvx::platform::ScopedVirtualClock clock;
    // The smallest valid reply: the command, a zero length and the check byte.
    auto reply = [](uint8_t cmd) {
        const Bytes f = withLrc({cmd, 0x00});
        return std::string(f.begin(), f.end());
    };
    {
        FakePort port;
        port.open();
        CRosCmdV2Protocol p(&port);
        p.setRunningAccess(true);
        // One reply for each frame of a 300-byte read, in the order sent: header, two pieces,
        // finish. Each reply carries the command of the frame it answers.
        for (uint8_t cmd : {0xF0, 0xF1, 0xF1, 0xF2})
            port.queueReply(reply(cmd));
        Bytes out(300, 0xEE);
        // An empty payload does not count as a failure. The call returns true although nothing was
        // copied, so the 0xEE filler is the only sign that no data came.
        ASSERT_TRUE(p.readAPTable(1, 300, out.data()));
        EXPECT_EQ(out, Bytes(300, 0xEE));
    }
    {
        FakePort port;
        port.open();
        CRosKVQ5116Protocol p(&port);
        p.setRunningAccess(true);
        // The carrier reads 301 bytes in two pieces, both with command 0xF0, so two replies are
        // enough.
        port.queueReply(reply(0xF0));
        port.queueReply(reply(0xF0));
        Bytes out(301, 0xEE);
        ASSERT_TRUE(p.readAPTableEx(1, 0, 299, 301, 0, 0, out.data()));
        EXPECT_EQ(out, Bytes(301, 0xEE));
    }
}
