// The sweeper's costs on the session thread. A 1000-point sweep shown live: each new point redraws the
// wave, which adds the point to the sweep's kept curve and writes its visible points (the figure's update
// per point). A history list of 100 sweeps rendered whole, as a page that shows the tab again gets it.
#include "HistoryModuleFake.hpp"
#include "PlotterFixture.hpp"
#include "figure/HTMLHistoryList.hpp"
#include "support/BenchTime.hpp"
#include "ui/ResponseChunk.hpp"
#include "ui/UiTestSession.hpp"
#include "wave/ConverterToWaveSVG.hpp"
#include "wave/DataProcessorWaveSVGSequential.hpp"
#include "wave/SweeperHistory.hpp"

#include <benchmark/benchmark.h>

#include <boost/make_shared.hpp>

#include <cmath>
#include <sstream>

namespace kelvor {
namespace {

constexpr std::size_t kSweepPoints = 1000;

// Each iteration fills in one more point of a single sweep and renders it, with the processor and
// the curves kept from one iteration to the next as in a live sweep.
void BM_SweeperPointUpdate(benchmark::State& state) {
    SignalProps props(test::shippedResources / "qoSignalProps.xml");
    const PathSignalPair signal("/module/f1/sweep/dev1234/demods/0/sample", "R");
    qoData<CoreSweeperWave> sweeps(1);
    sweeps.addChunks(1);
    CoreSweeperWave wave(CoreSweeperWave::SWEEP_RESULT_DEMOD, kSweepPoints, 0, 0, 0);
    std::vector<double>& grid = wave.getSignal("grid");
    std::vector<double>& r = wave.getSignal("r");
    // All points start as NaN, so the sweep has its full length from the beginning and gains one
    // real value per iteration.
    grid.assign(kSweepPoints, std::nan(""));
    r.assign(kSweepPoints, std::nan(""));
    // The node receives a copy. From here on grid and r refer to the local wave only, which is why
    // the loop fetches the node's own wave before it writes a point.
    sweeps.lastDataChunk().data.push_back(wave);
    qoData<qoWaveProperty> history(1);
    history.addChunks(1);
    history.lastDataChunk().data.push_back(qoWaveProperty{0, "", 1, 1, 0, 0});

    Limit x;
    // The axis covers exactly the range of the generated frequencies; its start must be above zero
    // for the logarithmic mapping.
    x.pMin = x.pStart = 1e3;
    x.pMax = x.pEnd = 1e6;
    x.mapping = mappingLog;
    x.setScreenGeometry(104, 800);
    Limit y;
    y.pMin = y.pStart = 0.0;
    y.pMax = y.pEnd = 0.5;
    y.setScreenGeometry(32, 300);
    DataProcessorWaveSVGSequential processor;
    processor.setLimits(x, y);
    const ConverterToWaveSVG converter(signal, props);
    const CoreSweeperWave reference;
    // Declared outside the loop because it carries the kept curve between updates; a new one per
    // iteration would lose what earlier points added.
    SweeperCurves curves;
    const SweeperDrawing drawing{processor, converter, reference, curves};

    std::size_t point = 0;
    std::ostringstream out;
    for (auto _ : state) {
        CoreSweeperWave& current = sweeps.lastDataChunk().data.back();
        // Logarithmic spacing over three decades: point 0 gives 1e3, point 333 gives 1e4 (333/999
        // is a third) and point 999 gives 1e6.
        const double f = 1e3 * std::pow(1e3, static_cast<double>(point) / (kSweepPoints - 1));
        current.getSignal("grid")[point] = f;
        // A resonance at 1e5: there detune is 0 and r peaks at 0.35, inside the y range up to 0.5.
        // At 1e3 detune is about -2000 and r falls to about 1.75e-4.
        const double detune = 20.0 * (f / 1e5 - 1e5 / f);
        current.getSignal("r")[point] = 0.35 / std::sqrt(1.0 + detune * detune);
        // After 1000 iterations the index starts over. The sweep is full by then, and later
        // iterations write the same values again.
        point = (point + 1) % kSweepPoints;
        // Emptied before each render, so the text does not pile up and the bytes counter after the
        // loop tells the size of the last update alone.
        out.str({});
        benchmark::DoNotOptimize(renderSweeperHistory(drawing, sweeps, history, out, nullptr, {}));
    }
    state.counters["bytes"] = static_cast<double>(out.str().size());
}
BENCHMARK(BM_SweeperPointUpdate)->Unit(benchmark::kMicrosecond);

void BM_HistoryListRender100(benchmark::State& state) {
    test::UiTestSession session;
    auto module = std::make_shared<test::HistoryModule>();
    auto list = std::make_shared<detail::HTMLHistoryList>("f1sweephistorylist", "string", "f1", session.context.page);
    list->addPath("/local/f1/sweep/historylist");
    list->attach(module, "/local/f1/history", "/local/f1/sweep/historylist", "/local/f1/clearhistory",
                 "/local/f1/historylength", detail::HTMLHistoryList::NewestEntry::finished);
    // The list is attached to the module before the results arrive, and is told of the change
    // once, after the hundredth, so the loop measures rendering only.
    for (uint64_t id = 1; id <= 100; ++id) {
        module->addResult(id);
    }
    list->onChangeHistory("");
    for (auto _ : state) {
        // A new chunk list per iteration keeps each response separate from the one before; writing
        // it out as text is part of the measured time.
        ResponseChunkList chunks;
        ResponseChunk& page = chunks.addChunk();
        page.depth = 1;
        list->render(page, chunks);
        std::ostringstream out;
        chunks.writeTo(out, nullptr);
        benchmark::DoNotOptimize(out.str().size());
    }
}
BENCHMARK(BM_HistoryListRender100)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvor
