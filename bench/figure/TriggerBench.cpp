// The trigger plot's render: 50 records of 10^4 demodulator samples in the module's results, ten of them
// shown, drawn for the four signals X, Y, R and Theta, as a page that shows the tab gets it.
#include "PlotterFixture.hpp"
#include "support/BenchTime.hpp"
#include "wave/TriggerRecords.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <sstream>

namespace kelvor {
namespace {

constexpr std::size_t kRecords = 50;
constexpr std::size_t kShown = 10;
constexpr int64_t kSamplesPerRecord = 10000;
constexpr uint64_t kTicksPerSample = 6000;  // 10 kSa/s at 60 MHz

// Every size below comes from `samples`, not from the constant, so the record spacing and the plot
// limits still fit when benchSize returns another count.
void BM_TriggerPlotRender(benchmark::State& state) {
    SignalProps props(test::shippedResources / "qoSignalProps.xml");
    const int64_t samples = bench::benchSize(kSamplesPerRecord);
    qoData<qoDemodSample> records(1);
    records.clockBase = 1.0 / 60e6;
    qoData<qoWaveProperty> history(1);
    for (std::size_t k = 0; k < kRecords; ++k) {
        // Triggers lie two record lengths apart, so records never overlap: with 10000 samples the
        // first is at tick 120000000, 2 s at 60 MHz. The last is at 6e9, which needs 64 bits.
        // Starting at k + 1 keeps the unsigned subtraction for the samples before the trigger from
        // wrapping.
        const uint64_t trigger = (k + 1) * 2 * static_cast<uint64_t>(samples) * kTicksPerSample;
        records.addChunks(1);
        auto& chunk = records.lastDataChunk();
        chunk.trigger = trigger;
        chunk.data.reserve(static_cast<std::size_t>(samples));
        for (int64_t i = 0; i < samples; ++i) {
            // A tenth of the record lies before the trigger: with 10000 samples, sample 0 is 0.1 s
            // early and sample 1000 has the trigger's own time stamp. The step in x begins one
            // sample later.
            qoDemodSample sample;
            sample.timestamp = trigger - static_cast<uint64_t>(samples / 10) * kTicksPerSample +
                               static_cast<uint64_t>(i) * kTicksPerSample;
            const double phase = 0.01 * static_cast<double>(i + static_cast<int64_t>(k));
            sample.x = 0.1 * std::cos(phase) + (i > samples / 10 ? 0.1 : 0.0);
            sample.y = 0.1 * std::sin(phase);
            chunk.data.push_back(sample);
        }
        history.addChunks(1);
        // Marks the last ten records, k = 40 to 49. The history gets one chunk per record in the
        // same order, so chunk k here describes chunk k of the records.
        const uint32_t shown = k + kShown >= kRecords ? 1 : 0;
        history.lastDataChunk().data.push_back(qoWaveProperty{0, "", k + 1, shown, 0, 0});
    }

    Limit x;
    // The axis is in seconds relative to the trigger and spans just one record: -0.1 s to 0.9 s
    // with 10000 samples.
    x.pMin = x.pStart = -0.1 * static_cast<double>(samples) * kTicksPerSample / 60e6;
    x.pMax = x.pEnd = 0.9 * static_cast<double>(samples) * kTicksPerSample / 60e6;
    x.setScreenGeometry(70, 800);
    Limit y;
    y.pMin = y.pStart = -0.5;
    y.pMax = y.pEnd = 0.5;
    y.setScreenGeometry(40, 300);
    struct Signal {
        DataProcessorWaveSVGTimestamp processor;
        ConverterToWaveSVG converter;
        const void* newest = nullptr;
    };
    // Built once before the timed loop, so setting up the converters is not part of the figure.
    std::array<Signal, 4> signals{
        Signal{{}, ConverterToWaveSVG(PathSignalPair("/module/t1/trigger/dev1234/demods/0/sample", "X"), props)},
        Signal{{}, ConverterToWaveSVG(PathSignalPair("/module/t1/trigger/dev1234/demods/0/sample", "Y"), props)},
        Signal{{}, ConverterToWaveSVG(PathSignalPair("/module/t1/trigger/dev1234/demods/0/sample", "R"), props)},
        Signal{{}, ConverterToWaveSVG(PathSignalPair("/module/t1/trigger/dev1234/demods/0/sample", "Theta"), props)},
    };
    for (Signal& signal : signals) {
        signal.processor.setLimits(x, y);
    }
    std::ostringstream out;
    for (auto _ : state) {
        // Emptied on each pass, so that the bytes counter gives the size of one drawing of the
        // four signals and not the sum of all passes.
        out.str({});
        for (Signal& signal : signals) {
            const TriggerRecordDrawing drawing{signal.processor, signal.converter, signal.newest};
            benchmark::DoNotOptimize(renderTriggerRecords(drawing, records, history, out, nullptr, {}));
        }
    }
    state.counters["bytes"] = static_cast<double>(out.str().size());
}
BENCHMARK(BM_TriggerPlotRender)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvor
