#include "AxisFixture.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace kelvor {
namespace {

using test::AxisFixture;

// One axis drawn as a drag redraws it on every turn, at a zoom depth given as the window's width relative
// to its value: 10^-depth. Reports the largest fragment.
void axisAtDepth(benchmark::State& state, mapping_enum mapping, bool vertical) {
    AxisFixture plot(800 + 109, 400);
    const double depth = static_cast<double>(state.range(0));
    const double start = mapping == mappingLinear ? 1234.5678 : 3.0;
    Limit& limit = vertical ? plot.y : plot.x;
    AxisFixture::setWindow(limit, start, start * (1.0 + std::pow(10.0, -depth)), mapping);
    if (mapping == mappingLog) {
        AxisFixture::setWindow(limit, start, start * std::pow(10.0, std::pow(10.0, 2.0 - depth)), mapping);
    }
    SVGAxisBase& axis = vertical ? *plot.yAxis : *plot.xAxis;
    std::size_t largest = 0;
    for (auto _ : state) {
        const std::string fragment = AxisFixture::render(axis);
        largest = std::max(largest, fragment.size());
        benchmark::DoNotOptimize(fragment.data());
    }
    state.counters["bytes"] = static_cast<double>(largest);
}

void BM_LinearXAxis(benchmark::State& state) {
    axisAtDepth(state, mappingLinear, false);
}
void BM_LinearYAxis(benchmark::State& state) {
    axisAtDepth(state, mappingLinear, true);
}
void BM_LogXAxis(benchmark::State& state) {
    axisAtDepth(state, mappingLog, false);
}
void BM_DecibelXAxis(benchmark::State& state) {
    axisAtDepth(state, mappingDb, false);
}

// Depth 0 is a window as wide as its value; 13 is the zoom limit (1e-13 relative). On the log axis the
// depth counts decades shown, from 100 down to 1e-11.
BENCHMARK(BM_LinearXAxis)->DenseRange(0, 13, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinearYAxis)->DenseRange(0, 13, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LogXAxis)->DenseRange(0, 13, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecibelXAxis)->DenseRange(0, 13, 4)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvor
