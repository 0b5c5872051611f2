// One scope shot of 16384 samples on two channels, from the data server's frames to the browser's frame:
// the poll that reassembles the frames into the node tree, the figure's and the waves' handlers, the
// waves' jobs on their workers, and the render of the plot with its images. The time is the process's
// CPU time (the session thread and the scope workers; the simulator runs in a process of its own), per
// shot; core_share_20 is that CPU at 20 shots per second (goals: 20 ms per shot, a quarter of a core).
#include "ScopeFigureFixture.hpp"
#include "support/BenchTime.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

namespace kelvor {
namespace {

constexpr double kShotsPerSecond = 20.0;

bool anyWaveProcessing(impl::SVGPlotScope& plot) {
    plot.updateWaveProcessing();
    return plot.anyWaveProcessing();
}

void BM_ScopeShotFrameToFrame(benchmark::State& state) {
    test::ScopeFigureFixture f("JXRLI:DIG");
    const std::string scope = "/dev1234/scopes/0/";
    f.set(scope + "length", int64_t{16384});
    f.set(scope + "channel", int64_t{3});
    f.set(scope + "time", int64_t{4});
    f.set("/local/t1scope/run", int64_t{1});
    const std::string shots = "/local/t1scope/triggercount";
    std::string answer;
    for (auto _ : state) {
        const int64_t before = f.integer(shots);
        while (f.integer(shots) == before) {
            f.connection.poll(0.01, 10, f.session.tree, 0, 1);
            f.session.pass();
        }
        while (anyWaveProcessing(f.plot())) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            f.session.pass();
        }
        f.session.pass();
        answer = test::FigureSession::render(*f.figure);
        benchmark::DoNotOptimize(answer.size());
    }
    state.counters["core_share_20"] = benchmark::Counter(static_cast<double>(state.iterations()) / kShotsPerSecond,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["answer_bytes"] = static_cast<double>(answer.size());
}
BENCHMARK(BM_ScopeShotFrameToFrame)
    ->MeasureProcessCPUTime()
    ->Iterations(bench::smokeRun() ? 2 : 30)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvor
