// Reply handling of the proxy, FTDI and FPGA protocols: fuzzed replies arrive through the fake
// port, one chunk per write, and a fuzzed count and bytes answer the combined write-and-read.
// Input: byte 0 picks the operation (bits 0-2) and try_count 1 or 2 (bit 3); byte 1 is the
// transfer length (0 to 15); byte 2 the count that write-and-read answers (signed); the rest
// are chunks, each a header byte (bits 0-4 the length, bits 5-7 a delay of 4 ms steps) and its
// bytes. Each write gets the next chunk as its reply; a write-and-read takes the next chunk's
// bytes as its reply.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "protocol/fpgaviacoralinprotocol.h"
#include "protocol/fpgaviakznproxyprotocol.h"
#include "protocol/roskznproxyprotocol.h"
#include "protocol/rosftdiprotocol.h"
#include "sim/fake_port.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    kvx::fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t op = data[0] & 7;
    const uint32_t tries = (data[0] & 8) ? 2 : 1;
    const uint32_t length = data[1] & 15;
    const int count = int(int8_t(data[2]));

    kvx::platform::ScopedVirtualClock clock(2.0);
    FakePort port;
    struct Chunk {
        std::string bytes;
        double delayMs;
    };
    std::deque<Chunk> chunks;
    for (size_t at = 3; at < size;) {
        const size_t n = data[at] & 31;
        const double delayMs = 4.0 * double(data[at] >> 5);
        ++at;
        const size_t take = std::min(n, size - at);
        chunks.push_back(
            Chunk{std::string(reinterpret_cast<const char *>(data) + at, take), delayMs});
        at += take;
    }
    // Each write and each write-and-read takes the next chunk.
    port.onWrite = [&](int, const std::string &) {
        if (chunks.empty())
            return;
        port.deliver(chunks.front().bytes, chunks.front().delayMs);
        chunks.pop_front();
    };
    int answered = 0;
    port.onWriteAndRead = [&](const std::string &, char *reply, uint32_t replyLength) {
        if (!chunks.empty()) {
            chunks.front().bytes.copy(reply, replyLength);
            chunks.pop_front();
        }
        answered = count;
        return count;
    };
    port.open();

    // Exactly the transfer's size, so that a write past the end is caught.
    std::vector<uint8_t> buffer(length, 0x5A);
    uint8_t *const at = length ? buffer.data() : nullptr;
    bool ok = false;
    switch (op) {
    case 0:
    case 1:
    case 2: {
        CRosFTDIProtocol ftdi(&port);
        ftdi.setIspEnableBytes(0x5A, 0xC3);
        if (op == 0)
            ok = ftdi.stop(0);
        else if (op == 1)
            ok = ftdi.readBytes(0x18062200, at, length, 'D');
        else
            ok = ftdi.writeBytes(0x18062200, at, length, 'D');
        break;
    }
    case 3:
    case 4:
    case 5: {
        CFPGAviaCoralinProtocol fpga(&port);
        fpga.m_tryCount = tries;
        if (op == 3) {
            ok = fpga.stop(0) && fpga.run();
        } else {
            fpga.m_stopped = true;
            ok = op == 4 ? fpga.readBytes(0x18060000, at, length, 'D')
                         : fpga.writeBytes(0x18060000, at, length, 'D');
        }
        break;
    }
    case 6: {
        CFPGAviaKznproxyProtocol fpga(&port);
        fpga.m_tryCount = tries;
        ok = fpga.stop(0) && fpga.readBytes(0x18060000, at, length, 'D');
        if (ok && length && answered != 4)
            kvx::fuzz::fail("an FPGA read through the proxy took a reply that was not 4 bytes");
        break;
    }
    case 7: {
        CRosKznproxyProtocol proxy(&port);
        ok = proxy.readBytes(0x18060000, at, length, 'D');
        if (ok && length && answered != int(length))
            kvx::fuzz::fail("a proxy read took a reply of another length");
        break;
    }
    }
    if (kvx::fuzz::verbose())
        std::fprintf(stderr, "operation %u: %s\n", unsigned(op), ok ? "true" : "false");
    return 0;
}
