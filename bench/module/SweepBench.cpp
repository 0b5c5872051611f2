// The sweep module against the simulator: overhead per point (wall time less settling and averaging) in
// fast and synchronous mode, the remaining-time estimate at half way against the time the sweep really
// took from there, and the preparation of 100000 points.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "base/TempFolder.hpp"
#include "module/DAQSweeper.hpp"
#include "module/SweepPoints.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "support/BenchTime.hpp"
#include "support/SimulatedDataServer.hpp"

namespace {

using namespace kelvor;
using Clock = std::chrono::steady_clock;

// Turns a point's sample count into averaging time, so it must match the rate the simulator really
// runs at.
constexpr double kDemodRate = 1674.0;  // the simulated KX2's default

test::SimulatedDataServer& sweepServer() {
    static test::SimulatedDataServer instance;
    return instance;
}

// Owns a started module that is subscribed to one demodulator, and stops it when it goes out of
// scope. The operators give direct access to the module.
class BenchSweep {
public:
    BenchSweep() : module_(nullptr, {"127.0.0.1", sweepServer().port(), 5}, {folder_.path().string(), ""}) {
        module_.start();
        module_.subscribe("/dev1001/demods/0/sample");
        module_.set("sweep/device", std::string("dev1001"));
    }
    ~BenchSweep() { module_.stop(); }
    DAQSweeper& operator*() { return module_; }
    DAQSweeper* operator->() { return &module_; }

    double remainingTime() {
        DAQNodeTree tree;
        module_.get("sweep/remainingtime", tree);
        return static_cast<qoData<CoreDouble>&>(*tree["/remainingtime"]).getLastValue().value;
    }

private:
    // Must stay before the module: members are built in this order and destroyed in reverse, so
    // the folder exists when its path is passed on and outlives the module.
    test::TempFolder folder_;
    DAQSweeper module_;
};

// Runs one sweep; returns its wall time and the time its points spent settling and averaging.
std::pair<double, double> timedSweep(BenchSweep& sweep, double& estimateAtHalf, double& halfToEnd) {
    const auto begin = Clock::now();
    sweep->execute();
    // The default value means that half way has not been seen yet, so the estimate is taken only
    // once, at the first check with progress of 0.5 or more.
    Clock::time_point half{};
    estimateAtHalf = 0.0;
    while (!sweep->finished()) {
        if (half == Clock::time_point{} && sweep->progress() >= 0.5) {
            half = Clock::now();
            estimateAtHalf = sweep.remainingTime();
        }
        // The end is noticed up to about 1 ms late, which spread over 40 points adds some 0.025 ms
        // to the overhead of each.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto end = Clock::now();
    // Stays 0 if the sweep ended before a check saw it half way; the caller then leaves out the
    // ratio.
    halfToEnd = std::chrono::duration<double>(end - (half == Clock::time_point{} ? end : half)).count();
    DAQNodeTree results;
    sweep->read(results, false);
    // Takes the last wave of the last chunk, the newest result in the tree.
    const auto& wave = static_cast<qoData<CoreSweeperWave>&>(*results["/dev1001/demods/0/sample"])
                           .chunks.back()
                           ->data.back();
    double busy = 0.0;
    const auto& settling = wave.getSignal("settling");
    const auto& count = wave.uintSignals.at("count");
    for (std::size_t i = 0; i < settling.size(); ++i) {
        // A settling time of 0.01 s and 167 samples make 0.01 + 167 / 1674, about 0.11 s.
        busy += settling[i] + static_cast<double>(count[i]) / kDemodRate;
    }
    return {std::chrono::duration<double>(end - begin).count(), busy};
}

// Arg 0: fast mode (the oscillator), 1: synchronous mode (an output offset).
void BM_SweepPointOverhead(benchmark::State& state) {
    const bool synchronous = state.range(0) == 1;
    const int64_t points = bench::smokeRun() ? 4 : 40;
    BenchSweep sweep;
    sweep->set("sweep/samplecount", points);
    if (synchronous) {
        sweep->set("sweep/gridnode", std::string("auxouts/0/offset"));
        sweep->set("sweep/start", 0.1);
        sweep->set("sweep/stop", 1.0);
    } else {
        sweep->set("sweep/start", 50e3);
        sweep->set("sweep/stop", 150e3);
        sweep->set("sweep/xmapping", int64_t{1});
    }
    std::vector<double> overheads;
    std::vector<double> estimates;
    for (auto _ : state) {
        double estimate = 0.0, actual = 0.0;
        const auto [wall, busy] = timedSweep(sweep, estimate, actual);
        // For example, a wall time of 6 s with 4 s busy over 40 points gives 0.05 s, reported as
        // 50 ms.
        overheads.push_back((wall - busy) / static_cast<double>(points));
        if (actual > 0.0) {
            // A ratio of 1 means the estimate was right, above 1 that it was too long.
            estimates.push_back(estimate / actual);
        }
        // Reports the sweep alone; reading and adding up the results afterwards is not counted.
        state.SetIterationTime(wall);
    }
    std::sort(overheads.begin(), overheads.end());
    std::sort(estimates.begin(), estimates.end());
    // With five runs this is element 2, the middle one; an even number would give the upper of the
    // two middle values.
    state.counters["overhead_ms_median"] = overheads.empty() ? 0.0 : 1e3 * overheads[overheads.size() / 2];
    state.counters["remaining_estimate_ratio_median"] = estimates.empty() ? 0.0 : estimates[estimates.size() / 2];
}
BENCHMARK(BM_SweepPointOverhead)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The preparation of a sweep of 100000 points as execute waits for it (instrument reads included).
void BM_SweepPrepare(benchmark::State& state) {
    BenchSweep sweep;
    sweep->set("sweep/samplecount", bench::smokeRun() ? int64_t{1000} : state.range(0));
    sweep->set("sweep/start", 1e3);
    sweep->set("sweep/stop", 1e6);
    sweep->set("sweep/scan", int64_t{1});
    for (auto _ : state) {
        const auto begin = Clock::now();
        sweep->execute();
        // The time is taken before finish, so ending the sweep is not counted as preparation.
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
        sweep->finish();
    }
}
BENCHMARK(BM_SweepPrepare)->Arg(100000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// The point tables and the visit order alone.
void BM_SweepPointTables(benchmark::State& state) {
    PointPlan plan;
    plan.fast = true;
    plan.order = 3;
    // Every limit gets the same value, so the plan treats all entries alike.
    std::fill(std::begin(plan.bandwidthLimit), std::end(plan.bandwidthLimit), 1e6);
    plan.omegaRatio = 0.1;
    const HwTimeConstant rules(DEVICE_FAMILY_KX2);
    for (auto _ : state) {
        // The grid and the tables are made anew on each pass, because the scan mode is then
        // applied to the prepared points themselves.
        PreparedPoints prepared = preparePoints(sweepGrid(1e3, 1e6, state.range(0), true), plan, rules);
        applyScanMode(prepared.points, 2);
        benchmark::DoNotOptimize(buildScanOrder(prepared.points.size(), 1));
    }
}
BENCHMARK(BM_SweepPointTables)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
