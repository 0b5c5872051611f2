// The data handling of one finished calibration: the derivations of every condition's traces, a PCHIP
// evaluation of each trace between its points, and the JSON document; 1000 frequencies on the first N of an
// RQ instrument's internal conditions: 6 (the voltage ranges of one current range) or all 36.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "impedance/ConditionTables.hpp"
#include "impedance/ImpedanceCalibration.hpp"

namespace kelvor {
namespace {

constexpr std::size_t kCalibrationPoints = 1000;

// Makes one entry per condition, in the same order, so that entry i belongs to conditions[i]
// throughout the benchmark.
CalibTraces measuredCalibration(const std::vector<CalibCondition>& conditions) {
    CalibTraces traces;
    traces.mode = IMPEDANCE_CALIB_INTERNAL;
    traces.device = "dev3001";
    traces.compDelay = {1.2e-9, 3.4e-9};
    for (std::size_t c = 0; c < conditions.size(); ++c) {
        CalibTraceEntry entry("", kCalibrationPoints);
        for (std::size_t i = 0; i < kCalibrationPoints; ++i) {
            // Frequencies are spaced evenly on a logarithmic scale over five decades: point 0 is
            // 80 Hz, point 999 is 80 * 10^5 = 8 MHz.
            const double f = 80.0 * std::pow(10.0, 5.0 * static_cast<double>(i) / (kCalibrationPoints - 1));
            const double omega = 2.0 * M_PI * f;
            entry.frequency[i] = f;
            // The real part grows by 1e-3 with each condition, as the load's does by 1, so the
            // conditions do not all carry the same traces.
            entry.shortTrace[i] = {0.05 + 1e-3 * static_cast<double>(c), omega * 3e-9};
            // The inverse of a conductance of 1e-9 in parallel with a capacitance of 1.5e-12. The
            // magnitude falls from about 800 megaohms at 80 Hz to about 13 kiloohms at 8 MHz, so
            // this trace spans far more than the others.
            entry.openTrace[i] = 1.0 / std::complex<double>(1e-9, omega * 1.5e-12);
            entry.loadTrace[i] = {1020.0 + static_cast<double>(c), -omega * 1e-6};
            entry.commonModeTrace[i] = {1e-5, 2e-6};
            entry.short2PtTrace[i] = {0.1, omega * 5e-9};
            entry.load2PtTrace[i] = {1100.0, -omega * 2e-6};
        }
        traces.entries.push_back(std::move(entry));
    }
    return traces;
}

// The first `count` internal conditions, their rules cut to those that name no other condition.
std::vector<CalibCondition> firstConditions(std::size_t count) {
    // Works on its own copy of the condition list, so cutting it leaves the family's table as it
    // is. The count must not exceed the length of that list.
    std::vector<CalibCondition> conditions = familyCalibration("RQIA", "1.3")->internalConditions;
    conditions.erase(conditions.begin() + static_cast<std::ptrdiff_t>(count), conditions.end());
    for (CalibCondition& condition : conditions) {
        for (CalibRule* rule : {&condition.shortRule4T, &condition.openRule4T, &condition.loadRule4T,
                                &condition.shortRule2T, &condition.loadRule2T}) {
            // One index out of range empties the whole rule instead of dropping just that index:
            // with count 6, a rule naming 2 and 7 becomes empty, one naming 2 and 3 stays.
            // Otherwise a rule could point past the entries, of which there are only `count`.
            if (std::any_of(rule->begin(), rule->end(), [&](uint64_t index) { return index >= count; })) {
                rule->clear();
            }
        }
    }
    return conditions;
}

void BM_CalibrationDataHandling(benchmark::State& state) {
    const std::vector<CalibCondition> conditions = firstConditions(static_cast<std::size_t>(state.range(0)));
    const CalibTraces measured = measuredCalibration(conditions);
    std::vector<uint8_t> document;
    for (auto _ : state) {
        // Each pass needs a fresh copy, since the ranges are appended to the entries and would
        // pile up from pass to pass. The copying is part of the measured time.
        CalibTraces record = measured;
        for (std::size_t i = 0; i < conditions.size(); ++i) {
            record.calculateShort4T(i, conditions[i].shortRule4T);
            record.calculateOpen4T(i, conditions[i].openRule4T);
            record.calculateLoad4T(i, conditions[i].loadRule4T);
            record.calculateShort2T(i, conditions[i].shortRule2T);
            record.calculateLoad2T(i, conditions[i].loadRule2T);
            record.entries[i].currentRanges.push_back(conditions[i].currentRange);
            record.entries[i].voltageRanges.push_back(conditions[i].voltageRange);
        }
        std::complex<double> sum;
        for (CalibTraceEntry& entry : record.entries) {
            // The order must match that of the entry's interpolators, because t indexes both, and
            // the list must be at least as long as they are. The common mode trace is not
            // evaluated.
            const ComplexTrace* traces[] = {&entry.shortTrace, &entry.openTrace, &entry.loadTrace,
                                            &entry.short2PtTrace, &entry.load2PtTrace};
            for (std::size_t t = 0; t < entry.interpolators.size(); ++t) {
                // Starts at 1 because each evaluation lies midway between point k - 1 and point k,
                // which gives 999 evaluations per trace.
                for (std::size_t k = 1; k < kCalibrationPoints; ++k) {
                    const double between = 0.5 * (entry.frequency[k - 1] + entry.frequency[k]);
                    sum += entry.interpolators[t].interpolate(entry.frequency, *traces[t], k, between);
                }
            }
        }
        record.writeJson(document);
        // Using the sum keeps the compiler from removing the evaluations, whose results nothing
        // else reads.
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(document.data());
    }
    state.counters["documentBytes"] = static_cast<double>(document.size());
}

BENCHMARK(BM_CalibrationDataHandling)->Arg(6)->Arg(36)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvor
