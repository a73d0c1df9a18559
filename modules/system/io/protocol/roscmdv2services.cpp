// Version-2 services of the running firmware: raw frames, control bytes and text commands, the
// target commands, the bus monitor and the bandwidth check, the memory-controller measurement,
// the counters, the DMA status tree and the chip services (ICM SRAM, system information, DDR
// blocks, system parameters, PCB parameters). Every request is built in m_frame and goes through
// one of the two exchange workers, so the device-command carrier runs all of them unchanged.
#include "protocol/roscmdv2protocol.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "protocol/iodmastatus.h"

// These are macros so that the source place is taken at the refusing line; inside a function it
// would be the same for every refusal.
#define REFUSE(code, detail, op) refuseService(code, detail, op, KVX_SOURCE_PLACE())
#define GATE(op) serviceGate(op, KVX_SOURCE_PLACE())

namespace {

// The longest payload the length field can announce.
constexpr uint32_t kMaxPayload = 32767;

uint32_t be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint16_t be16(const uint8_t *p) { return uint16_t(uint16_t(p[0]) << 8 | p[1]); }

uint64_t be64(const uint8_t *p) { return uint64_t(be32(p)) << 32 | be32(p + 4); }

// Reply text: the bytes up to the first zero, or all of them.
std::string textOf(const uint8_t *bytes, uint32_t n)
{
    const uint8_t *end = std::find(bytes, bytes + n, uint8_t(0));
    return std::string(reinterpret_cast<const char *>(bytes), size_t(end - bytes));
}

// The needed count is 64-bit because MCMeasureGetInfo adds it up over a whole list of items.
std::string tooShort(uint32_t got, uint64_t need)
{
    return "The reply carries " + std::to_string(got) + " bytes, but " + std::to_string(need)
           + " are needed";
}

}  // namespace

// ---------------------------------------------------------------- shared helpers

bool CRosCmdV2Protocol::refuseService(uint32_t code, const std::string &detail,
                                      const char *operation, const KvxSourcePlace &place)
{
    // Cleared first, so a refusal does not carry details of an earlier exchange. The false result
    // lets bool callers return the call directly; the others drop it and return their own failure
    // value.
    m_error.clear();
    m_error.m_code = code;
    m_error.m_detail = detail;
    m_error.setSourceCode(kvxSourceText(place, operation));
    return false;
}

bool CRosCmdV2Protocol::serviceGate(const char *operation, const KvxSourcePlace &place)
{
    if (canReadWrite())
        return true;
    // The code and detail stay as canReadWrite left them; only the source is replaced, so that it
    // names the service.
    m_error.setSourceCode(kvxSourceText(place, operation));
    return false;
}

// length counts the payload bytes the caller appends next, without command, length field or LRC.
// The caller must append exactly that many and then call appendLRC.
void CRosCmdV2Protocol::beginFrame(uint8_t cmd, uint32_t length)
{
    m_frame.clear();
    m_frame.append(cmd);
    appendLength(length);
}

// Expects the LRC to be in the frame already. n is set on both outcomes, to 0 on failure, so
// callers can test it without keeping a separate capacity variable.
bool CRosCmdV2Protocol::exchangeInto(uint8_t cmd, uint8_t *reply, uint32_t capacity, uint32_t &n,
                                     uint32_t extraMs)
{
    uint32_t length = capacity;
    const bool ok = _SendAndAcceptBytes(cmd, reply, &length, extraMs, false);
    n = ok ? length : 0;
    return ok;
}

// ---------------------------------------------------------------- raw, text, handshake

bool CRosCmdV2Protocol::sendRawCommand(const uint8_t *bytes, uint32_t length, uint8_t *reply,
                                       uint32_t *replyLength)
{
    // The bytes go out unchanged, with no length or LRC added, so the caller supplies a complete
    // frame. Its first byte doubles as the command the exchange is made for.
    if (!bytes || length == 0)
        return REFUSE(2, "sendRawCommand: no frame to send", "sendRawCommand");
    if (reply && !replyLength)
        return REFUSE(2, "sendRawCommand: a reply buffer needs its capacity", "sendRawCommand");
    // The capacity is saved before the caller's variable is zeroed; every failure after this point
    // therefore reports a length of 0.
    const uint32_t capacity = replyLength ? *replyLength : 0;
    if (replyLength)
        *replyLength = 0;
    m_frame.clear();
    m_frame.append(bytes, length);
    CFrameBuffer frame;
    if (!_SendAndAcceptBytes(bytes[0], frame, 0, true))
        return false;
    // The exchange has already taken place here, so the record keeps both frames and the answer
    // can still be looked at although none of it is copied.
    if (reply && frame.length() > capacity) {
        m_error.clear();
        m_error.m_code = 2;
        m_error.m_detail = "The reply frame of " + std::to_string(frame.length())
                           + " bytes exceeds the reply buffer of " + std::to_string(capacity)
                           + " bytes";
        m_error.setSourceCode(KVX_SOURCE_CODE());
        m_error.setSendCommands(m_frame.data(), m_frame.length());
        m_error.setIcResponse(frame.data(), frame.length());
        return false;
    }
    if (reply && frame.length())
        std::memcpy(reply, frame.data(), frame.length());
    if (replyLength)
        *replyLength = frame.length();
    return true;
}

// Sends the ASCII EOT character and waits for no answer; the result only tells whether the byte
// was sent.
bool CRosCmdV2Protocol::sendEot()
{
    if (!portIsOk())
        return false;
    const uint8_t eot = 0x04;
    return sendBytes(&eot, 1);
}

// Sends ASCII ENQ and expects ACK (06). Silence leads to another attempt, three in all, while the
// first byte that arrives settles the result: anything other than ACK gives false at once.
bool CRosCmdV2Protocol::sendEnquiry()
{
    if (!portIsOk())
        return false;
    const uint8_t enq = 0x05;
    for (int attempt = 0; attempt < 3; ++attempt) {
        sendBytes(&enq, 1);
        // The receiver gets half a second to answer, so three silent attempts take at least 1.5
        // seconds.
        kvx::platform::sleepMs(500);
        uint8_t answer = 0;
        if (acceptBytes(&answer, 1) == 1)
            return answer == 0x06;
    }
    return false;
}

bool CRosCmdV2Protocol::sendStxCode(uint8_t kind, const char *code)
{
    if (!portIsOk())
        return false;
    if (!code)
        return REFUSE(2, "No code given", kind == 7 ? "sendStxCode07" : "sendStxCode08");
    // The frame has a fixed size of six bytes: STX, the kind, three code characters and ETX. No
    // length travels with it, so the code must have exactly three characters.
    if (std::strlen(code) != 3)
        return false;
    const uint8_t bytes[6] = {0x02, kind, uint8_t(code[0]), uint8_t(code[1]), uint8_t(code[2]),
                              0x03};
    return sendBytes(bytes, sizeof bytes);
}

bool CRosCmdV2Protocol::sendStxCode07(const char *code) { return sendStxCode(0x07, code); }

bool CRosCmdV2Protocol::sendStxCode08(const char *code) { return sendStxCode(0x08, code); }

// Sends the text with a carriage return and gathers the answer piece by piece until a carriage
// return arrives. This exchange is plain text: no frame, no LRC, and m_frame is not involved.
bool CRosCmdV2Protocol::sendTextCommand(const char *text, uint8_t *reply, uint64_t capacity)
{
    if (!portIsOk())
        return false;
    if (!text || !reply)
        return REFUSE(2, text ? "No reply buffer given" : "No command text given",
                      "sendTextCommand");
    std::string line = text;
    line += '\r';
    if (!sendBytes(reinterpret_cast<const uint8_t *>(line.data()), uint32_t(line.size())))
        return false;

    startTimer();
    std::string answer;
    for (;;) {
        // The limit is tested between receives and also covers a line that keeps sending without
        // ever ending, since each pass comes through here.
        if (elapsedMs() >= 10000.0)
            return false;
        uint8_t area[256] = {};
        const uint32_t n = acceptBytes(area, sizeof area);
        if (n == 0)
            continue;
        // Zero bytes end the text of a piece, so padding after the characters does not get into
        // the answer.
        answer += textOf(area, n);
        // The search runs over everything gathered, and the carriage return and what follows it
        // are cut off: "OK\r\n" gives "OK".
        const size_t cr = answer.find('\r');
        if (cr != std::string::npos) {
            answer.erase(cr);
            break;
        }
        kvx::platform::sleepMs(20);
    }
    // The line and its NUL must fit; a longer line is not cut silently.
    if (uint64_t(answer.size()) + 1 > capacity) {
        // With room for at least one byte the caller still gets a terminated, empty string; a
        // capacity of 0 allows no write at all.
        if (capacity)
            reply[0] = 0;
        return REFUSE(2,
                      "The reply of " + std::to_string(answer.size())
                          + " characters needs a buffer of " + std::to_string(answer.size() + 1)
                          + " bytes, but the buffer holds " + std::to_string(capacity),
                      "sendTextCommand");
    }
    std::memcpy(reply, answer.data(), answer.size());
    reply[answer.size()] = 0;
    return true;
}

// ---------------------------------------------------------------- target commands

bool CRosCmdV2Protocol::readTargetWords(uint8_t target, uint32_t address, uint32_t *words,
                                        int32_t count)
{
    if (!words)
        return false;
    // 8191 words are 32764 bytes, the most whole words that fit the 32767 bytes a length field can
    // announce.
    if (count < 0 || count > 8191)
        return REFUSE(
            2, "readTargetWords: a count of " + std::to_string(count) + " is outside 0 to 8191",
            "readTargetWords");
    const uint32_t bytes = 4 * uint32_t(count);
    // A single word is requested without a byte count: sub-command 0, target and address are 6
    // bytes. From two words on, the count in bytes follows and makes it 10; three words ask for
    // 12. A count of 0 also sends the short form.
    beginFrame(0xCC, count < 2 ? 6 : 10);
    m_frame.append(uint8_t(0));
    m_frame.append(target);
    appendWord(address);
    if (count >= 2)
        appendWord(bytes);
    appendLRC();
    // The three bytes beyond the words keep the buffer non-empty when count is 0.
    std::vector<uint8_t> reply(bytes + 3, 0);
    uint32_t n = 0;
    if (!exchangeInto(0xCC, reply.data(), bytes + 3, n))
        return false;
    // A longer reply is accepted and its surplus ignored; a shorter one is refused before the
    // caller's words are touched.
    if (n < bytes)
        return REFUSE(13, "readTargetWords: " + tooShort(n, bytes), "readTargetWords");
    for (int32_t i = 0; i < count; ++i)
        words[i] = be32(reply.data() + 4 * i);
    return true;
}

bool CRosCmdV2Protocol::writeTargetWords(uint8_t target, uint32_t address, const uint32_t *words,
                                         int32_t count)
{
    // One word fewer than the read allows, since the words share the payload with 6 other bytes:
    // 8190 words make 32766, while 8191 would make 32770.
    if (count < 0 || count > 8190)
        return REFUSE(
            2, "writeTargetWords: a count of " + std::to_string(count) + " is outside 0 to 8190",
            "writeTargetWords");
    if (count && !words)
        return REFUSE(2, "writeTargetWords: no words given", "writeTargetWords");
    const uint32_t bytes = 4 * uint32_t(count);
    beginFrame(0xCC, bytes + 6);
    m_frame.append(uint8_t(1));
    m_frame.append(target);
    appendWord(address);
    for (int32_t i = 0; i < count; ++i)
        appendWord(words[i]);
    appendLRC();
    // At least one byte is allocated so that data() points at real storage for a count of 0. The
    // reply's content is not used; success of the exchange is the result.
    std::vector<uint8_t> reply(std::max<uint32_t>(bytes, 1), 0);
    uint32_t n = 0;
    return exchangeInto(0xCC, reply.data(), bytes, n);
}

// Returns the number of reply bytes, or -5 when the exchange fails. reply has no capacity
// parameter: the caller must provide 256 bytes.
int32_t CRosCmdV2Protocol::sendTargetBytes(uint8_t target, const uint8_t *data, int32_t length,
                                           uint8_t *reply)
{
    if (!data || !reply)
        return 2;
    // The target byte takes one of the 32767 payload bytes, which leaves 32766 for data.
    if (length < 0 || length > int32_t(kMaxPayload - 1)) {
        REFUSE(2,
               "sendTargetBytes: a length of " + std::to_string(length) + " is outside 0 to 32766",
               "sendTargetBytes");
        return 2;
    }
    beginFrame(0xCD, uint32_t(length) + 1);
    m_frame.append(target);
    if (length)
        m_frame.append(data, uint32_t(length));
    appendLRC();
    uint32_t n = 0;
    if (!exchangeInto(0xCD, reply, 256, n))
        return -5;
    return int32_t(n);
}

// ---------------------------------------------------------------- bus monitor

bool CRosCmdV2Protocol::StartBusMonitor(const uint32_t *addresses, uint32_t count)
{
    if (!GATE("StartBusMonitor"))
        return false;
    // The count travels in one byte, and the payload is that byte plus four per address, at most
    // 1021 bytes.
    if (count < 1 || count > 255)
        return REFUSE(
            2, "StartBusMonitor: a count of " + std::to_string(count) + " is outside 1 to 255",
            "StartBusMonitor");
    if (!addresses)
        return REFUSE(2, "StartBusMonitor: no addresses given", "StartBusMonitor");
    beginFrame(0xD6, 4 * count + 1);
    m_frame.append(uint8_t(count));
    for (uint32_t i = 0; i < count; ++i)
        appendWord(addresses[i]);
    appendLRC();
    CFrameBuffer reply;
    return _SendAndAcceptBytes(0xD6, reply, 2000, false);
}

// Ends the monitor and takes its values from the same reply. values is written only once the reply
// is known to be long enough.
bool CRosCmdV2Protocol::StopBusMonitor(uint32_t *values, uint32_t count)
{
    if (!GATE("StopBusMonitor"))
        return false;
    // A negative count of the facade arrives here as a huge one.
    if (count > 8191)
        return REFUSE(
            2, "StopBusMonitor: a count of " + std::to_string(count) + " is outside 0 to 8191",
            "StopBusMonitor");
    if (count && !values)
        return REFUSE(2, "StopBusMonitor: no words given", "StopBusMonitor");
    beginFrame(0xD7, 0);
    appendLRC();
    CFrameBuffer reply;
    if (!_SendAndAcceptBytes(0xD7, reply, 2000, false))
        return false;
    // 4 * count cannot overflow here because count was limited to 8191 above.
    if (reply.length() < 4 * count)
        return REFUSE(13, "StopBusMonitor: " + tooShort(reply.length(), 4 * count),
                      "StopBusMonitor");
    for (uint32_t i = 0; i < count; ++i)
        values[i] = be32(reply.data() + 4 * i);
    return true;
}

// ---------------------------------------------------------------- bandwidth check

bool CRosCmdV2Protocol::BW_Check_Start(uint8_t mode, uint32_t address, uint8_t count,
                                       const uint8_t *entries)
{
    if (!GATE("BW_Check_Start"))
        return false;
    // Entries are three bytes each and are copied as given; with 255 of them the payload is 771
    // bytes, so no length check is needed.
    if (count && !entries)
        return REFUSE(2, "BW_Check_Start: no entries given", "BW_Check_Start");
    beginFrame(0xD8, 3 * uint32_t(count) + 6);
    m_frame.append(mode);
    appendWord(address);
    m_frame.append(count);
    if (count)
        m_frame.append(entries, 3 * uint32_t(count));
    appendLRC();
    CFrameBuffer reply;
    return _SendAndAcceptBytes(0xD8, reply, 2000, true);
}

bool CRosCmdV2Protocol::BW_Check_Stop()
{
    if (!GATE("BW_Check_Stop"))
        return false;
    beginFrame(0xDA, 0);
    appendLRC();
    CFrameBuffer reply;
    return _SendAndAcceptBytes(0xDA, reply, 2000, false);
}

// The status is the single byte of the reply. A closed gate, a failed exchange and a reply of any
// other length all give 2.
int32_t CRosCmdV2Protocol::BW_Check_Get_Status()
{
    if (!GATE("BW_Check_Get_Status"))
        return 2;
    beginFrame(0xDB, 0);
    appendLRC();
    CFrameBuffer reply;
    if (!_SendAndAcceptBytes(0xDB, reply, 0, false)) {
        m_error.m_message = "BW check status error";
        return 2;
    }
    return reply.length() == 1 ? int32_t(reply.at(0)) : 2;
}

namespace {

// Reads the values of a bandwidth-check reply from its data block; an all-ones value clears the
// validity flag of its group (the value is still stored).
struct BWParser {
    // Nothing in this struct checks offsets, so the whole data block for the chosen layout must be
    // known to lie in the payload before a read.
    const uint8_t *block;
    BWCheckInfo &info;

    // k is a byte offset into the block. group selects one of the three validity flags; -1 reads
    // without touching any.
    uint32_t word(uint32_t k, int group)
    {
        const uint32_t v = be32(block + k);
        if (v == 0xFFFFFFFFu && group >= 0)
            info.valid[group] = 0;
        return v;
    }
    // v as a percentage of total: 50 of 200 gives 25. A total of 0 gives 0 instead of a division
    // by zero.
    float share(uint32_t k, uint32_t total)
    {
        const uint32_t v = word(k, 0);
        return total ? float(double(v) / double(total) * 100.0) : 0.0f;
    }
    // The two halves of the word at k and the short after it, each / 100.
    void halves(uint32_t k, int group, float &high, float &low, float &shortValue)
    {
        // 0x04D20064 splits into 1234 and 100, giving 12.34 and 1.0. The all-ones test covers this
        // word, not the short behind it.
        const uint32_t v = word(k, group);
        high = float((v >> 16) / 100.0);
        low = float((v & 0xFFFF) / 100.0);
        shortValue = float(be16(block + k + 4) / 100.0);
    }
};

}  // namespace

// Resets the record, requests the whole reply frame, works out the layout from the payload's
// length and first byte, checks that the fixed block fits, then reads the block and the entries
// after it. The reset comes before the request, so a failed exchange leaves no values from an
// earlier call.
bool CRosCmdV2Protocol::BW_Check_Get_Info(uint8_t selector, BWCheckInfo *info)
{
    if (!GATE("BW_Check_Get_Info"))
        return false;
    if (!info)
        return REFUSE(2, "BW_Check_Get_Info: no result record given", "BW_Check_Get_Info");

    // The record as it stands before a reply is parsed.
    BWCheckEntry *const entries = info->entries;
    // Without an entry array the capacity counts as 0, which spares the loops below a null test of
    // their own.
    const uint32_t capacity = entries ? info->capacity : 0;
    for (uint32_t i = 0; i < capacity; ++i)
        entries[i] = BWCheckEntry{};
    info->layout = 0;
    info->count = 0;
    std::fill(info->valid, info->valid + 3, uint8_t(1));
    // The totals and shares start at 0, while the raw words below start at all ones, the same
    // pattern the parser treats as not valid.
    info->total = info->total2 = 0;
    info->share1 = info->share2 = info->share3 = info->share4 = 0;
    info->value12 = info->value46 = 0;
    info->pairHigh = info->pairLow = info->value20 = 0;
    info->word22 = info->word26 = info->word30 = 0xFFFFFFFFu;
    info->blockHigh = info->blockLow = info->blockShort = 0;
    info->ext1High = info->ext1Low = info->ext1Short = 0;
    info->ext2High = info->ext2Low = info->ext2Short = 0;
    std::fill(info->blockWords, info->blockWords + 3, 0xFFFFFFFFu);
    std::fill(info->ext1Words, info->ext1Words + 3, 0xFFFFFFFFu);
    std::fill(info->ext2Words, info->ext2Words + 3, 0xFFFFFFFFu);
    std::fill(info->spare, info->spare + sizeof info->spare, uint8_t(0));

    beginFrame(0xD9, 1);
    m_frame.append(selector);
    appendLRC();
    CFrameBuffer frame;
    if (!_SendAndAcceptBytes(0xD9, frame, 0, true)) {
        m_error.m_message = "Get bandwidth info failed!";
        return false;
    }
    uint32_t total = 0, head = 0;
    // head is the offset of the payload behind command and length field; L then leaves out those
    // bytes and the LRC at the end.
    frameShape(frame.data(), total, head);
    const uint8_t *payload = frame.data() + head;
    const uint32_t L = frame.length() - 1 - head;
    const uint8_t m = L ? payload[0] : 0;

    // Layout, header length H and where the data block starts.
    uint32_t layout = 0;
    // The defaults describe layout 0: a 22-byte block at the very start of the payload.
    uint32_t H = 22;
    uint32_t start = 0;
    bool headerOk = true;
    // An even length means there is no header byte. Entries add 16 bytes each, so the remainder
    // tells the blocks apart: 50 bytes are 34 + 16 and give layout 1, 38 bytes are 22 + 16 and
    // stay at layout 0.
    if (L % 2 == 0) {
        if (L >= 34 && L % 16 == 2) {
            layout = 1;
            H = 34;
        }
    } else if (m >= 0x80) {
        if (L < 3) {
            headerOk = false;
        } else {
            // With the top bit set, the next two bytes give the header length and the block starts
            // at byte 3; the low seven bits choose layout 4 or 5.
            H = be16(payload + 1);
            start = 3;
            layout = (m & 0x7F) == 1 ? 4 : (m & 0x7F) == 2 ? 5 : 0;
        }
    } else if ((int64_t(L) - int64_t(m)) % 16 == 0) {
        // Here the first byte is itself the header length, counted with that byte: 65 is 1 + 64
        // for layout 2, 69 is 1 + 68 for layout 3. A payload of 81 bytes with 65 in front
        // therefore holds one 16-byte entry.
        H = m;
        start = 1;
        layout = m == 65 ? 2 : m == 69 ? 3 : 0;
    }
    // Indexed by layout. Each size is the end of the last field read below, for layout 2 for
    // example 46 + 6 + 12 = 64; a new field in a layout must raise its number here.
    static const uint32_t kBlockSize[6] = {22, 34, 64, 68, 68, 104};
    // This check is what makes the unchecked reads of BWParser stay inside the payload.
    if (!headerOk || L < H || start + kBlockSize[layout] > L) {
        m_error.clear();
        info->valid[0] = 0;
        m_error.m_code = 1;
        m_error.m_detail = "Failed position:";
        m_error.setSourceCode(KVX_SOURCE_CODE());
        m_error.m_message = "Get bandwidth info failed!";
        return false;
    }
    info->layout = layout;

    BWParser p{payload + start, *info};
    // The total has to be read before the shares, which are divided by it.
    info->total = p.word(0, 0);
    info->share1 = p.share(4, info->total);
    info->share2 = p.share(8, info->total);
    info->value12 = float(p.word(12, 0) / 100.0);
    const uint32_t pair = p.word(16, 1);
    info->pairHigh = float((pair >> 16) / 100.0);
    info->pairLow = float((pair & 0xFFFF) / 100.0);
    info->value20 = float(be16(payload + start + 20) / 100.0);
    if (layout >= 1) {
        info->word22 = p.word(22, 1);
        info->word26 = p.word(26, 1);
        info->word30 = p.word(30, 1);
    }
    if (layout >= 2) {
        // The second total has its own two shares; they must not be related to the first one.
        info->total2 = p.word(34, 0);
        info->share3 = p.share(38, info->total2);
        info->share4 = p.share(42, info->total2);
        // Layouts 3 and up have one more word at 46, which moves the block behind it to 50.
        const uint32_t B = layout == 2 ? 46 : 50;
        if (layout >= 3)
            info->value46 = float(p.word(46, 0) / 100.0);
        p.halves(B, 2, info->blockHigh, info->blockLow, info->blockShort);
        for (int i = 0; i < 3; ++i)
            info->blockWords[i] = p.word(B + 6 + 4 * i, 2);
        if (layout == 5) {
            // Two further groups of 18 bytes, each a word, a short and three words: at 68 and 86,
            // ending at 104. They have no validity flag, hence the group of -1.
            const uint32_t C = B + 18;
            p.halves(C, -1, info->ext1High, info->ext1Low, info->ext1Short);
            p.halves(C + 18, -1, info->ext2High, info->ext2Low, info->ext2Short);
            for (int i = 0; i < 3; ++i) {
                info->ext1Words[i] = p.word(C + 6 + 4 * i, -1);
                info->ext2Words[i] = p.word(C + 24 + 4 * i, -1);
            }
        }
    }

    // Entries follow the data block; each is read only when it lies inside the payload.
    const uint32_t entrySize = (m & 0x80) ? 22 : 16;
    uint32_t at = start + kBlockSize[layout];
    // cursor counts from the announced header length and at walks the bytes really read; both must
    // stay inside the payload, so an incomplete entry at the end is left out.
    for (uint32_t cursor = H; cursor < L && at + entrySize <= L; cursor += entrySize) {
        BWCheckEntry e{};
        for (int i = 0; i < 4; ++i) {
            // An all-ones value marks group 0 as not valid, but the entry is still stored with the
            // number divided by 100.
            const uint32_t v = be32(payload + at + 4 * i);
            if (v == 0xFFFFFFFFu)
                info->valid[0] = 0;
            e.values[i] = float(v / 100.0);
        }
        for (int i = 0; i < 3; ++i) {
            // The longer entry has three shorts behind its four words, 16 + 6 = 22 bytes.
            if (entrySize == 22) {
                const uint16_t v = be16(payload + at + 16 + 2 * i);
                if (v == 0xFFFF)
                    info->valid[0] = 0;
                e.extra[i] = float(v);
            } else {
                // The same value an all-ones short would give, but the validity flag is left alone
                // because the field is absent.
                e.extra[i] = 65535.0f;
            }
        }
        // Entries beyond the caller's capacity are dropped here, after their values have already
        // counted for the validity flag.
        if (info->count < capacity && info->count < 255)
            entries[info->count++] = e;
        at += entrySize;
    }
    return true;
}

