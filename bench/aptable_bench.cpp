// AP tables of 64 KiB on the bridge's road: the carrier's long form (pieces of 256 bytes) and
// the version-2 long form (pieces of 2046 bytes), read and written against the simulated
// bridge with zero latency, next to what the simulated transport alone costs for the same
// frames. Allocations are counted per frame (every piece is one), less those of the transport.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "alloc_counter.h"
#include "platform/clock.h"
#include "protocol/roscmdv2protocol.h"
#include "protocol/roskvq5116protocol.h"
#include "sim/bridge_port.h"

namespace {

constexpr uint32_t kSize = 64 * 1024;

template <typename Protocol>
struct ApRoad {
    kvx::platform::ScopedVirtualClock clock;
    FakePort port;
    kvx::sim::SimBridge bridge;
    Protocol protocol{&port};
    std::vector<uint8_t> data = std::vector<uint8_t>(kSize + 1, 0x5A);
    std::vector<kvx::sim::Bytes> frames;  // the frames of the first call

    ApRoad()
    {
        connectBridge(port, bridge);
        port.open();
        // As the facade sets a protocol up on the extension unit.
        protocol.setRunningAccess(true);
        protocol.setSendPacketSize(8192);
        protocol.m_chipStatus = 0;
        bridge.setApTable(1, std::vector<uint8_t>(kSize + 1, 0xA5));
    }

    // The carrier reads the leading byte and one byte per address; version 2 size + 1 bytes.
    bool call(bool read)
    {
        const bool ok =
            read
                ? protocol.readAPTableEx(1, 0, kSize - 1, kSize + carrierExtra(), 0, 0, data.data())
                : protocol.writeAPTableEx(1, 0, kSize - 1, kSize, 0, 0, data.data(), false);
        benchmark::DoNotOptimize(data.data());
        bridge.clearLog();
        port.clearWrites();
        return ok;
    }

    static uint32_t carrierExtra();

    bool first(bool read)
    {
        const bool ok =
            read
                ? protocol.readAPTableEx(1, 0, kSize - 1, kSize + carrierExtra(), 0, 0, data.data())
                : protocol.writeAPTableEx(1, 0, kSize - 1, kSize, 0, 0, data.data(), false);
        for (const auto &r : bridge.requests())
            frames.push_back(r.bytes);
        bridge.clearLog();
        port.clearWrites();
        return ok && !frames.empty() && bridge.requestErrors().empty();
    }

    // The same frames without the library: the port is purged, as the protocol does before
    // every frame, the frame goes through the fake port into the bridge and its whole reply is
    // read back.
    void exchange()
    {
        char reply[4096];
        for (const auto &f : frames) {
            port.purge(3);
            port.write(reinterpret_cast<const char *>(f.data()), uint32_t(f.size()));
            int n;
            while ((n = port.read(reply, sizeof reply)) > 0)
                benchmark::DoNotOptimize(n);
        }
        bridge.clearLog();
        port.clearWrites();
    }
};

template <>
uint32_t ApRoad<CRosKVQ5116Protocol>::carrierExtra()
{
    return 1;
}
template <>
uint32_t ApRoad<CRosCmdV2Protocol>::carrierExtra()
{
    return 0;
}

template <typename Protocol>
double transportAllocations(ApRoad<Protocol> &road)
{
    for (int i = 0; i < 4; ++i)
        road.exchange();
    constexpr int kProbe = 16;
    const uint64_t before = kvx::bench::allocationCount();
    for (int i = 0; i < kProbe; ++i)
        road.exchange();
    return double(kvx::bench::allocationCount() - before) / kProbe;
}

template <typename Protocol>
void apCall(benchmark::State &state, bool read)
{
    ApRoad<Protocol> road;
    if (!road.first(read)) {
        state.SkipWithError("the AP-table transfer failed");
        return;
    }
    const double transport = transportAllocations(road);
    const uint64_t before = kvx::bench::allocationCount();
    for (auto _ : state)
        road.call(read);
    const double perCall =
        double(kvx::bench::allocationCount() - before) / double(state.iterations());
    state.counters["lib_allocs/frame"] = (perCall - transport) / double(road.frames.size());
    state.counters["pieces"] = double(road.frames.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

template <typename Protocol>
void apTransport(benchmark::State &state, bool read)
{
    ApRoad<Protocol> road;
    if (!road.first(read)) {
        state.SkipWithError("the AP-table transfer failed");
        return;
    }
    for (auto _ : state)
        road.exchange();
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void BM_CarrierApRead64KiB(benchmark::State &state) { apCall<CRosKVQ5116Protocol>(state, true); }
BENCHMARK(BM_CarrierApRead64KiB);
void BM_TransportCarrierApRead64KiB(benchmark::State &state)
{
    apTransport<CRosKVQ5116Protocol>(state, true);
}
BENCHMARK(BM_TransportCarrierApRead64KiB);

void BM_CarrierApWrite64KiB(benchmark::State &state) { apCall<CRosKVQ5116Protocol>(state, false); }
BENCHMARK(BM_CarrierApWrite64KiB);
void BM_TransportCarrierApWrite64KiB(benchmark::State &state)
{
    apTransport<CRosKVQ5116Protocol>(state, false);
}
BENCHMARK(BM_TransportCarrierApWrite64KiB);

void BM_V2ApRead64KiB(benchmark::State &state) { apCall<CRosCmdV2Protocol>(state, true); }
BENCHMARK(BM_V2ApRead64KiB);
void BM_TransportV2ApRead64KiB(benchmark::State &state)
{
    apTransport<CRosCmdV2Protocol>(state, true);
}
BENCHMARK(BM_TransportV2ApRead64KiB);

void BM_V2ApWrite64KiB(benchmark::State &state) { apCall<CRosCmdV2Protocol>(state, false); }
BENCHMARK(BM_V2ApWrite64KiB);
void BM_TransportV2ApWrite64KiB(benchmark::State &state)
{
    apTransport<CRosCmdV2Protocol>(state, false);
}
BENCHMARK(BM_TransportV2ApWrite64KiB);

}  // namespace
