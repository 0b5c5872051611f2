#pragma once

#include "node/AdvisorWave.hpp"

#include <cstdint>
#include <vector>

namespace kelvor {

// A component of an advisor's complex response by the signal index: 0 real, 1 imaginary, 2 magnitude,
// 3 phase; any other index reads the real part. An index beyond a signal raises std::out_of_range.
class AdvisorWaveValue {
public:
    AdvisorWaveValue(const CoreAdvisorWave& wave, uint64_t signalIndex)
        : x(wave.getSignal("x")), y(wave.getSignal("y")), mode(signalIndex) {}

    double operator()(std::size_t i) const;

private:
    const std::vector<double>& x;
    const std::vector<double>& y;
    uint64_t mode;
};

}  // namespace kelvor
