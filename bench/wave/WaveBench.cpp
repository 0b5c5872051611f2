// The wave pipeline's hot paths: appending to a pyramid, drawing a view, writing path text.
#include "support/BenchTime.hpp"
#include "wave/DataProcessorWaveSVGTimestamp.hpp"
#include "wave/SvgPathText.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>

namespace kelvor {
namespace {

// Steady state of a scrolling trend: the window's oldest samples leave as new ones arrive, so the rings
// keep their memory (first-touch of fresh memory costs about ten times as much).
void BM_PyramidAppendSteadyState(benchmark::State& state) {
    const uint64_t window = bench::smokeRun() ? 1 << 16 : 1 << 20;
    const uint64_t batch = 1 << 14;
    DecimationPyramid<uint64_t, double> pyramid;
    uint64_t t = 0;
    // Scroll through the rings twice before measuring, so that they have grown to what the window needs
    // and every page of them has been touched once.
    const auto scroll = [&] {
        for (uint64_t i = 0; i < batch; ++i, ++t) {
            pyramid.addSample(t, static_cast<double>(t & 1023));
        }
        if (t > window) {
            pyramid.eraseBefore(t - window);
        }
    };
    while (t < 4 * window) {
        scroll();
    }
    for (auto _ : state) {
        scroll();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * batch));
}
BENCHMARK(BM_PyramidAppendSteadyState);

// A 1000-pixel view of a stream of n samples: the cost follows the screen, not the data. A wave keeps at
// most its budget of samples (2^25), so the view of 10^8 shows the newest 2^25 of them.
void BM_RenderView(benchmark::State& state) {
    const uint64_t n = static_cast<uint64_t>(state.range(0));
    DataProcessorWaveSVGTimestamp processor;
    std::mt19937_64 random(1);
    std::normal_distribution<double> noise;
    for (uint64_t t = 0; t < n; ++t) {
        processor.addSample(t, noise(random));
    }
    processor.xOrigin = n;
    Limit x;
    x.pMin = x.pStart = -static_cast<double>(n);
    x.pMax = x.pEnd = 0.0;
    x.screenSize = 1000;
    Limit y;
    y.pMin = y.pStart = -5.0;
    y.pMax = y.pEnd = 5.0;
    y.screenSize = 400;
    processor.setLimits(x, y);
    std::ostringstream out;
    for (auto _ : state) {
        out.str(std::string());
        processor.render(out);
        benchmark::DoNotOptimize(out.tellp());
    }
    state.counters["bytes"] = static_cast<double>(out.tellp());
}
BENCHMARK(BM_RenderView)->Arg(10000)->Arg(bench::smokeRun() ? 1000000 : 100000000)->Unit(benchmark::kMicrosecond);

// 8000 path points, through std::to_chars and, for comparison, through snprintf.
void BM_PathTextToChars(benchmark::State& state) {
    SvgPathText text;
    for (auto _ : state) {
        text.clear();
        for (int i = 0; i < 8000; ++i) {
            text.command('L', 50 + i / 8, 20 + (i * 37) % 400);
        }
        benchmark::DoNotOptimize(text.str().data());
    }
}
BENCHMARK(BM_PathTextToChars)->Unit(benchmark::kMicrosecond);

void BM_PathTextSnprintf(benchmark::State& state) {
    std::string text;
    char buffer[48];
    for (auto _ : state) {
        text.clear();
        for (int i = 0; i < 8000; ++i) {
            const int length = std::snprintf(buffer, sizeof buffer, " %c%ld %ld", 'L', static_cast<long>(50 + i / 8),
                                             static_cast<long>(20 + (i * 37) % 400));
            text.append(buffer, static_cast<std::size_t>(length));
        }
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_PathTextSnprintf)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvor
