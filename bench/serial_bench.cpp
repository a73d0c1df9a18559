// The comm driver's own cost on a real line: 1 MiB through CComm32 over a pty pair with an
// echoing peer, next to a bare loop on the same pty (the same 16-byte writes and 2048-byte reads,
// no driver); the same 1 MiB through the two serial ports (the serial COM port over the driver,
// the serial-library port straight on the platform device); and what an open driver costs on
// a silent line. Real clock; the CPU time is the
// whole process's, the peer's echo thread included, alike for both loops.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/pty.h"
#include "port/comm32.h"
#include "port/serialkvxport.h"
#include "port/serialport.h"
#include "sim/pty_peer.h"

using namespace kvx::platform;

namespace {

constexpr unsigned kCom = 21;
constexpr size_t kTotal = 1 << 20;
constexpr size_t kBlock = 1024;  // written, then read back, so no queue overflows

// One pty and its echoing peer for every benchmark of the run.
PtyPeer &peer()
{
    static PtyPeer *p = [] {
        auto *made = new PtyPeer(kCom);
        made->startEcho();
        return made;
    }();
    return *p;
}

std::string block()
{
    std::string s(kBlock, '\0');
    for (size_t i = 0; i < kBlock; ++i)
        s[i] = char(i * 31 + 7);
    return s;
}

void report(benchmark::State &state, std::clock_t cpuStart)
{
    const double cpuNs = double(std::clock() - cpuStart) * 1e9 / CLOCKS_PER_SEC;
    const double bytes = double(state.iterations()) * double(kTotal);
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["cpu_ns_per_byte"] = cpuNs / bytes;
}

void BM_Comm32PtyEcho1MiB(benchmark::State &state)
{
    if (!peer().ok()) {
        state.SkipWithError(peer().error().c_str());
        return;
    }
    CComm32 driver;
    driver.init(int32_t(kCom));
    driver.setBaudRate(4000000);
    if (driver.open() != 0) {
        state.SkipWithError("open failed");
        return;
    }
    const std::string data = block();
    uint8_t in[4096];
    const std::clock_t cpuStart = std::clock();
    for (auto _ : state) {
        for (size_t done = 0; done < kTotal; done += kBlock) {
            driver.Write(reinterpret_cast<const uint8_t *>(data.data()), uint32_t(kBlock));
            size_t back = 0;
            while (back < kBlock) {
                const int32_t r = driver.read(in, sizeof in);
                if (r > 0)
                    back += size_t(r);
                else
                    driver.waitForData(1000);
            }
        }
    }
    report(state, cpuStart);
    driver.close();
}
BENCHMARK(BM_Comm32PtyEcho1MiB)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_BarePtyEcho1MiB(benchmark::State &state)
{
    if (!peer().ok()) {
        state.SkipWithError(peer().error().c_str());
        return;
    }
    Pty &pty = peer().pty();
    const std::string data = block();
    char in[2048];
    const std::clock_t cpuStart = std::clock();
    for (auto _ : state) {
        for (size_t done = 0; done < kTotal; done += kBlock) {
            for (size_t at = 0; at < kBlock; at += 16)
                ptySlaveWrite(pty, data.data() + at, 16, 1000);
            size_t back = 0;
            while (back < kBlock) {
                const int r = ptySlaveRead(pty, in, sizeof in, 1000);
                if (r < 0)
                    break;
                back += size_t(r);
            }
        }
    }
    report(state, cpuStart);
}
BENCHMARK(BM_BarePtyEcho1MiB)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// 1 MiB through a port in 1 KiB blocks, each read back before the next goes.
template <class Port>
void portEcho(benchmark::State &state)
{
    if (!peer().ok()) {
        state.SkipWithError(peer().error().c_str());
        return;
    }
    Port port;
    AArray settings;
    settings["port-name"] = AArray::Value("COM" + std::to_string(kCom));
    settings["baudrate"] = AArray::Value(4000000);
    port.setSettings(settings);
    if (!port.open()) {
        state.SkipWithError("open failed");
        return;
    }
    const std::string data = block();
    char in[4096];
    const std::clock_t cpuStart = std::clock();
    for (auto _ : state) {
        for (size_t done = 0; done < kTotal; done += kBlock) {
            port.write(data.data(), uint32_t(kBlock));
            size_t back = 0;
            while (back < kBlock) {
                const int r = port.read(in, sizeof in);
                if (r > 0)
                    back += size_t(r);
                else if (r == 0)
                    port.waitForData(1);
                else
                    break;
            }
        }
    }
    report(state, cpuStart);
    port.close();
}

void BM_SerialPortPtyEcho1MiB(benchmark::State &state) { portEcho<CSerialPort>(state); }
BENCHMARK(BM_SerialPortPtyEcho1MiB)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_SerialKvxPortPtyEcho1MiB(benchmark::State &state) { portEcho<CSerialKvxPort>(state); }
BENCHMARK(BM_SerialKvxPortPtyEcho1MiB)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// An open driver on a silent line for one second of real time.
void BM_Comm32IdleSecond(benchmark::State &state)
{
    PtyPeer quiet(kCom + 1);
    if (!quiet.ok()) {
        state.SkipWithError(quiet.error().c_str());
        return;
    }
    CComm32 driver;
    driver.init(int32_t(kCom + 1));
    if (driver.open() != 0) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state)
        std::this_thread::sleep_for(std::chrono::seconds(1));
    driver.close();
}
BENCHMARK(BM_Comm32IdleSecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
