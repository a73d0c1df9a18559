// Register scripts: parsing a generated script of 10,000 lines (loops, checks with else blocks,
// break and continue, delays, the chip-status pair, register, file, UART, byte and I2C
// statements, line and block comments, blank lines), served from memory so that only the
// parser is measured; and running parsed scripts of 1,000 one-word writes or reads on the
// facade over the simulated bridge, next to the bare facade call, to give the engine's own cost
// per command; and the same writes run by the device document (a script run's target),
// without a report callback and with one that answers 1 (a JSON text per step).
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

#include "facade_road.h"
#include "script/tbldevice.h"
#include "script/tblparse.h"

namespace {

const int kLines = 10000;
const int kCommands = 1000;

const std::string &parseText()
{
    static const std::string text = [] {
        std::string t;
        for (int group = 0; group < kLines / 10; ++group) {
            t += "// group " + std::to_string(group) + "\n";
            t += "kvq_repeat(3) {\n";
            t += "  wait(1); kvq_outl(0x100, 0x5, 7, 4); returns[\"v\"] = kvq_part_inl(0x100, 7, 4);\n";
            t += "  kvq_check_eq(0x100, 0xFF, 0x5) { n(2); } else { Wait_ms(3); }\n";
            t += "  /* a block\n";
            t += "     comment */ kvq_maskhl(0x100, 0xFF00, 0x12); kvq_copy(0x100, 3, 0, 0x104, 11, 8);\n";
            t += "  kvq_checkbit(0x100, 33) { break; } else { continue; }\n";
            t += "} OpenFile(\"log.txt\"); WriteFile(\"x\"); ReadMemory_ToFile(0x100, 4, 2, 0); CloseFile();\n";
            t += "SendBytes(2, A, B); AcceptBytes(1, A); I2C_read_bitsW(0, 0x20, 7, 4);\n";
            t += "Open_SetStatus(\"ros\"); Close_SetStatus(); OpenUart(3, 115200, 8, 0, 0, 0);\n";
        }
        return t;
    }();
    return text;
}

// The script the read function serves.
const std::string *g_script = nullptr;

bool readScript(const std::string &, std::string &text)
{
    text = *g_script;
    return true;
}

void BM_ScriptParse10kLines(benchmark::State &state)
{
    g_script = &parseText();
    const CTblParse::ReadFunction previous = CTblParse::setReadFunction(&readScript);
    for (auto _ : state) {
        CTblParse parser;
        if (!parser.parse("bench.tbl")) {
            state.SkipWithError("the generated script did not parse");
            break;
        }
        benchmark::DoNotOptimize(parser.m_commandCount);
    }
    CTblParse::setReadFunction(previous);
    state.counters["lines"] = kLines;
}
BENCHMARK(BM_ScriptParse10kLines)->Unit(benchmark::kMillisecond);

// Runs a parsed script of kCommands one-word writes (or reads) of the same register, and in
// turn as many bare one-word facade calls, each timed in CPU time; the benchmark's time is the
// script's.
// How the parsed commands are run: by the parser, or by the device document.
enum class Runner { Parser, Device, DeviceReporting };

int answerGoOn(const char *json)
{
    benchmark::DoNotOptimize(json);
    return 1;
}

void scriptRun(benchmark::State &state, bool read, Runner runner = Runner::Parser)
{
    kvx::bench::FacadeRoad road;
    const std::string statement = read ? "kvq_inl(0x20001000);\n" : "kvq_outl(0x20001000, 0x5A);\n";
    std::string text;
    for (int i = 0; i < kCommands; ++i)
        text += statement;
    g_script = &text;
    const CTblParse::ReadFunction previous = CTblParse::setReadFunction(&readScript);
    // A document is a parser; the device takes the list of its block.
    CTblScript parser;
    if (runner == Runner::DeviceReporting)
        parser.m_reportCallback = &answerGoOn;
    const bool parsed = parser.parse("run.tbl");
    CTblParse::setReadFunction(previous);
    parser.setIo(&road.io);
    AArray vars;
    AArray results;
    CIcDevice device;
    device.m_reportCallback = parser.m_reportCallback;
    const AArray params;
    const auto run = [&] {
        if (runner == Runner::Parser)
            return parser.execute(vars, results);
        return device.save(parser.m_blocks[0], params, results);
    };
    if (!parsed || parser.m_commandCount != kCommands || !run()
        || road.bridge.word(kvx::bench::kRegisterAddress) != (read ? 0u : 0x5Au)) {
        state.SkipWithError("the script did not run");
        return;
    }
    road.bridge.clearLog();

    uint32_t word = 0x5A;
    const auto bare = [&] {
        for (int i = 0; i < kCommands; ++i) {
            if (read)
                road.io._BurstReadWord(kvx::bench::kRegisterAddress, &word, 1, ACCESS_WIDTH_DEFAULT);
            else
                road.io._BurstWriteWord(kvx::bench::kRegisterAddress, &word, 1, ACCESS_WIDTH_DEFAULT);
        }
        benchmark::DoNotOptimize(word);
    };
    // The bare calls go before the script in odd rounds and after it in even ones, so that
    // neither gains from coming second.
    std::clock_t scriptTicks = 0;
    std::clock_t bareTicks = 0;
    bool bareFirst = false;
    for (auto _ : state) {
        bareFirst = !bareFirst;
        state.PauseTiming();
        std::clock_t t0 = std::clock();
        if (bareFirst)
            bare();
        bareTicks += std::clock() - t0;
        road.bridge.clearLog();
        state.ResumeTiming();
        t0 = std::clock();
        const bool ok = run();
        scriptTicks += std::clock() - t0;
        road.bridge.clearLog();
        state.PauseTiming();
        t0 = std::clock();
        if (!bareFirst)
            bare();
        bareTicks += std::clock() - t0;
        road.bridge.clearLog();
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the script failed");
            break;
        }
    }
    const double calls = double(state.iterations()) * kCommands;
    const double scriptNs = double(scriptTicks) * 1e9 / CLOCKS_PER_SEC / calls;
    const double bareNs = double(bareTicks) * 1e9 / CLOCKS_PER_SEC / calls;
    state.counters["commands"] = kCommands;
    state.counters["bare_ns/call"] = bareNs;
    state.counters["engine_ns/cmd"] = scriptNs - bareNs;
}

void BM_ScriptRun1000Writes(benchmark::State &state) { scriptRun(state, false); }
BENCHMARK(BM_ScriptRun1000Writes)->Unit(benchmark::kMicrosecond);

void BM_ScriptRun1000Reads(benchmark::State &state) { scriptRun(state, true); }
BENCHMARK(BM_ScriptRun1000Reads)->Unit(benchmark::kMicrosecond);

void BM_DeviceSave1000Writes(benchmark::State &state) { scriptRun(state, false, Runner::Device); }
BENCHMARK(BM_DeviceSave1000Writes)->Unit(benchmark::kMicrosecond);

void BM_DeviceSave1000WritesReported(benchmark::State &state)
{
    scriptRun(state, false, Runner::DeviceReporting);
}
BENCHMARK(BM_DeviceSave1000WritesReported)->Unit(benchmark::kMicrosecond);

}  // namespace
