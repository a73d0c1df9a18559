// Building a device-command frame with its LRC, as the carrier builds every request, and the
// trace recorder's hex dump of a 4 KiB answer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/iorecorder.h"
#include "platform/process.h"
#include "protocol/framebuffer.h"
#include "protocol/roskvq5116protocol.h"

namespace {

void BM_DeviceCommandFrame(benchmark::State &state)
{
    std::vector<uint8_t> data(size_t(state.range(0)));
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    CFrameBuffer frame;
    for (auto _ : state) {
        CRosKVQ5116Protocol::buildDeviceCommandFrame(frame, 0xA1, data.data(),
                                                     uint16_t(data.size()));
        benchmark::DoNotOptimize(frame.data());
    }
}
// A command number with four request bytes, and a 200-byte block (the two-byte length form).
BENCHMARK(BM_DeviceCommandFrame)->Arg(8)->Arg(200);

void BM_RecorderHexDump4KiB(benchmark::State &state)
{
    std::vector<char> answer(4096);
    for (size_t i = 0; i < answer.size(); ++i)
        answer[i] = char(i * 31);
    kvx::platform::StdoutRedirect silenced("/dev/null");
    for (auto _ : state)
        g_ioRecorder.recordData(answer.data(), uint32_t(answer.size()), 1);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(answer.size()));
}
BENCHMARK(BM_RecorderHexDump4KiB);

}  // namespace