// ---------------------------------------------------------------- measurement

bool CRosCmdV2Protocol::MCMeasureRun(std::vector<MCMeasureItem> &items, uint32_t parameter)
{
    if (!GATE("MCMeasureRun"))
        return false;
    // 10920 items make 3 * 10920 + 5 = 32765 payload bytes; one more would give 32768, beyond the
    // length field.
    if (items.size() > 10920)
        return REFUSE(2,
                      "MCMeasureRun: " + std::to_string(items.size())
                          + " items do not fit one frame (at most 10920)",
                      "MCMeasureRun");
    beginFrame(0xF9, 3 * uint32_t(items.size()) + 5);
    for (const MCMeasureItem &item : items) {
        m_frame.append(uint8_t(item.select1));
        m_frame.append(uint8_t(item.select2));
        m_frame.append(uint8_t(item.kind));
    }
    // This byte and the parameter word are the 5 bytes added to the items in the announced length.
    m_frame.append(uint8_t(0x84));
    appendWord(parameter);
    appendLRC();
    uint32_t n = 0;
    return exchangeInto(0xF9, nullptr, 0, n, 2000);
}

// Takes a complete frame, LRC included, and sends it as it is; the first byte serves as the
// command of the exchange.
bool CRosCmdV2Protocol::MCMeasureRun(const uint8_t *bytes, uint32_t length)
{
    if (!GATE("MCMeasureRun"))
        return false;
    if (!bytes || length == 0)
        return REFUSE(2, "MCMeasureRun: no frame to send", "MCMeasureRun");
    m_frame.clear();
    m_frame.append(bytes, length);
    CFrameBuffer reply;
    return _SendAndAcceptBytes(bytes[0], reply, 2000, false);
}

bool CRosCmdV2Protocol::MCMeasureStop()
{
    if (!GATE("MCMeasureStop"))
        return false;
    beginFrame(0xFB, 0);
    appendLRC();
    CFrameBuffer reply;
    return _SendAndAcceptBytes(0xFB, reply, 2000, false);
}

// The reply names no items. Values are handed out by position, and an item's kind decides how many
// it takes, so the list must have the order and kinds the measurement was started with.
bool CRosCmdV2Protocol::MCMeasureGetInfo(std::vector<MCMeasureItem> &items, uint32_t mode)
{
    if (!GATE("MCMeasureGetInfo"))
        return false;
    beginFrame(0xFA, 1);
    m_frame.append(uint8_t(mode));
    appendLRC();
    CFrameBuffer frame;
    if (!_SendAndAcceptBytes(0xFA, frame, 0, true))
        return false;
    uint32_t total = 0, head = 0;
    frameShape(frame.data(), total, head);
    const uint8_t *payload = frame.data() + head;
    const uint32_t L = frame.length() - 1 - head;

    // Kind 2 belongs to both groups; an item of any other kind outside 0 to 2 belongs to neither.
    auto hasA = [](const MCMeasureItem &i) { return i.kind == 0 || i.kind == 2; };
    auto hasB = [](const MCMeasureItem &i) { return i.kind == 1 || i.kind == 2; };
    uint64_t expected = 0;
    for (const MCMeasureItem &item : items) {
        // In mode 0 an item takes its value plus 8 bytes per group, so 12 for kind 0 and 20 for
        // kind 2. In mode 1 it is 16 per group and no value. Other modes expect nothing.
        if (mode == 0)
            expected += 4 + (hasA(item) ? 8 : 0) + (hasB(item) ? 8 : 0);
        else if (mode == 1)
            expected += (hasA(item) ? 16 : 0) + (hasB(item) ? 16 : 0);
    }
    // With nothing to fill, a successful exchange is enough, whatever the reply contains.
    if (items.empty())
        return true;
    // A payload of another length starts with the common value.
    const bool common = L != expected;
    const uint64_t needed = expected + (common ? 4 : 0);
    // Must come before the first call of next, which reads without a check. The items are still
    // unchanged when the reply is refused.
    if (L < needed)
        return REFUSE(13, "MCMeasureGetInfo: " + tooShort(L, needed), "MCMeasureGetInfo");

    uint32_t at = 0;
    // Each call moves on by one word, so the order of the calls below is the layout of the reply.
    auto next = [&]() {
        const uint32_t v = be32(payload + at);
        at += 4;
        return v;
    };
    const uint32_t commonValue = common ? next() : 0;
    for (MCMeasureItem &item : items) {
        // All slots are cleared, because an item fills just those of its own mode and groups and
        // would otherwise show results of an earlier call in the rest.
        std::fill(item.results0, item.results0 + 8, 0u);
        std::fill(item.results1, item.results1 + 8, 0u);
        std::fill(item.results2, item.results2 + 8, 0u);
        if (mode == 0) {
            item.value = common ? commonValue : next();
            if (hasA(item)) {
                item.results0[0] = next();
                item.results0[1] = next();
            }
            // The second group always goes to slots 2 and 3, even when the item has no first
            // group.
            if (hasB(item)) {
                item.results0[2] = next();
                item.results0[3] = next();
            }
        } else if (mode == 1) {
            for (int group = 0; group < 2; ++group) {
                if (!(group == 0 ? hasA(item) : hasB(item)))
                    continue;
                // Group 0 fills slots 0 and 1, group 1 slots 2 and 3. The four words of a group
                // alternate between results2 and results1.
                const int base = 2 * group;
                item.results2[base] = next();
                item.results1[base] = next();
                item.results2[base + 1] = next();
                item.results1[base + 1] = next();
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------- counters

bool CRosCmdV2Protocol::CounterRun(uint8_t mode, uint32_t address)
{
    beginFrame(0xFC, 5);
    m_frame.append(mode);
    appendWord(address);
    appendLRC();
    // The reply bytes are not evaluated; the buffer only gives the exchange a place to put them.
    uint8_t reply[3];
    uint32_t n = 0;
    return exchangeInto(0xFC, reply, sizeof reply, n);
}

bool CRosCmdV2Protocol::CounterStop()
{
    beginFrame(0xFE, 0);
    appendLRC();
    uint8_t reply[3];
    uint32_t n = 0;
    return exchangeInto(0xFE, reply, sizeof reply, n);
}

bool CRosCmdV2Protocol::CounterGetInfo(uint64_t *values, uint64_t count, int64_t *first)
{
    // 4 + 8 * 4095 = 32764 bytes still fit one reply; 4096 values would need 32772.
    if (count > 4095)
        return REFUSE(
            2, "CounterGetInfo: a count of " + std::to_string(count) + " is outside 0 to 4095",
            "CounterGetInfo");
    if ((count && !values) || !first)
        return REFUSE(2, "CounterGetInfo: no place for the values given", "CounterGetInfo");
    // Zeroed before the request, so after a failed exchange or a short reply the caller finds
    // zeros and no old counters. *first is written on success only; its 32-bit word is
    // sign-extended, so FFFFFFFF becomes -1.
    std::fill(values, values + count, uint64_t(0));
    beginFrame(0xFD, 0);
    appendLRC();
    // The reply: a 32-bit word, then count 64-bit values.
    const uint32_t needed = 4 + 8 * uint32_t(count);
    std::vector<uint8_t> reply(needed, 0);
    uint32_t n = 0;
    if (!exchangeInto(0xFD, reply.data(), needed, n))
        return false;
    if (n < needed)
        return REFUSE(13, "CounterGetInfo: " + tooShort(n, needed), "CounterGetInfo");
    *first = int64_t(int32_t(be32(reply.data())));
    for (uint64_t i = 0; i < count; ++i)
        values[i] = be64(reply.data() + 4 + 8 * i);
    return true;
}

// ---------------------------------------------------------------- DMA status

CIoDMAStatus *CRosCmdV2Protocol::getDMAStatus(uint8_t selector1, uint8_t selector2,
                                              uint8_t selector3)
{
    if (!GATE("getDMAStatus"))
        return nullptr;
    // Created once and reused, so the returned pointer stays the same between calls. The nodes
    // below it are replaced by each successful call and must not be kept across one.
    if (!m_dmaStatus)
        m_dmaStatus = new CIoDMAStatus;
    beginFrame(0xF8, 3);
    m_frame.append(selector1);
    m_frame.append(selector2);
    m_frame.append(selector3);
    appendLRC();
    CFrameBuffer reply;
    if (!_SendAndAcceptBytes(0xF8, reply, 0, false)) {
        m_error.m_message = "Get dma status failed!";
        return nullptr;
    }
    const uint8_t *p = reply.data();
    const uint32_t L = reply.length();

    // The whole payload is checked before the old tree is given up.
    for (uint32_t at = 0; at < L;) {
        // Layout of a reply: an id and a channel count; per channel an id and a record count; per
        // record an id and a 32-bit value. 01 01 02 01 05 00 00 00 07 is id 1 with channel 2,
        // whose record 5 has the value 7.
        bool ok = at + 2 <= L;
        const uint32_t channels = ok ? p[at + 1] : 0;
        at += 2;
        for (uint32_t c = 0; ok && c < channels; ++c) {
            // The first half of the test ensures that the record count at at + 1 exists before the
            // second half reads it.
            ok = at + 2 <= L && at + 2 + 5 * uint32_t(p[at + 1]) <= L;
            if (ok)
                at += 2 + 5 * uint32_t(p[at + 1]);
        }
        if (!ok) {
            REFUSE(13,
                   "getDMAStatus: the reply of " + std::to_string(L)
                       + " bytes ends inside a record",
                   "getDMAStatus");
            m_error.m_message = "Get dma status failed!";
            return nullptr;
        }
    }

    // From here on nothing can fail, as the second pass reads the same bytes with the same steps.
    // An empty payload leaves an empty tree, which is still returned as a success.
    m_dmaStatus->clear();
    for (uint32_t at = 0; at < L;) {
        const uint64_t ipId = p[at];
        const uint32_t channels = p[at + 1];
        at += 2;
        CIoIPStatus *ip = nullptr;
        // A repeated id keeps its first node. ip then stays null and the repeated channels are
        // walked without being stored.
        if (!m_dmaStatus->m_ips.count(ipId))
            ip = m_dmaStatus->m_ips[ipId] = new CIoIPStatus(ipId);
        for (uint32_t c = 0; c < channels; ++c) {
            const uint64_t channelId = p[at];
            const uint32_t records = p[at + 1];
            at += 2;
            CIoIPStatus *channel = nullptr;
            if (ip && !ip->m_children.count(channelId)) {
                channel = new CIoIPStatus(channelId);
                ip->m_children[channelId] = channel;
            }
            // at moves on for skipped records too; otherwise the next channel would be read from
            // the middle of this one.
            for (uint32_t r = 0; r < records; ++r, at += 5) {
                const uint64_t dataId = p[at];
                // The first record with a given id wins here as well, and the test keeps a node
                // from being allocated and then lost.
                if (channel && !channel->m_children.count(dataId))
                    channel->m_children[dataId] =
                        new CIoDMAData(dataId, int64_t(int32_t(be32(p + at + 1))));
            }
        }
    }
    return m_dmaStatus;
}

// ---------------------------------------------------------------- chip services

bool CRosCmdV2Protocol::getICMSramInfo(uint8_t *info)
{
    if (!GATE("getICMSramInfo"))
        return false;
    if (!info)
        return REFUSE(2, "getICMSramInfo: no place for the info given", "getICMSramInfo");
    beginFrame(0xE8, 0);
    appendLRC();
    uint8_t reply[7] = {};
    uint32_t n = 0;
    bool ok = exchangeInto(0xE8, reply, sizeof reply, n);
    if (ok && n < 4)
        ok = REFUSE(13, "getICMSramInfo: " + tooShort(n, 4), "getICMSramInfo");
    // Once the request has been sent, a failure fills all four bytes with FF; a refusal before
    // that leaves them alone.
    for (int i = 0; i < 4; ++i)
        info[i] = ok ? reply[i] : 0xFF;
    return ok;
}

// The count is not part of the request. It only tells how many words of the reply the caller
// wants, and a reply with fewer is refused.
bool CRosCmdV2Protocol::readICMSram(uint32_t *words, uint8_t selector1, uint8_t selector2,
                                    int32_t count)
{
    if (!GATE("readICMSram"))
        return false;
    if (count < 0 || count > 8191)
        return REFUSE(2,
                      "readICMSram: a count of " + std::to_string(count) + " is outside 0 to 8191",
                      "readICMSram");
    if (count && !words)
        return REFUSE(2, "readICMSram: no words given", "readICMSram");
    beginFrame(0xE9, 2);
    m_frame.append(selector1);
    m_frame.append(selector2);
    appendLRC();
    const uint32_t bytes = 4 * uint32_t(count);
    std::vector<uint8_t> reply(std::max<uint32_t>(bytes, 1), 0);
    uint32_t n = 0;
    bool ok = exchangeInto(0xE9, reply.data(), bytes, n);
    if (ok && n < bytes)
        ok = REFUSE(13, "readICMSram: " + tooShort(n, bytes), "readICMSram");
    // A failed exchange or short reply puts 0xDEADDEAD into every word, so old contents cannot be
    // taken for a result. Refused arguments leave words unchanged.
    for (int32_t i = 0; i < count; ++i)
        words[i] = ok ? be32(reply.data() + 4 * i) : 0xDEADDEADu;
    return ok;
}

bool CRosCmdV2Protocol::writeICMSram(const uint32_t *words, uint8_t selector1, uint8_t selector2,
                                     int32_t count)
{
    if (!GATE("writeICMSram"))
        return false;
    // 8191 words and the two selectors make 32766 bytes, which still fit one frame.
    if (count < 0 || count > 8191)
        return REFUSE(2,
                      "writeICMSram: a count of " + std::to_string(count) + " is outside 0 to 8191",
                      "writeICMSram");
    if (count && !words)
        return REFUSE(2, "writeICMSram: no words given", "writeICMSram");
    beginFrame(0xEA, 4 * uint32_t(count) + 2);
    m_frame.append(selector1);
    m_frame.append(selector2);
    for (int32_t i = 0; i < count; ++i)
        appendWord(words[i]);
    appendLRC();
    uint32_t n = 0;
    return exchangeInto(0xEA, nullptr, 0, n);
}

bool CRosCmdV2Protocol::readSystemInfo(uint8_t *info, uint8_t selector)
{
    if (!GATE("readSystemInfo"))
        return false;
    if (!info)
        return REFUSE(2, "readSystemInfo: no place for the info given", "readSystemInfo");
    beginFrame(0xC8, 1);
    m_frame.append(selector);
    appendLRC();
    uint8_t reply[3] = {};
    uint32_t n = 0;
    if (!exchangeInto(0xC8, reply, sizeof reply, n))
        return false;
    // n is at most 3, so info needs room for three bytes. How many were written is not passed on
    // to the caller.
    std::memcpy(info, reply, n);
    return true;
}

// Maps kind to a request: 0 sends C2 without payload, 1 to 6 send C8 with 0 to 5, 7 sends C8 with
// 80, 8 and 9 send C9 with 1 and 0, and 10 sends C8 with 6. Every failure gives the same "N/A";
// the details are in the error record.
std::string CRosCmdV2Protocol::query_set_info(uint32_t kind)
{
    const std::string none = "N/A";
    if (!GATE("query_set_info") || kind > 10)
        return none;
    uint8_t cmd = 0xC8;
    // -1 stands for no selector byte, which also makes the announced length 0.
    int selector = -1;
    if (kind == 0)
        cmd = 0xC2;
    else if (kind <= 6)
        selector = int(kind - 1);
    else if (kind == 7)
        selector = 0x80;
    else if (kind == 8 || kind == 9) {
        cmd = 0xC9;
        selector = kind == 8 ? 1 : 0;
    } else
        selector = 6;
    beginFrame(cmd, selector < 0 ? 0 : 1);
    if (selector >= 0)
        m_frame.append(uint8_t(selector));
    appendLRC();
    std::vector<uint8_t> reply(1024, 0);
    uint32_t n = 0;
    if (!exchangeInto(cmd, reply.data(), 1024, n))
        return none;
    if (kind == 0) {
        // Kind 0 answers in bytes instead of text: 01 02 becomes "V2". Adding to '0' gives a digit
        // for values up to 9.
        if (n >= 2 && reply[0] == 1)
            return std::string("V") + char('0' + reply[1]);
        return none;
    }
    return textOf(reply.data(), n);
}

// The reply holds two words: the first goes to *address, the second is the return value. 0 stands
// for every failure, and *address is then left as it was.
uint32_t CRosCmdV2Protocol::alloc_ddr_memory(uint32_t size, uint32_t *address)
{
    if (!GATE("alloc_ddr_memory"))
        return 0;
    if (!address) {
        REFUSE(2, "alloc_ddr_memory: no place for the address given", "alloc_ddr_memory");
        return 0;
    }
    beginFrame(0xCA, 4);
    appendWord(size);
    appendLRC();
    // One byte more than the reply holds tells an exact 8-byte payload from a longer one.
    uint8_t reply[9] = {};
    uint32_t n = 0;
    if (!exchangeInto(0xCA, reply, sizeof reply, n) || n != 8)
        return 0;
    *address = be32(reply);
    return be32(reply + 4);
}

// Sends the same frame as alloc_ddr_memory but drops the reply, so the caller learns whether the
// exchange succeeded and not which address was given.
bool CRosCmdV2Protocol::request_ddr_memory(uint32_t size)
{
    beginFrame(0xCA, 4);
    appendWord(size);
    appendLRC();
    uint8_t reply[3];
    uint32_t n = 0;
    return exchangeInto(0xCA, reply, sizeof reply, n);
}

// The request has no payload, so no particular block can be named.
bool CRosCmdV2Protocol::free_ddr_memory()
{
    if (!GATE("free_ddr_memory"))
        return false;
    beginFrame(0xCB, 0);
    appendLRC();
    uint32_t n = 0;
    return exchangeInto(0xCB, nullptr, 0, n);
}

bool CRosCmdV2Protocol::setSystemParameter(uint8_t id, uint16_t length, const uint8_t *data)
{
    if (!GATE("setSystemParameter"))
        return false;
    // The id byte takes one of the 32767 payload bytes. The test is needed because a 16-bit length
    // can reach 65535.
    if (length > kMaxPayload - 1)
        return REFUSE(2,
                      "setSystemParameter: " + std::to_string(length)
                          + " data bytes do not fit one frame (at most 32766)",
                      "setSystemParameter");
    if (length && !data)
        return REFUSE(2, "setSystemParameter: no data given", "setSystemParameter");
    // The command byte is the one the DDR requests use; here the payload is the id followed by the
    // data.
    beginFrame(0xCA, uint32_t(length) + 1);
    m_frame.append(id);
    if (length)
        m_frame.append(data, length);
    appendLRC();
    uint8_t reply[3];
    uint32_t n = 0;
    return exchangeInto(0xCA, reply, sizeof reply, n);
}

// Parameter 0 with a single data byte, so the payload is 00 and the value.
bool CRosCmdV2Protocol::setSystemParameterByte(uint8_t value)
{
    return setSystemParameter(0, 1, &value);
}

// The same request as kind 8 of query_set_info, but a failure gives an empty string instead of
// "N/A". An empty reply looks the same, so the error record is needed to tell them apart.
std::string CRosCmdV2Protocol::getAllPCBNames()
{
    if (!GATE("getAllPCBNames"))
        return std::string();
    beginFrame(0xC9, 1);
    m_frame.append(uint8_t(1));
    appendLRC();
    std::vector<uint8_t> reply(1024, 0);
    uint32_t n = 0;
    if (!exchangeInto(0xC9, reply.data(), 1024, n))
        return std::string();
    return textOf(reply.data(), n);
}

std::string CRosCmdV2Protocol::readPCBParaValue(const std::string &name)
{
    if (!GATE("readPCBParaValue"))
        return std::string();
    if (name.size() > kMaxPayload - 1) {
        REFUSE(2,
               "readPCBParaValue: a name of " + std::to_string(name.size())
                   + " characters does not fit one frame",
               "readPCBParaValue");
        return std::string();
    }
    // The length field alone marks the end of the name, which is sent without a terminating zero.
    // An empty name sends just the leading 0 byte.
    beginFrame(0xC9, uint32_t(name.size()) + 1);
    m_frame.append(uint8_t(0));
    if (!name.empty())
        m_frame.append(name.data(), uint32_t(name.size()));
    appendLRC();
    std::vector<uint8_t> reply(1024, 0);
    uint32_t n = 0;
    if (!exchangeInto(0xC9, reply.data(), 1024, n))
        return std::string();
    // The text ends at the first zero byte or at the 1024 bytes the buffer can take.
    return textOf(reply.data(), n);
}
