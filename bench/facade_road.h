#pragma once
// The facade over the carrier on the fake port, wired to the simulated bridge with zero
// latency, as the exported device selection leaves it, under the virtual clock: the road the
// register and script benchmarks measure.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "facade/ioinstance.h"
#include "platform/clock.h"
#include "sim/bridge_port.h"

namespace kvx::bench {

// The first of the 64 registers the benchmarks use.
constexpr uint32_t kRegisterAddress = 0x20001000;

inline void fillRegisters(kvx::sim::SimBridge &bridge)
{
    for (uint32_t i = 0; i < 64; ++i)
        bridge.setWord(kRegisterAddress + 4 * i, 0x01010101u * i);
}

struct FacadeRoad {
    kvx::platform::ScopedVirtualClock clock;
    CIoInstance io{"bench-facade"};
    kvx::sim::SimBridge bridge;
    uint32_t words[64] = {0xC0FFEE01u};

    FacadeRoad()
    {
        installBridgeCarrier(io, bridge);
        io.openPort();
        fillRegisters(bridge);
    }

    // A read of 64 words or a write of one word.
    bool call(bool read)
    {
        const bool ok =
            read ? io._BurstReadWord(kRegisterAddress, words, 64, ACCESS_WIDTH_DEFAULT)
                 : io._BurstWriteWord(kRegisterAddress, words, 1, ACCESS_WIDTH_DEFAULT);
        benchmark::DoNotOptimize(words);
        bridge.clearLog();
        return ok;
    }
};

}  // namespace kvx::bench
