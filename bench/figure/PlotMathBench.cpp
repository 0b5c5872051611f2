// One update pass of the plot math panel over a full plotter history of 10^6 samples: the wave computes
// what 20 rows listen to (cursor area and plot area statistics, five peaks with their positions), publishes
// the results, the update pass hands them to the rows and the panel sends the rows' cells. The cursors move
// a little every pass, so that every result is computed and written anew; drawing the wave is not counted.
#include "PlotMathFixture.hpp"
#include "figure/SVGWavePlotter.hpp"
#include "node/Data.hpp"
#include "support/BenchTime.hpp"
#include "wave/MathProperties.hpp"

#include <benchmark/benchmark.h>

#include <boost/make_shared.hpp>

#include <cmath>
#include <string>

namespace kelvor {
namespace {

constexpr double kMathClockBase = 1.0 / 60e6;
// 100 kSa/s: 10^6 samples fill the plot's default history of 10 s.
constexpr uint64_t kMathTickStep = 600;

class MathPanelOverHistory {
public:
    explicit MathPanelOverHistory(int64_t samples) {
        auto node = boost::make_shared<qoData<qoDemodSample>>(1);
        node->clockBase = kMathClockBase;
        node->addChunks(1);
        auto& data = node->lastDataChunk().data;
        data.resize(static_cast<std::size_t>(samples));
        const uint64_t start = uint64_t{1} << 40;
        for (std::size_t k = 0; k < data.size(); ++k) {
            data[k].timestamp = start + k * kMathTickStep;
            data[k].x = 1e-3 * (1.0 + 0.1 * std::sin(1e-3 * static_cast<double>(k)) + 0.01 * std::sin(0.37 * static_cast<double>(k)));
            data[k].y = 0.0;
        }
        node->setLastChunkTimestamp(data.back().timestamp);
        f.session.tree[test::PlotMathFixture::kDemod] = node;
        f.plot().onNewData(test::PlotMathFixture::kDemod);
        f.write("/local/t1plotp0/cursor/vert/0", -7.0);
        f.write("/local/t1plotp0/cursor/vert/1", -2.0);
        for (const int32_t selector : {MathSelector::cursorArea, MathSelector::plotArea, MathSelector::peak}) {
            f.addAll(selector);
        }
        f.render();
        f.passes();
    }

    int64_t rows() const { return static_cast<int64_t>(f.panel->getRows().size()); }

    // What one session turn does for the panel once the wave has drawn.
    void pass() {
        auto& wave = static_cast<impl::SVGWavePlotter&>(*f.plot().getWaves().front());
        auto& processor = wave.getProcessor();
        cursorShift = -cursorShift;
        processor.cursorPositions[0] = -7.0 + cursorShift;
        processor.updateMath();
        wave.updateMathValues();
        f.session.pass();
        ResponseChunkList chunks;
        f.panel->renderIfChanged(chunks.addChunk(), chunks);
        benchmark::DoNotOptimize(chunks.getChunks().size());
    }

private:
    test::PlotMathFixture f;
    double cursorShift = 1e-3;
};

void BM_PlotMathPanelPass(benchmark::State& state) {
    MathPanelOverHistory panel(bench::benchSize(state.range(0)));
    for (auto _ : state) {
        panel.pass();
    }
    state.counters["rows"] = static_cast<double>(panel.rows());
}
BENCHMARK(BM_PlotMathPanelPass)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvor
