// The spectrum tab's raster drawing: a spectrum of 2^16 or 2^20 bins drawn into a 1000 x 400 plot area
// and its value histogram (renderWave + renderHistogram; the spectrum is taken in outside the measured
// time), and the whole session-side cost of one new spectrum of 2^20 bins (taking it in, averaging, both
// images, the plot math). Its counter "share" is that cost over the time 2^20 samples take at 1.6 MSa/s:
// below 1 the tab keeps up with the module and adds no lag of its own.
#include "node/ZoomFFTWave.hpp"
#include "plot/PNGCanvas.hpp"
#include "support/BenchTime.hpp"
#include "wave/ConverterToWavePNG.hpp"
#include "wave/DataProcessorWavePNG.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace kelvor {
namespace {

constexpr double kStreamRate = 1.6e6;

// A 1000 x 400 plot over the two-sided span, logarithmic in value.
struct SpectrumPlot {
    SpectrumPlot() {
        x.pMin = x.pStart = -kStreamRate / 2;
        x.pMax = x.pEnd = kStreamRate / 2;
        x.setScreenGeometry(70, 1000);
        y.pMin = y.pStart = 1e-9;
        y.pMax = y.pEnd = 2.0;
        y.mapping = mappingLog;
        y.setScreenGeometry(40, 400);
        processor.setLimits(x, y);
        DataProcessorParameters settings;
        settings.histogramEnabled = true;
        processor.setDisplaySettings(settings);
        processor.setDisplayMode(10, 0.0, false, false);
    }

    Limit x;
    Limit y;
    DataProcessorWavePNG<double, double> processor;
    PNGCanvas canvas{x, y};
};

// A noise floor around 1 uV with a carrier at the center and a tone beside it.
CoreSpectrumWave noisySpectrum(uint64_t points, uint32_t seed) {
    CoreSpectrumWave spectrum(CoreSpectrumWave::SPECTRUM_RESULT_DEFAULT, points);
    std::mt19937 random(seed);
    std::exponential_distribution<double> floor(1e6);
    const double df = kStreamRate / static_cast<double>(points);
    for (uint64_t i = 0; i < points; ++i) {
        spectrum.getSignal("grid")[i] = (static_cast<double>(i) - static_cast<double>(points / 2)) * df;
        spectrum.getSignal("filter")[i] = 1.0;
        spectrum.getSignal("r")[i] = floor(random);
    }
    spectrum.getSignal("r")[points / 2] = 0.3;
    spectrum.getSignal("r")[points / 2 + points / 8] = 7e-3;
    return spectrum;
}

void convert(SpectrumPlot& plot, const CoreSpectrumWave& spectrum) {
    ConverterToWavePNG converter(0, &plot.processor);
    converter.variable = "r";
    converter.convertSpectrum(spectrum);
}

void BM_SpectrumRaster(benchmark::State& state) {
    const auto points = uint64_t{1} << state.range(0);
    SpectrumPlot plot;
    convert(plot, noisySpectrum(points, 1));
    for (auto _ : state) {
        plot.processor.renderWave(plot.canvas.selectLayer(PNGCanvas::kWaveImage, "w0", true));
        plot.processor.renderHistogram(plot.canvas.selectLayer(PNGCanvas::kHistogramImage, "w0", true));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SpectrumRaster)->Arg(16)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_SpectrumShown(benchmark::State& state) {
    const auto points = static_cast<uint64_t>(bench::benchSize(int64_t{1} << 20));
    SpectrumPlot plot;
    const CoreSpectrumWave spectra[] = {noisySpectrum(points, 1), noisySpectrum(points, 2)};
    std::size_t next = 0;
    for (auto _ : state) {
        convert(plot, spectra[next]);
        next ^= 1;
        plot.processor.renderWave(plot.canvas.selectLayer(PNGCanvas::kWaveImage, "w0", true));
        plot.processor.renderHistogram(plot.canvas.selectLayer(PNGCanvas::kHistogramImage, "w0", true));
        plot.processor.updateMath();
        benchmark::ClobberMemory();
    }
    const double interval = static_cast<double>(points) / kStreamRate;
    // Inverted iteration-invariant rate: elapsed time over (iterations x interval).
    state.counters["share"] =
        benchmark::Counter(interval, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SpectrumShown)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kelvor
