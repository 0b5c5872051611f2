// The session thread's share of one core for a plotter with 8 waves at 200 kSa/s each: per session turn
// (20 ms) every node brings a chunk of 4000 new samples, the plot moves to the newest time stamp and the
// changed waves render. The chunks are made outside the measured time: filling them is the poll's work.
// The share is the benchmark's CPU time (the measuring thread's own clock) over the data time handled, so
// other work on a shared machine inflates it less than elapsed time would.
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
constexpr int kWaves = 8;
// The turns that fill the plot's default history of 10 s.
constexpr int kHistoryTurns = 501;

// Eight demodulators streaming at one rate into a plotter that shows R of each.
class EightWavePlotter {
public:
    explicit EightWavePlotter(double rate)
        : perTurn(static_cast<uint64_t>(rate * kTurnSeconds)), step(static_cast<uint64_t>(1.0 / (rate * kClockBase))) {
        std::string selection;
        for (int i = 0; i < kWaves; ++i) {
            paths.push_back("/dev1234/demods/" + std::to_string(i) + "/sample");
            selection += (i != 0 ? "," : "") + paths.back() + ".r";
        }
        f.show(selection);
    }

    // The chunks of the next turn, each node holding only its newest chunk.
    void feed() {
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
    }

    // What the session thread does with them.
    std::string turn() {
        for (const std::string& path : paths) {
            f.plot().onNewData(path);
        }
        return f.render();
    }

    // One turn per iteration; the chunks are made while the clock is stopped.
    void measure(benchmark::State& state) {
        for (auto _ : state) {
            state.PauseTiming();
            feed();
            state.ResumeTiming();
            benchmark::DoNotOptimize(turn());
        }
        const auto turns = static_cast<double>(state.iterations());
        state.counters["core_share"] =
            benchmark::Counter(kTurnSeconds * turns, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["samples_per_s"] =
            benchmark::Counter(kWaves * static_cast<double>(perTurn) * turns, benchmark::Counter::kIsRate);
    }

private:
    test::PlotterFixture f;
    std::vector<std::string> paths;
    const uint64_t perTurn;
    const uint64_t step;
    uint64_t t = uint64_t{1} << 40;
    double phase = 0.0;
};

// The first 10 s of a plotter: the history grows from empty until it is full, and its rings grow with
// it. Measured over the whole filling, and first, on memory that no other benchmark used before.
void BM_PlotterEightWavesFilling(benchmark::State& state) {
    EightWavePlotter plotter(static_cast<double>(state.range(0)));
    plotter.measure(state);
}
BENCHMARK(BM_PlotterEightWavesFilling)
    ->Arg(200000)
    ->Iterations(bench::smokeRun() ? 5 : kHistoryTurns)
    ->Unit(benchmark::kMillisecond);

// The lasting load: the plot's history (10 s) is full before the measurement starts, so each turn adds as
// many samples as it drops.
void BM_PlotterEightWaves(benchmark::State& state) {
    EightWavePlotter plotter(static_cast<double>(state.range(0)));
    const int historyTurns = bench::smokeRun() ? 5 : kHistoryTurns;
    for (int i = 0; i < historyTurns; ++i) {
        plotter.feed();
        plotter.turn();
    }
    plotter.measure(state);
}
BENCHMARK(BM_PlotterEightWaves)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvor
