// The PID advisor's work as the pidAdvisor module runs it, on a KX2's auxiliary loop through a first-order
// plant of 100 Hz with a 1 kHz target. Budgets in a Release build: one advise (fit and responses) 200 ms;
// one optimiser run of the default size (tolerance and iteration limit of the fit) 2 s.
#include "control/NelderMead.hpp"
#include "control/PidFitter.hpp"
#include "control/PidResponse.hpp"

#include <benchmark/benchmark.h>

namespace kelvor::control {
namespace {

PidParams auxiliaryPiLoop() {
    PidParams params;
    params.inputSignal = 4;
    params.outputSignal = 3;
    params.dutSource = kDutLowPass;
    params.dutBw = 100.0;
    params.targetBw = 1000.0;
    return params;
}

DeviceParams kx2PidDevice() {
    DeviceParams device;
    device.setDeviceType("KX2LI");
    return device;
}

void pidAdvise(benchmark::State& state) {
    const DeviceParams device = kx2PidDevice();
    const std::atomic<bool> interrupt{false};
    for (auto _ : state) {
        const PidParams fitted = fitGains(device, auxiliaryPiLoop(), interrupt);
        PidResponse response;
        calculatePidResponse(device, fitted, interrupt, response);
        benchmark::DoNotOptimize(response.achievedBw);
    }
}
BENCHMARK(pidAdvise)->Unit(benchmark::kMillisecond);

// The optimiser alone, from the starting estimate, with every gain of the mode free (P, I, D and the
// derivative limit: the largest simplex the advisor builds).
void pidOptimiserRun(benchmark::State& state) {
    const DeviceParams device = kx2PidDevice();
    const std::atomic<bool> interrupt{false};
    PidParams params = auxiliaryPiLoop();
    params.mode = state.range(0);
    PidFitter fitter(device, params, interrupt);
    fitter.initialEstimate();
    const std::vector<double> x0 = fitter.startVector();
    for (auto _ : state) {
        benchmark::DoNotOptimize(nelderMead(fitter, x0, kFitTolerance, {}, kFitIterations));
    }
}
BENCHMARK(pidOptimiserRun)->Arg(kModeP | kModeI)->Arg(kModeP | kModeI | kModeD | kModeDLimit)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvor::control
