/*
 * Times matchSignalPath on a page's presets by asking it about six fixed paths in turn, and hands
 * the number of matches to DoNotOptimize so that the calls cannot be optimized away.
 */
#include "PresetPageFixture.hpp"
#include "support/BenchTime.hpp"

#include <benchmark/benchmark.h>

#include <array>

namespace kelvor::test {
namespace {

// 10^5 questions of a numerical figure's render, over paths of every kind, matched and not.
void BM_MatchSignalPath(benchmark::State& state) {
    PresetPage page("");
    const std::array<std::string, 6> paths{"/dev1234/demods/3/sample", "/dev1234/boxcars/1/sample",
                                           "/dev1234/pids/2/stream/value", "/dev1234/imps/1/sample",
                                           "/dev1234/scopes/0/wave", "/DEV1234/AUPOLARS/0/SAMPLE"};
    const int64_t calls = bench::benchSize(100000);
    for (auto _ : state) {
        int64_t live = 0;
        for (int64_t i = 0; i < calls; ++i) {
            // The index wraps around, so call 6 asks for path 0 again and each path gets an equal
            // share, give or take one call.
            live += page.presets->matchSignalPath(paths[static_cast<std::size_t>(i) % paths.size()]) ? 1 : 0;
        }
        benchmark::DoNotOptimize(live);
    }
    state.counters["calls"] = static_cast<double>(calls);
}
BENCHMARK(BM_MatchSignalPath)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvor::test
