// Register access on the capture bridge's road: a 64-word read (one burst piece) and a one-word
// write through the facade and the carrier, and through the carrier alone, against the
// simulated bridge with zero latency, next to what the simulated transport alone costs for the
// same exchange. Times are the library's own cost per call: the platform clock is virtual, so
// the carrier's polling pauses take no real time.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "alloc_counter.h"
#include "facade_road.h"
#include "platform/clock.h"
#include "protocol/roskvq5116protocol.h"
#include "sim/bridge_port.h"

namespace {

using kvx::bench::FacadeRoad;
using kvx::bench::fillRegisters;
constexpr uint32_t kAddress = kvx::bench::kRegisterAddress;

// The carrier on the fake port, wired to the simulated bridge.
struct CarrierRoad {
    kvx::platform::ScopedVirtualClock clock;
    FakePort port;
    kvx::sim::SimBridge bridge;
    CRosKVQ5116Protocol carrier{&port};
    kvx::sim::Bytes request;  // the request frame of the first call
    uint32_t words[64] = {0xC0FFEE01u};

    CarrierRoad()
    {
        connectBridge(port, bridge);
        port.open();
        carrier.setRunningAccess(true);
        carrier.m_chipStatus = 0;
        fillRegisters(bridge);
    }

    // One read of 64 words or write of one word through the carrier.
    bool call(bool read)
    {
        const bool ok = read ? carrier.readBytes(kAddress, words, sizeof words, 'D')
                             : carrier.writeBytes(kAddress, words, 4, 'D');
        benchmark::DoNotOptimize(words);
        bridge.clearLog();
        return ok;
    }

    // A first call, keeping its request frame.
    bool first(bool read)
    {
        const bool ok = read ? carrier.readBytes(kAddress, words, sizeof words, 'D')
                             : carrier.writeBytes(kAddress, words, 4, 'D');
        const auto requests = bridge.requests();
        if (requests.empty())
            return false;
        request = requests.back().bytes;
        bridge.clearLog();
        return ok;
    }

    // The same exchange without the library: the request frame goes through the fake port into
    // the bridge and the whole reply is read back.
    void exchange()
    {
        char reply[2048];
        port.write(reinterpret_cast<const char *>(request.data()), uint32_t(request.size()));
        int n;
        while ((n = port.read(reply, sizeof reply)) > 0)
            benchmark::DoNotOptimize(n);
        bridge.clearLog();
    }
};

// Heap allocations per call of the library alone: those of the whole road less those the
// simulated transport makes for the same exchange (measured beforehand).
double transportAllocations(CarrierRoad &road)
{
    // After a warm-up, so that containers of the simulated devices have grown to their size.
    for (int i = 0; i < 256; ++i)
        road.exchange();
    constexpr int kProbe = 4096;
    const uint64_t before = kvx::bench::allocationCount();
    for (int i = 0; i < kProbe; ++i)
        road.exchange();
    return double(kvx::bench::allocationCount() - before) / kProbe;
}

template <typename Road>
void timeCalls(benchmark::State &state, Road &road, bool read, double transport)
{
    const uint64_t before = kvx::bench::allocationCount();
    for (auto _ : state)
        road.call(read);
    const double total =
        double(kvx::bench::allocationCount() - before) / double(state.iterations());
    state.counters["lib_allocs/call"] = total - transport;
}

void carrierCall(benchmark::State &state, bool read)
{
    CarrierRoad road;
    // The first call may set up what later calls reuse.
    if (!road.first(read)) {
        state.SkipWithError("the carrier's exchange failed");
        return;
    }
    timeCalls(state, road, read, transportAllocations(road));
}

void facadeCall(benchmark::State &state, bool read)
{
    // The transport's allocations for the same exchange, on a carrier road of its own.
    CarrierRoad probe;
    if (!probe.first(read)) {
        state.SkipWithError("the carrier's exchange failed");
        return;
    }
    const double transport = transportAllocations(probe);
    FacadeRoad road;
    if (!road.call(read) || (read && road.words[63] != 0x01010101u * 63)) {
        state.SkipWithError("the facade's call failed");
        return;
    }
    timeCalls(state, road, read, transport);
}

void BM_FacadeRead64Words(benchmark::State &state) { facadeCall(state, true); }
BENCHMARK(BM_FacadeRead64Words);

void BM_FacadeWriteWord(benchmark::State &state) { facadeCall(state, false); }
BENCHMARK(BM_FacadeWriteWord);

void BM_CarrierRead64Words(benchmark::State &state) { carrierCall(state, true); }
BENCHMARK(BM_CarrierRead64Words);

void BM_CarrierWriteWord(benchmark::State &state) { carrierCall(state, false); }
BENCHMARK(BM_CarrierWriteWord);

// The simulated transport's own cost per exchange, for the two calls above.
void transportExchange(benchmark::State &state, bool read)
{
    CarrierRoad road;
    if (!road.first(read)) {
        state.SkipWithError("the carrier's exchange failed");
        return;
    }
    for (auto _ : state)
        road.exchange();
}

void BM_TransportRead64Words(benchmark::State &state) { transportExchange(state, true); }
BENCHMARK(BM_TransportRead64Words);

void BM_TransportWriteWord(benchmark::State &state) { transportExchange(state, false); }
BENCHMARK(BM_TransportWriteWord);

}  // namespace
