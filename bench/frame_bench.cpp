// Building a device-command frame with its LRC, as the carrier builds every request, and the
// trace recorder's hex dump of a 4 KiB answer.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/iorecorder.h"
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
        CRosKVQ5116Protocol::buildDeviceCommandFrame(frame, 0xA1, data.data(), uint16_t(data.size()));
        benchmark::DoNotOptimize(frame.data());
    }
}
// A command number with four request bytes, and a 200-byte block (the two-byte length form).
BENCHMARK(BM_DeviceCommandFrame)->Arg(8)->Arg(200);

// Sends the standard output stream to /dev/null while it lives: the recorder prints there.
class SilencedStdout {
public:
    SilencedStdout()
    {
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~SilencedStdout()
    {
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
    }

private:
    int m_saved;
};

void BM_RecorderHexDump4KiB(benchmark::State &state)
{
    std::vector<char> answer(4096);
    for (size_t i = 0; i < answer.size(); ++i)
        answer[i] = char(i * 31);
    SilencedStdout silenced;
    for (auto _ : state)
        g_ioRecorder.recordData(answer.data(), uint32_t(answer.size()), 1);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(answer.size()));
}
BENCHMARK(BM_RecorderHexDump4KiB);

}  // namespace
