#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvor {

// The frequencies an oscillator went through while a phase-locked loop last advanced, one per loop sample,
// so that a demodulator sample carries the frequency of its own time however coarse the simulator's turns.
struct SimFrequencyTrace {
    double before = 0.0;  // up to the first loop sample
    double first = 0.0;   // device tick of the first loop sample
    double spacing = 1.0;  // device ticks between loop samples
    std::vector<double> values;

    // The frequency in force at the tick: the newest loop sample at or before it.
    double at(std::uint64_t tick) const {
        const double since = static_cast<double>(tick) - first;
        if (values.empty() || since < 0.0) {
            return before;
        }
        const auto index = static_cast<std::size_t>(since / spacing);
        return values[std::min(index, values.size() - 1)];
    }
};

}  // namespace kelvor
