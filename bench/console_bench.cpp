// The bridge console's word read against the simulated console chip with zero latency, next to
// one compile of the pattern the read searches its answer with: the pattern is compiled once,
// so a read must cost well below what compiling it anew for every read would add.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "base/regex.h"
#include "platform/clock.h"
#include "protocol/rosbridgeprotocol.h"
#include "sim/fake_port.h"
#include "sim/sim_bridge.h"
#include "sim/sim_console_chip.h"

namespace {

void BM_BridgeConsoleReadWord(benchmark::State &state)
{
    kvx::platform::ScopedVirtualClock clock;
    FakePort port;
    kvx::sim::SimBridge memory;
    kvx::sim::SimConsoleChip chip(memory, kvx::sim::SimConsoleChip::Personality::Bridge);
    chip.attach(port);
    port.open();
    CRosBridgeProtocol bridge(&port);
    if (!bridge.stop(0)) {
        state.SkipWithError("the console did not enter debug mode");
        return;
    }
    memory.setWord(0x18062204, 0x12345678);
    uint8_t bytes[4];
    for (auto _ : state) {
        if (!bridge.readBytes(0xB8062204, bytes, 4, 'D')) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(bytes);
        port.clearWrites();
        port.purges.clear();
        chip.clearLog();
    }
}
BENCHMARK(BM_BridgeConsoleReadWord);

void BM_CompileBridgeReadPattern(benchmark::State &state)
{
    for (auto _ : state) {
        CRegex regex(".*?p\\s+([xX0-9A-Fa-f]{8,10})\\s+([xX0-9A-Fa-f]{8,10})", true, true);
        benchmark::DoNotOptimize(regex.isValid());
    }
}
BENCHMARK(BM_CompileBridgeReadPattern);

}  // namespace
