// Parsing a generated register script of 10,000 lines (loops, checks with else blocks, break
// and continue, delays, the chip-status pair, line and block comments, blank lines), served
// from memory so that only the parser is measured.
#include <benchmark/benchmark.h>

#include <string>

#include "script/tblparse.h"

namespace {

const int kLines = 10000;

const std::string &scriptText()
{
    static const std::string text = [] {
        std::string t;
        for (int group = 0; group < kLines / 10; ++group) {
            t += "// group " + std::to_string(group) + "\n";
            t += "kvq_repeat(3) {\n";
            t += "  wait(1);\n";
            t += "  kvq_check_eq(0x100, 0xFF, 0x5) { n(2); } else { Wait_ms(3); }\n";
            t += "  /* a block\n";
            t += "     comment */\n";
            t += "  kvq_checkbit(0x100, 33) { break; } else { continue; }\n";
            t += "}\n";
            t += "\n";
            t += "Open_SetStatus(\"ros\"); Close_SetStatus();\n";
        }
        return t;
    }();
    return text;
}

bool readScript(const std::string &, std::string &text)
{
    text = scriptText();
    return true;
}

void BM_ScriptParse10kLines(benchmark::State &state)
{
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

}  // namespace
