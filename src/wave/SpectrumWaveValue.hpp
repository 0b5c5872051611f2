#pragma once

#include "node/ZoomFFTWave.hpp"

#include <cmath>
#include <string>
#include <vector>

namespace kelvor {

// A spectrum's values of one signal: divided by the filter's response when compensated, squared as a
// power, and divided by the noise bandwidth (nenbw x resolution; its square root for an amplitude) as a
// density.
class SpectrumWaveValue {
public:
    SpectrumWaveValue(const CoreSpectrumWave& wave, const std::string& name, bool perBandwidth,
                      bool compensateFilter, bool powerSignal)
        : signal(wave.getSignal(name)),
          filter(compensateFilter ? &wave.getSignal("filter") : nullptr),
          bandwidth(wave.nenbw * wave.resolution),
          density(perBandwidth),
          power(powerSignal) {}

    double operator()(std::size_t i) const {
        double v = i < signal.size() ? signal[i] : std::nan("");
        if (filter != nullptr && i < filter->size() && (*filter)[i] > 0.0) {
            v /= (*filter)[i];
        }
        if (power) {
            v *= v;
        }
        if (density) {
            v /= power ? bandwidth : std::sqrt(bandwidth);
        }
        return v;
    }

private:
    const std::vector<double>& signal;
    const std::vector<double>* filter;
    double bandwidth;
    bool density;
    bool power;
};

}  // namespace kelvor
