// A device-command round trip through the exported C functions of libkvxio.so, against one
// simulated capture bridge attached through the library's entry point and on its virtual
// clock: the host's whole cost of one command (request, lock, carrier, UVC port, reply).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "kvxio.h"
#include "platform/sim/simuvc.h"
#include "sim/sim_bridge_uvc.h"

namespace {

kvx::sim::SimBridgeUvcPeer::Pair g_sim;

bool openSimulatedBridge()
{
    kvx::platform::SimUvcRegistry &registry = kvx::platform::simUvcRegistry();
    registry.setSystemDevices(false);
    registry.useVirtualClock();
    kvx::platform::SimUvcIdentity identity;
    identity.serial = "KVX-BENCH-0001";
    identity.name = "Simulated Capture Bridge";
    g_sim = kvx::sim::SimBridgeUvcPeer::make(identity);
    registry.attach(g_sim.device);
    return initialize() == KVXIO_OK && setDevice("KVX-BENCH-0001", "", -1, -1) == KVXIO_OK
           && openPort() == KVXIO_OK;
}

void BM_ExportDeviceCommand(benchmark::State &state)
{
    if (AT_Audio_Set_ADC_VolumeGain(42) != KVXIO_OK) {
        state.SkipWithError("the device command failed");
        return;
    }
    uint16_t gain = 0;
    for (auto _ : state) {
        AT_Audio_Get_ADC_VolumeGain(&gain);
        g_sim.bridge->clearLog();
        benchmark::DoNotOptimize(gain);
    }
    if (gain != 42)
        state.SkipWithError("the device command gave another gain");
}
BENCHMARK(BM_ExportDeviceCommand);

void BM_ExportReadLbus(benchmark::State &state)
{
    uint32_t value = 0;
    for (auto _ : state) {
        readLbus(0x20000000, &value);
        g_sim.bridge->clearLog();
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_ExportReadLbus);

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!openSimulatedBridge()) {
        std::fprintf(stderr, "cannot open the simulated capture bridge\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    closePort();
    uninitialize();
    return 0;
}
