// Reading and checking a 4 MiB upgrade image, next to the bare SHA-256 of the same bytes: the
// check hashes nearly every byte once, so it should stay within 1.3 times the bare hash.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCryptographicHash>

#include "burn/kvq5116burnimagemethod.h"
#include "burn/upgradeimage.h"
#include "sim/sim_image.h"

namespace {

constexpr int kImageBytes = 4 * 1024 * 1024;

// A firmware image of exactly 4 MiB with a customer-version package.
const QByteArray &image()
{
    static const QByteArray bytes = [] {
        using namespace kvx::image;
        const QByteArray version("V1.0-bench");
        const int firmware = kImageBytes - int(entryOffset(2)) - version.size() - kTrailerLength;
        QByteArray data(firmware, '\0');
        for (int i = 0; i < firmware; ++i)
            data[i] = char(i * 2654435761u >> 24);
        return kvx::sim::buildUpgradeImage(
            {{"FW", data, kTypeFirmware, 0}, {"CUSTOMER_VER", version, kTypeFile, 0}});
    }();
    return bytes;
}

void BM_ImageCheck4MiB(benchmark::State &state)
{
    const QByteArray &bytes = image();
    CKVQ5116BurnImageMethod method;
    if (bytes.size() != kImageBytes || method.parseImage(bytes).arraySize() != 2) {
        state.SkipWithError("the image was not accepted");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(method.parseImage(bytes));
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_ImageCheck4MiB)->Unit(benchmark::kMillisecond);

void BM_Sha256Of4MiB(benchmark::State &state)
{
    const QByteArray &bytes = image();
    for (auto _ : state)
        benchmark::DoNotOptimize(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_Sha256Of4MiB)->Unit(benchmark::kMillisecond);

}  // namespace
