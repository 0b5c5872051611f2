#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>

namespace kelvor::bench {

// The test suite runs every benchmark once as a smoke test, with KELVOR_BENCH_SMOKE set: only that it
// runs to its end counts there, so the fixed measuring windows and settling waits shrink a hundredfold.
inline bool smokeRun() {
    static const bool smoke = std::getenv("KELVOR_BENCH_SMOKE") != nullptr;
    return smoke;
}

inline std::chrono::nanoseconds benchTime(std::chrono::nanoseconds full) {
    return smokeRun() ? full / 100 : full;
}

// The size of a benchmark's problem, a hundredth (at least one) in a smoke run.
inline std::int64_t benchSize(std::int64_t full) {
    return smokeRun() ? std::max<std::int64_t>(full / 100, 1) : full;
}

// Which figure a benchmark gives, named after it (BENCHMARK_CAPTURE(BM_x, cold, Figure::cold)):
// a cold one measures a single first turn on fresh state (registered with Iterations(1)); a steady one
// runs a turn unmeasured first, so that first allocations, page faults and connections are behind it.
enum class Figure { cold, steady };

template <class Turn>
void warmUpFor(Figure figure, Turn turn) {
    if (figure == Figure::steady) {
        turn();
    }
}

}  // namespace kelvor::bench
