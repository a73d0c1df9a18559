// The carrier's reply handling: a fuzzed reply arrives through the fake port, in one piece or
// two, in answer to a device command on one of the three channels or to a register read or
// write. Input: byte 0 picks the operation (bits 0-2), a second try (bit 4) and the reply
// buffer's size (bits 5-6); byte 1 is where the reply is split (0xFF: not split); the rest is
// the reply, given again to the second try.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "protocol/roskvq5116protocol.h"
#include "sim/fake_port.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    kvx::fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t op = data[0] & 7;
    const uint32_t tries = (data[0] & 0x10) ? 2 : 1;
    const uint32_t capacities[4] = {512, 4, 0, 130};
    const uint32_t capacity = capacities[(data[0] >> 5) & 3];
    const uint8_t split = data[1];

    // Coarse virtual time: a reply that never completes reaches its time-out in few polls.
    kvx::platform::ScopedVirtualClock clock(2.0);
    FakePort port;
    for (int ch = FakePort::Main; ch <= FakePort::ExtraI2C; ++ch)
        port.channel(ch).enabled = true;
    const FakePort::Reply reply =
        kvx::fuzz::splitReply(reinterpret_cast<const char *>(data) + 2, size - 2, split);
    const int channel = op == 1 ? FakePort::Extra : op == 2 ? FakePort::ExtraI2C : FakePort::Main;
    for (uint32_t i = 0; i < tries; ++i)
        port.queueReply(reply, channel);
    port.open();

    CRosKVQ5116Protocol carrier(&port);
    carrier.setRunningAccess(true);
    carrier.m_chipStatus = 0;
    carrier.m_tryCount = tries;

    // Command number 0x1234 and two request bytes, as a device command's data block.
    const uint8_t block[6] = {0x34, 0x12, 0x00, 0x00, 0x01, 0x02};
    uint8_t replyBuffer[512];
    uint8_t *const replyAt = capacity ? replyBuffer : nullptr;
    uint32_t words[64] = {};
    int64_t result = 0;
    switch (op) {
    case 0:
    case 6:
        result = carrier.sendATCommand(block, sizeof block, replyAt, capacity, 1);
        break;
    case 1:
        result = carrier.sendI2CATCommand(block, sizeof block, replyAt, capacity, 1);
        break;
    case 2:
        result = carrier.sendI2CExtraATCommand(block, sizeof block, replyAt, capacity, 1);
        break;
    case 3:
        result = carrier.readBytes(0x80001000, words, 4, 'D');
        break;
    case 4:
        result = carrier.readBytes(0x80001000, words, sizeof words, 'D');
        break;
    case 5:
    case 7:
        words[0] = 0x11223344;
        result = carrier.writeBytes(0x80001000, words, 4, 'D');
        break;
    }
    if ((op <= 2 || op == 6) && result > int64_t(capacity))
        kvx::fuzz::fail("a device command copied more reply data than the buffer holds");
    if (kvx::fuzz::verbose())
        std::fprintf(stderr, "operation %u: result %lld, code %d\n", unsigned(op),
                     static_cast<long long>(result), carrier.m_error.m_code);
    return 0;
}
