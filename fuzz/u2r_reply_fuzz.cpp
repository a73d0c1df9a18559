// The U2R protocol's reply handling: a fuzzed reply arrives through the fake port, in one piece
// or two, in answer to every request of a read, a write, the word-by-word write, an
// acknowledged pattern or connect. Input: byte 0 picks the operation (bits 0-2) and a second
// try (bit 4); byte 1 is where the reply is split (0xFF: not split); the rest is the reply,
// given again to each later request.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "protocol/u2rprotocol.h"
#include "protocol/u2rqnv7pprotocol.h"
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
    const uint8_t split = data[1];

    // Coarse virtual time: a reply that never completes reaches its time-out in few polls.
    kvx::platform::ScopedVirtualClock clock(2.0);
    FakePort port;
    const FakePort::Reply reply =
        kvx::fuzz::splitReply(reinterpret_cast<const char *>(data) + 2, size - 2, split);
    // Enough for every request of the longest operation, each try included.
    for (uint32_t i = 0; i < 8; ++i)
        port.queueReply(reply);
    port.open();

    CU2RQnv7pProtocol u2r(&port);
    u2r.setRunningAccess(true);
    u2r.m_chipStatus = 9;
    u2r.m_tryCount = tries;

    // The caller's buffer with a guard behind the bytes asked for.
    constexpr uint32_t kGuard = 16;
    uint8_t buffer[1020 + kGuard];
    std::memset(buffer, 0xA5, sizeof buffer);
    uint32_t asked = 0;
    bool ok = false;
    switch (op) {
    case 0:
        asked = 6;
        ok = u2r.readBytes(0x18001000, buffer, asked, 0x44);
        break;
    case 1:
        asked = 1020;
        ok = u2r.readBytes(0x18001000, buffer, asked, 0x24);
        break;
    case 2: {
        CFrameBuffer frame;
        u2r.m_frame.clear();
        const uint8_t request[] = {0xD0, 0x05, 0x18, 0x00, 0x10, 0x00, 0x01, 0x02};
        u2r.m_frame.append(request, sizeof request);
        ok = u2r.sendAndAcceptBytesCmdV2(0xD0, frame, 0, data[0] & 0x20);
        if (!ok && frame.length())
            kvx::fuzz::fail("a failed exchange left bytes in the reply");
        if (frame.length() > reply.bytes.size())
            kvx::fuzz::fail("the exchange delivered more bytes than arrived");
        break;
    }
    case 3: {
        const uint8_t words[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        ok = u2r.writeBytes(0x18001000, words, sizeof words, 0x44);
        break;
    }
    case 4: {
        const uint8_t words[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        ok = u2r.writeBytesCmdV2(0x18001000, words, sizeof words, 0x44);
        break;
    }
    case 5:
        ok = u2r.stop(0);
        if (ok != u2r.m_stopped)
            kvx::fuzz::fail("an acknowledged stop's flag differs from its result");
        break;
    case 6:
        ok = u2r.run();
        if (ok == u2r.m_stopped)
            kvx::fuzz::fail("an acknowledged run's flag differs from its result");
        break;
    case 7:
        ok = u2r.connect();
        break;
    }
    for (uint32_t i = asked; i < asked + kGuard; ++i)
        if (buffer[i] != 0xA5)
            kvx::fuzz::fail("a read wrote past the bytes asked for");
    if (kvx::fuzz::verbose())
        std::fprintf(stderr, "operation %u: %s, code %d\n", unsigned(op), ok ? "ok" : "failed",
                     u2r.m_error.m_code);
    return 0;
}
