#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "node/ModuleWaveHeader.hpp"

namespace kelvor {

// One zoom-FFT spectrum with its frequency grid and the header that says how it was made.
struct CoreSpectrumWave : ModuleWaveHeader {
    enum SpectrumResultType_enum : uint8_t {
        SPECTRUM_RESULT_DEFAULT = 1,
    };

    CoreSpectrumWave() = default;
    // Raises QOAPIException "Unknown type for spectrum wave." for any other type.
    CoreSpectrumWave(SpectrumResultType_enum type, uint64_t samplecount);

    std::vector<double>& getSignal(const std::string& name) { return lookupSignal(doubleSignals, name); }
    const std::vector<double>& getSignal(const std::string& name) const {
        return lookupSignal(doubleSignals, name);
    }
    // Every signal to n points, values kept from the front; new values NaN.
    void resize(uint64_t n);

    uint8_t spectrummode = 0;
    uint8_t window = 0;
    double bandwidth = 0.0;
    double rate = 0.0;
    double center = 0.0;
    double resolution = 0.0;
    double aliasingreject = 0.0;
    double nenbw = 0.0;
    double overlap = 0.0;
    DoubleSignalMap doubleSignals;
    UintSignalMap uintSignals;
};

}  // namespace kelvor
