#include "plot/PNGCanvasSettings.hpp"
#include "plot/PNGEncoder.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace kelvor {
namespace {

// A noisy sine of 32 points per column over a 1000 x 400 image, drawn into each of the given layers with
// a phase of its own, as scope waves draw their shots.
PNGCanvasSettings scopeImage(int64_t layers) {
    PNGCanvasSettings image;
    image.resize(1000, 400, false);
    for (int64_t layer = 0; layer < layers; ++layer) {
        image.selectLayer("p1w" + std::to_string(layer), "p1w0");
        int32_t previousX = 0;
        int32_t previousY = 200;
        for (int32_t i = 1; i < 32000; ++i) {
            const double t = i / 32000.0;
            const auto x = static_cast<int32_t>(t * 999);
            const auto y = static_cast<int32_t>(200 + 150 * std::sin(6.283 * (5 * t + 0.2 * layer)) + (i * 7919 % 23) - 11);
            image.drawLine(previousX, previousY, x, y, 3);
            previousX = x;
            previousY = y;
        }
    }
    return image;
}

// One frame leaving the server: compose the layers and write the PNG. Reports the file size.
void BM_EncodeScopeFrame(benchmark::State& state) {
    const PNGCanvasSettings image = scopeImage(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto png = encodePng(image);
        bytes = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeScopeFrame)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// Drawing one shot of 32 points per column: the raw path of a scope wave.
void BM_DrawScopeShot(benchmark::State& state) {
    for (auto _ : state) {
        const PNGCanvasSettings image = scopeImage(1);
        benchmark::DoNotOptimize(image.layers().size());
    }
}
BENCHMARK(BM_DrawScopeShot)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvor
