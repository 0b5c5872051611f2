// One advisor calculation as the pllAdvisor module runs it: the gain search, then the response with its
// bandwidth and phase-margin searches. Budget: 50 ms in a Release build.
#include "control/PllGainSearch.hpp"
#include "control/PllResponse.hpp"

#include <benchmark/benchmark.h>

namespace kelvor::control {
namespace {

void pllAdvisorCalculation(benchmark::State& state) {
    for (auto _ : state) {
        PllAdvisorSettings settings;
        settings.order = state.range(0);
        settings.targetBandwidth = static_cast<double>(state.range(1));
        searchGains(settings);
        calculateResponse(settings);
        benchmark::DoNotOptimize(settings.pllBandwidth);
    }
}
BENCHMARK(pllAdvisorCalculation)->Args({4, 100})->Args({1, 10000})->Args({8, 50000})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvor::control
