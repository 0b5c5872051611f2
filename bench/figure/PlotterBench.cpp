// The session thread's share of one core for a plotter with 8 waves at 200 kSa/s each: per session turn
// (20 ms) every node brings a chunk of 4000 new samples, the plot moves to the newest time stamp and the
// changed waves render. The chunks are made outside the measured time: filling them is the poll's work.
#include "PlotterFixture.hpp"
#include "node/Data.hpp"
#include "support/BenchTime.hpp"

#include <benchmark/benchmark.h>

#include <boost/make_shared.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace kelvor {
namespace {

constexpr double kTurnSeconds = 0.020;
constexpr double kClockBase = 1.0 / 60e6;

void BM_PlotterEightWaves(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    const auto perTurn = static_cast<uint64_t>(rate * kTurnSeconds);
    const auto step = static_cast<uint64_t>(1.0 / (rate * kClockBase));
    test::PlotterFixture f;
    std::vector<std::string> paths;
    std::string selection;
    for (int i = 0; i < 8; ++i) {
        paths.push_back("/dev1234/demods/" + std::to_string(i) + "/sample");
        selection += (i != 0 ? "," : "") + paths.back() + ".r";
    }
    f.show(selection);
    uint64_t t = uint64_t{1} << 40;
    double phase = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        for (const std::string& path : paths) {
            auto node = boost::make_shared<qoData<qoDemodSample>>(1);
            node->clockBase = kClockBase;
            node->addChunks(1);
            auto& data = node->lastDataChunk().data;
            data.resize(perTurn);
            for (uint64_t k = 0; k < perTurn; ++k) {
                data[k].timestamp = t + k * step;
                data[k].x = 1e-3 * (1.0 + 0.1 * std::sin(phase + 1e-3 * static_cast<double>(k)));
                data[k].y = 0.0;
            }
            node->setLastChunkTimestamp(data.back().timestamp);
            f.session.tree[path] = node;
        }
        t += perTurn * step;
        phase += 0.1;
        state.ResumeTiming();
        for (const std::string& path : paths) {
            f.plot().onNewData(path);
        }
        benchmark::DoNotOptimize(f.render());
    }
    // Elapsed time over the data time it handled: the share of one core the session thread needs.
    state.counters["core_share"] = benchmark::Counter(kTurnSeconds * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["samples_per_s"] =
        benchmark::Counter(8.0 * static_cast<double>(perTurn * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlotterEightWaves)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvor
