#include "DifferentialRun.hpp"
#include "awg/CompileMutex.hpp"
#include "awg/CompilerOutput.hpp"
#include "awg/ParseState.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <mutex>
#include <sstream>

namespace kelvor {
namespace {

// Random programs compiled, executed and compared with the reference interpreter, one new seed per
// iteration, for as long as asked: --benchmark_filter=BM_DifferentialPrograms --benchmark_min_time=600s.
// The first seed is the argument; a mismatch stops the run and names its seed and program.
void BM_DifferentialPrograms(benchmark::State& state) {
    const std::lock_guard lock(compileMutex());
    std::ostringstream discarded;
    setCompilerOutput(&discarded);
    auto seed = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        resetCompileState();
        const testing::DifferentialOutcome outcome = testing::runDifferential(seed);
        if (!outcome.mismatch.empty()) {
            state.SkipWithError(("seed " + std::to_string(seed) + "\n" + outcome.source + outcome.mismatch).c_str());
            break;
        }
        ++seed;
    }
    setCompilerOutput(nullptr);
    state.counters["programs"] = static_cast<double>(seed - static_cast<uint32_t>(state.range(0)));
}
BENCHMARK(BM_DifferentialPrograms)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvor
