// Entry point of the benchmarks: only the capture devices the benchmarks attach are listed.
#include <benchmark/benchmark.h>

#include "platform/uvc.h"

int main(int argc, char **argv)
{
    kvx::platform::setSystemUvcDevices(false);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
