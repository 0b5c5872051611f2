#pragma once

#include "node/SweeperWave.hpp"

#include <cmath>
#include <string>
#include <vector>

namespace kelvor {

// A sweep's values of one signal, divided by the square root of the bandwidth (by the bandwidth itself
// for a power) when the signal is shown as a density.
class SweeperWaveValue {
public:
    SweeperWaveValue(const CoreSweeperWave& wave, const std::string& name, bool perBandwidth, bool powerSignal)
        : signal(wave.getSignal(name)),
          bandwidth(perBandwidth ? &wave.getSignal("bandwidth") : nullptr),
          power(powerSignal) {}

    double operator()(std::size_t i) const {
        const double v = i < signal.size() ? signal[i] : std::nan("");
        if (bandwidth == nullptr || i >= bandwidth->size() || !((*bandwidth)[i] > 0.0)) {
            return v;
        }
        return power ? v / (*bandwidth)[i] : v / std::sqrt((*bandwidth)[i]);
    }

private:
    const std::vector<double>& signal;
    const std::vector<double>* bandwidth;
    bool power;
};

}  // namespace kelvor
