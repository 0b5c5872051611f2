/*
 * Supplies the sweeper's preset settings, help texts and signal names. An application code indexes
 * two parallel tables, kPresets and kHelp, after checkApplication has refused a code outside their
 * range with an exception. sweeperPreset takes the high or the low precision value of each pair
 * and then adjusts one setting for the instrument family. The signal name functions do not use the
 * tables: one finds the two names of a dual signal, one builds a suffix from the settings and one
 * removes such suffixes.
 */
#include "figure/SweeperApplications.hpp"

#include "base/Exception.hpp"
#include "client/QOAPIException.hpp"

#include <array>
#include <regex>

namespace kelvor {
namespace {

// A value that depends on the precision: high, then low.
struct Pair {
    double high;
    double low;
    double pick(bool highPrecision) const { return highPrecision ? high : low; }
};

// The rows of kPresets fill these fields by position, so a field moved or added here needs the
// same change in every row.
struct PresetRow {
    int64_t rms;
    bool spectralDensity;
    double settlingTime;
    Pair inaccuracy;
    Pair averagingSample;
    Pair averagingTc;
    Pair maxBandwidth;
    bool overlap;
    Pair omegaSuppression;
    int64_t order;
    bool sinc;
};

// Mode 6 takes its omega suppression from the instrument family, not the precision (set below).
constexpr std::array<PresetRow, kSweeperApplicationCount> kPresets{{
    {0, false, 0.0, {1e-4, 0.01}, {1, 1}, {0, 0}, {1250000, 1250000}, false, {40, 40}, 4, false},
    {0, false, 0.0, {1e-4, 0.01}, {1000, 100}, {15, 5}, {1250000, 1250000}, false, {40, 40}, 4, false},
    {1, true, 0.0, {1e-7, 1e-4}, {1000, 100}, {50, 15}, {1250000, 1250000}, false, {60, 60}, 4, false},
    {0, false, 0.01, {1e-4, 0.01}, {1000, 100}, {15, 5}, {100, 1000}, true, {40, 40}, 8, false},
    {0, false, 0.0, {1e-4, 0.01}, {1000, 100}, {15, 5}, {1250000, 1250000}, false, {100, 80}, 8, false},
    {0, false, 0.01, {1e-4, 0.01}, {1000, 100}, {0, 0}, {100, 1000}, true, {40, 40}, 8, true},
    {0, false, 0.0, {0.01, 0.1}, {1000, 100}, {15, 5}, {100, 1000}, true, {60, 60}, 8, false},
}};

constexpr double kImpedanceSuppressionKX2 = 80.0;

// In the order of kPresets. The texts repeat some of its values, such as the 100dB and 80dB of
// code 4, so both have to change together.
constexpr std::array<std::string_view, kSweeperApplicationCount> kHelp{
    "Only one data sample is acquired per sweeper point. This application mode is best suited for sweeps with "
    "full frequency coverage. For narrow frequency band sweeping use the Frequency Response Analyzer (FRA) "
    "application mode.",
    "Multiple data samples are acquired per sweeper point of which the average value is displayed. This "
    "application mode is best suited for sweeps with full frequency coverage. The averaging helps to reduce the "
    "noise.",
    "Multiple data samples are acquired per sweeper point of which the  standard deviation is displayed (e.g. to "
    "determine input noise).  Spectral density is enabled to get the noise value. For input noise  measurements "
    "select the x-value as input signal in the 'Control' subtab.",
    "Narrow band frequency response analysis. Averaging is enabled. This application mode is optimal for "
    "excitation-response analysis with low noise requirements. Increase the settling time if the analysed "
    "physical system adds additional delays.",
    "Optimized parameters for 3-omega application. Averaging is enabled. Sets the bandwidth of the demods such "
    "that omega is suppressed by 100dB or 80dB for slow or fast sweeping, respectively. Use high order filters "
    "to get minimal impact on sweep time. Configure 3 demods for harmonics 1, 2, 3, enable data transfer and "
    "select the demods on the 'Control' subtab.",
    "Optimized parameters for low frequency response analysis (FRA) using the sinc filter. Averaging is off. The "
    "sinc filter will be automatically enabled for frequencies below 50Hz.",
    "Optimized parameters for impedance measurements. This application mode uses narrow bandwidth filter "
    "settings to achieve high calibration accuracy.",
};

// Must run before a code is used as an index: the cast to size_t would turn -1 into a huge number,
// and the array's operator[] does not check its range.
void checkApplication(int64_t application) {
    if (application < 0 || application >= kSweeperApplicationCount) {
        BOOST_THROW_EXCEPTION(QOAPIException("Illegal application code for the sweeper."));
    }
}

}  // namespace

// Code 4 with high precision, for example, gives 1000 averaging samples, 15 for averagingTc and an
// omega suppression of 100; with low precision it gives 100, 5 and 80.
SweeperPreset sweeperPreset(int64_t application, bool highPrecision, bool kx2Family) {
    checkApplication(application);
    const PresetRow& row = kPresets[static_cast<std::size_t>(application)];
    SweeperPreset preset;
    preset.rms = row.rms;
    preset.spectralDensity = row.spectralDensity;
    preset.settlingTime = row.settlingTime;
    preset.settlingInaccuracy = row.inaccuracy.pick(highPrecision);
    // The pairs hold doubles, but the sample counts in the table are whole numbers, so the cast
    // loses nothing.
    preset.averagingSample = static_cast<int64_t>(row.averagingSample.pick(highPrecision));
    preset.averagingTc = row.averagingTc.pick(highPrecision);
    preset.maxBandwidth = row.maxBandwidth.pick(highPrecision);
    preset.bandwidthOverlap = row.overlap;
    preset.omegaSuppression = row.omegaSuppression.pick(highPrecision);
    // Tied to the last row of the table: its 60 becomes 80 for this family, with either precision.
    // A row added after it would take over this case.
    if (application == kSweeperApplicationCount - 1 && kx2Family) {
        preset.omegaSuppression = kImpedanceSuppressionKX2;
    }
    preset.order = row.order;
    preset.sincFilter = row.sinc;
    return preset;
}

// The view points to a string literal, so it stays valid for the whole run of the program.
std::string_view sweeperApplicationHelp(int64_t application) {
    checkApplication(application);
    return kHelp[static_cast<std::size_t>(application)];
}

// The order of the result is fixed by the table, whichever of the two names is passed: "Y" and "X"
// both give {"X", "Y"}. The comparison is exact, so a name with a suffix such as "XRms" finds no
// pair.
DualSignalNames dualSignalNames(const std::string& signal) {
    static const std::array<std::array<const char*, 2>, 6> pairs{{{"X", "Y"},
                                                                   {"R", "Theta"},
                                                                   {"RealZ", "ImagZ"},
                                                                   {"AbsZ", "PhaseZ"},
                                                                   {"AuxIn0", "AuxIn1"},
                                                                   {"Param0", "Param1"}}};
    for (const auto& pair : pairs) {
        if (signal == pair[0] || signal == pair[1]) {
            return {pair[0], pair[1]};
        }
    }
    // This works one way only: "Frequency" brings "Theta" as its partner, but "Theta" itself gives
    // {"R", "Theta"} from the table.
    if (signal == "Frequency") {
        return {"Frequency", "Theta"};
    }
    // A signal without a partner stands in both places, so the caller gets two names in any case.
    return {signal, signal};
}

// The parts come in a fixed order: rms 1 with density and reference gives "RmsBWNCal", rms 2 alone
// gives "Pwr". An rms other than 1 or 2 adds nothing.
std::string sweeperSignalSuffix(int64_t rms, bool spectralDensity, bool reference) {
    std::string suffix = rms == 1 ? "Rms" : rms == 2 ? "Pwr" : "";
    if (spectralDensity) {
        suffix += "BWN";
    }
    if (reference) {
        suffix += "Cal";
    }
    return suffix;
}

std::string stripSweeperSignalSuffix(const std::string& signal) {
    // Built once; the regex is only read afterwards, from any session.
    static const std::regex suffixes("Rms|Pwr|BWN|Cal");
    // Replaces every match, so "RRmsBWN" becomes "R" in one call. The pattern is not tied to the
    // end of the name: the same letters are removed from the middle as well.
    return std::regex_replace(signal, suffixes, "");
}

}  // namespace kelvor
