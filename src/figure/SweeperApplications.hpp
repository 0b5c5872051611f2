#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvor {

// What one application mode of the sweeper writes into the figure and its sweep module.
struct SweeperPreset {
    int64_t rms = 0;
    bool spectralDensity = false;
    double settlingTime = 0.0;
    double settlingInaccuracy = 0.0;
    int64_t averagingSample = 0;
    double averagingTc = 0.0;
    double bandwidth = 0.0;
    int64_t bandwidthMode = 0;
    double maxBandwidth = 0.0;
    bool bandwidthOverlap = false;
    double omegaSuppression = 0.0;
    int64_t order = 0;
    bool sincFilter = false;
    bool awgControl = false;
};

inline constexpr int64_t kSweeperApplicationCount = 7;

// The preset of an application mode 0 to 6; high precision picks the first of each pair of values, the
// KX2 family its own omega suppression in the impedance mode. QOAPIException "Illegal application code for
// the sweeper." for any other mode.
SweeperPreset sweeperPreset(int64_t application, bool highPrecision, bool kx2Family);
// The help text of an application mode 0 to 6 (the same error for any other).
std::string_view sweeperApplicationHelp(int64_t application);

// The names a signal shows under in the amplitude and the phase plot of the dual view.
struct DualSignalNames {
    std::string amplitude;
    std::string phase;
};
DualSignalNames dualSignalNames(const std::string& signal);

// "Rms" or "Pwr" for the value kind 1 or 2, then "BWN" for a spectral density, then "Cal" for a reference.
std::string sweeperSignalSuffix(int64_t rms, bool spectralDensity, bool reference);
// The signal name without any of the display suffixes.
std::string stripSweeperSignalSuffix(const std::string& signal);

}  // namespace kelvor
