// Fuzzed replies to the AP-table transfers (version-2 short and long forms, the carrier's long
// form) and to the ROM-code read, write and connect, through the fake port. Input: byte 0 picks
// the operation (0-5 the AP forms, 6 ROM read, 7 ROM write, 8 ROM connect, 9 the connect with
// the set-up frame; bit 7: chunked writes), byte 1 is where each reply is split (0xFF: not
// split); then replies, each a 16-bit big-endian length and that many bytes, one per write of
// the protocol. Buffers are exactly the
// size the operation may fill, so a copy beyond them is caught.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fuzz_common.h"
#include "platform/clock.h"
#include "protocol/coralinromprotocol.h"
#include "protocol/romprotocol.h"
#include "protocol/roscmdv2protocol.h"
#include "protocol/roskvq5116protocol.h"
#include "sim/fake_port.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    kvx::fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t op = (data[0] & 0x7F) % 10;
    const uint8_t split = data[1];

    // Coarse virtual time: a reply that never completes reaches its time-out in few polls.
    kvx::platform::ScopedVirtualClock clock(2.0);
    FakePort port;
    for (size_t at = 2; at + 2 <= size;) {
        const size_t n = std::min<size_t>(size_t(data[at]) << 8 | data[at + 1], size - at - 2);
        port.queueReply(
            kvx::fuzz::splitReply(reinterpret_cast<const char *>(data) + at + 2, n, split));
        at += 2 + n;
    }
    port.open();

    bool ok = false;
    if (op <= 5) {
        CRosCmdV2Protocol v2(&port);
        CRosKVQ5116Protocol carrier(&port);
        CRosCmdV2Protocol &p = op >= 4 ? carrier : v2;
        p.setRunningAccess(true);
        p.m_tryCount = 1;
        std::vector<uint8_t> out;
        const std::vector<uint8_t> in(2100, 0x5A);
        switch (op) {
        case 0:
            out.resize(300);
            ok = p.readAPTable(1, 300, out.data());
            break;
        case 1:
            ok = p.writeAPTable(1, 300, in.data());
            break;
        case 2:
            out.resize(2101);
            ok = p.readAPTableEx(1, 0, 0, 2100, 0, 0, out.data());
            break;
        case 3:
            ok = p.writeAPTableEx(1, 0, 0, 2100, 0, 0, in.data(), data[0] & 0x80);
            break;
        case 4:
            out.resize(301);
            ok = p.readAPTableEx(1, 0, 299, 301, 0, 0, out.data());
            break;
        case 5:
            ok = p.writeAPTableEx(1, 0, 365, 366, 0, 0, in.data(), data[0] & 0x80);
            break;
        }
    } else {
        CRomProtocol rom(&port);
        CCoralinRomProtocol coralin(&port);
        CRomProtocol &p = op == 9 ? coralin : rom;
        p.m_tryCount = 1;
        std::vector<uint8_t> buffer(5, 0x11);
        switch (op) {
        case 6:
            ok = p.readBytes(0x18062204, buffer.data(), 5, 0x44);
            break;
        case 7:
            ok = p.writeBytes(0x18062204, buffer.data(), 5, 0x44);
            break;
        default:
            ok = p.connect();
            if (ok != p.m_stopped)
                kvx::fuzz::fail("the connect's result and the stopped flag differ");
            break;
        }
    }
    if (kvx::fuzz::verbose())
        std::fprintf(stderr, "operation %u: %s\n", unsigned(op), ok ? "ok" : "failed");
    return 0;
}
