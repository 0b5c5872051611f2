/*
 * Times the control library from polynomial roots to the full chain behind one PID fit. Test
 * systems are built from fixed or seeded coefficients before the timed loop, so a given size means
 * the same system on each run. Coefficients are listed from the highest power down.
 */
#include "control/FrequencyResponse.hpp"
#include "control/Interconnection.hpp"
#include "control/Margins.hpp"
#include "control/Roots.hpp"
#include "control/StateSpace.hpp"

#include <benchmark/benchmark.h>

#include <random>

namespace kelvor::control {
namespace {

std::vector<double> randomPolynomial(size_t degree) {
    // Seeding with the degree makes the coefficients repeatable from run to run; a polynomial of
    // degree n has n + 1 of them.
    std::mt19937_64 generator(degree);
    std::normal_distribution<double> normal;
    std::vector<double> coefficients(degree + 1);
    for (double& c : coefficients) {
        c = normal(generator);
    }
    return coefficients;
}

// A stable denominator of the given order: poles spread over a decade, in damped pairs where possible.
Poly stableDenominator(size_t order) {
    Poly denominator{1.0};
    // Order 10 takes i = 0, 2, 4, 6, 8 and so wn = 1 to 5; order 20 reaches wn = 10. The middle
    // term 0.6 * wn means a damping ratio of 0.3. Writing i + 1 < order avoids an unsigned wrap at
    // order 0.
    for (size_t i = 0; i + 1 < order; i += 2) {
        const double wn = 1.0 + 0.5 * static_cast<double>(i);
        denominator = conv(denominator, Poly{1.0, 0.6 * wn, wn * wn});
    }
    if (order % 2 == 1) {
        denominator = conv(denominator, Poly{1.0, 0.7});
    }
    return denominator;
}

// The numerator is the constant term of the denominator, which makes the gain at zero frequency 1.
TransferFn plant(size_t order, double delay) {
    const Poly denominator = stableDenominator(order);
    return TransferFn({denominator.back()}, denominator, TransferFnProps(0.0, delay, "", "", ""));
}

void rootsOfDegree(benchmark::State& state) {
    const auto coefficients = randomPolynomial(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(roots(coefficients));
    }
}
BENCHMARK(rootsOfDegree)->Arg(20)->Arg(100)->Unit(benchmark::kMicrosecond);

void bodeOrder10WithDelay(benchmark::State& state) {
    const TransferFn g = plant(10, 0.2);
    const auto frequencies = logspace(-2, 3, 1000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(bode(g, frequencies, false));
    }
}
BENCHMARK(bodeOrder10WithDelay)->Unit(benchmark::kMicrosecond);

void allMarginsOrder20(benchmark::State& state) {
    TransferFn loop = plant(20, 0.0);
    // The factor 3 lifts the loop's zero-frequency gain above 1, so the magnitude must cross 1 on
    // its way down and there is a gain crossover to find.
    loop = mult(loop, TransferFn({3.0}, {1.0}, {}));
    for (auto _ : state) {
        benchmark::DoNotOptimize(allMargins(loop));
    }
}
BENCHMARK(allMarginsOrder20)->Unit(benchmark::kMicrosecond);

void stepResponse(benchmark::State& state) {
    const StateSpace model = toStateSpace(plant(static_cast<size_t>(state.range(0)), 0.0));
    // {10, 100001} asks for many points of a small model and {20, 251} for few points of a larger
    // one.
    const auto count = static_cast<uint64_t>(state.range(1));
    const std::atomic<bool> interrupt{false};
    for (auto _ : state) {
        benchmark::DoNotOptimize(integrateStateSpace(model, 0.0, 20.0, count, 0.0, interrupt));
    }
}
BENCHMARK(stepResponse)->Args({10, 100001})->Args({20, 251})->Unit(benchmark::kMicrosecond);

// What one evaluation of the PID fit costs: the loop of five blocks closed, its delay expanded, realised
// and stepped over 250 points.
void pidCostChain(benchmark::State& state) {
    const TransferFn input({1.0}, {1.0, 1.0}, TransferFnProps(0, 0, "", "", "Input"));
    const TransferFn demodulator({1.0}, {1e-3, 1.0}, TransferFnProps(0, 0, "", "", "Demodulator"));
    // The last denominator coefficient is 0, a pole at the origin: this block integrates.
    const TransferFn pid({0.5, 2.0, 1.0}, {1e-3, 1.0, 0.0}, TransferFnProps(0, 0, "", "", "PID"));
    const TransferFn output({1.0}, {1e-4, 1.0}, TransferFnProps(0, 0, "", "", "Output"));
    const TransferFn dut({1.0}, {0.1, 0.6, 1.0}, TransferFnProps(0, 1e-3, "", "", "DUT"));
    const TransferFn unit({1.0}, {1.0}, {});
    const std::atomic<bool> interrupt{false};
    for (auto _ : state) {
        TransferFn demodulatorSquared = demodulator;
        // Works in place, so each pass starts from a fresh copy; the power applied is 4, which
        // turns the first-order filter into a fourth-order one.
        raiseToPower(demodulatorSquared, 4);
        const TransferFn open = mult(mult(mult(mult(output, dut), input), demodulatorSquared), pid);
        // A pure delay has no finite state-space form, so the 1e-3 of the dut block must be
        // expanded before toStateSpace.
        const TransferFn closed = absorbDelay(feedback(open, unit));
        const StateSpace model = toStateSpace(closed);
        benchmark::DoNotOptimize(integrateStateSpace(model, 0.0, 5.0, 250, 0.0, interrupt));
    }
}
BENCHMARK(pidCostChain)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvor::control
