// Reply decoding of the version-2 services: a fuzzed reply arrives through the fake port in
// answer to one service request, on the version-2 protocol or on the carrier. Input: byte 0
// picks the operation (bits 0-3) and the carrier (bit 4); byte 1 holds the operation's
// argument (an entry capacity, a kind, a count); bit 7 of byte 1 sends the rest as it stands,
// else the rest is the payload of a well-formed reply frame to the operation's command. Every
// request of the operation gets that reply again (a file read opens, reads and closes).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "protocol/iodmastatus.h"
#include "protocol/roskvq5116protocol.h"
#include "sim/fake_port.h"
#include "fuzz_common.h"

namespace {

// The command each operation's reply must echo.
const uint8_t kCommand[12] = {0xD9, 0xFA, 0xFA, 0xFA, 0xF8, 0xFD,
                              0xC8, 0xC2, 0x00, 0xCB, 0xCB, 0xE9};

std::string replyFrame(uint8_t cmd, const uint8_t *payload, size_t n)
{
    std::string f;
    f += char(cmd);
    if (n <= 0x7F) {
        f += char(n);
    } else {
        f += char(0x80 | ((n >> 8) & 0x7F));
        f += char(n & 0xFF);
    }
    f.append(reinterpret_cast<const char *>(payload), n);
    unsigned sum = 0;
    for (char c : f)
        sum += uint8_t(c);
    f += char(0x100 - (sum & 0xFF));
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    kvx::fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 32770)
        return 0;
    const uint8_t op = uint8_t((data[0] & 0x0F) % 12);
    const bool onCarrier = data[0] & 0x10;
    const uint8_t arg = data[1] & 0x7F;
    const bool raw = data[1] & 0x80;
    // A raw request echoes its own first byte; a text reply comes as the bytes stand.
    const bool asIs = raw || op == 8;
    const uint8_t cmd = op == 7 ? 0xC2 : kCommand[op];
    const std::string reply = asIs ? std::string(reinterpret_cast<const char *>(data) + 2, size - 2)
                                   : replyFrame(cmd, data + 2, size - 2);

    kvx::platform::ScopedVirtualClock clock(2.0);
    FakePort port;
    port.channel(FakePort::Main).enabled = true;
    for (int i = 0; i < 4; ++i)
        port.queueReply(reply, FakePort::Main);
    port.open();

    std::unique_ptr<CRosCmdV2Protocol> protocol(onCarrier ? new CRosKVQ5116Protocol(&port)
                                                          : new CRosCmdV2Protocol(&port));
    CRosCmdV2Protocol &p = *protocol;
    p.setRunningAccess(true);
    p.m_tryCount = 1;

    switch (op) {
    case 0: {
        BWCheckEntry entries[8];
        BWCheckInfo info{};
        info.capacity = arg % 9;
        info.entries = arg & 0x40 ? nullptr : entries;
        p.BW_Check_Get_Info(0, &info);
        if (info.count > (info.entries ? info.capacity : 0))
            kvx::fuzz::fail("more bandwidth entries stored than slots");
        if (info.layout > 5)
            kvx::fuzz::fail("a layout outside 0 to 5");
        break;
    }
    case 1:
    case 2:
    case 3: {
        // Every item kind: A, B, both, neither.
        std::vector<MCMeasureItem> items(arg % 6);
        for (size_t i = 0; i < items.size(); ++i)
            items[i].kind = uint32_t(i % 4);
        p.MCMeasureGetInfo(items, op == 3 ? 2 : op - 1);
        break;
    }
    case 4: {
        CIoDMAStatus *first = p.getDMAStatus(1, 2, 3);
        CIoDMAStatus *second = p.getDMAStatus(1, 2, 3);
        if (first && second && first != second)
            kvx::fuzz::fail("the DMA status root changed between calls");
        break;
    }
    case 5: {
        uint64_t values[16];
        int64_t word = 0;
        p.CounterGetInfo(values, arg % 17, &word);
        break;
    }
    case 6: {
        const std::string text = p.query_set_info(arg % 12);
        if (text.size() > 1024)
            kvx::fuzz::fail("a system-information text longer than its buffer");
        break;
    }
    case 7: {
        const uint8_t request[3] = {0xC2, 0x00, 0x3E};
        uint8_t answer[64];
        uint32_t length = arg % 65;
        if (p.sendRawCommand(request, sizeof request, answer, &length) && length > arg % 65)
            kvx::fuzz::fail("a raw reply longer than its buffer was accepted");
        break;
    }
    case 8: {
        uint8_t line[32];
        const uint64_t capacity = arg % 33;
        if (p.sendTextCommand("ver", line, capacity)
            && std::memchr(line, 0, size_t(capacity)) == nullptr)
            kvx::fuzz::fail("a text reply without its terminating zero");
        break;
    }
    case 9:
        p.getFileSize("/f");
        break;
    case 10: {
        std::vector<uint8_t> content(size_t(arg) * 40);
        p.readFile("/f", arg & 3, uint32_t(content.size()), content.data());
        break;
    }
    case 11: {
        uint32_t words[8];
        uint8_t info[4];
        p.readICMSram(words, 0, 0, int32_t(arg % 9));
        p.getICMSramInfo(info);
        break;
    }
    }
    if (kvx::fuzz::verbose())
        std::fprintf(stderr, "operation %u: code %d\n", unsigned(op), p.m_error.m_code);
    return 0;
}
